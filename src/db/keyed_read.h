#pragma once

#include <QString>
#include <QStringList>

/// A table's rows in the order of its key: "select … from T", an optional condition, and the key
/// columns (a primary key), which the rows are ordered by.
struct TKeyedRead {
    QString Select;
    QString Condition;
    QStringList Key;
    /// The whole statement: "select … from T where condition order by k1, k2".
    QString Sql() const;
};
