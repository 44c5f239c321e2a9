#pragma once

#include <QHash>
#include <QSet>
#include <QString>

/// The rows the copy refused, per table, by their position in the order the copy read the source
/// (1 = first row): the compare after the copy reads the source again with the same statement and
/// calls a row missing from the target "abgelehnt" when the copy refused it.
class TRefusedRows {
public:
    void Clear() { FRows.clear(); }
    void Record(const QString& table, qint64 position) { FRows[table].insert(position); }
    /// The table's positions; forgets them.
    QSet<qint64> Take(const QString& table) { return FRows.take(table); }

private:
    QHash<QString, QSet<qint64>> FRows;
};
