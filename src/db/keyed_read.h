#pragma once

#include <QString>
#include <QStringList>

/// A table's rows in the order of its key: "select … from T", an optional condition, and the key
/// columns (a primary key), which the rows are ordered by.
struct TKeyedRead {
    QString Select;
    QString Condition;
    QStringList Key;
    /// The key columns as the statements name them (quoted); Key where this is empty.
    QStringList QuotedKey{};
    /// The key column `i` as the statements name it.
    QString KeyInStatement(qsizetype i) const
    {
        return QuotedKey.size() == Key.size() ? QuotedKey.at(i) : Key.at(i);
    }
    /// " order by k1, k2" with the names as the statements name them; "" without a key.
    QString OrderBy() const;
    /// The whole statement: "select … from T where condition order by k1, k2".
    QString Sql() const;
};
