#pragma once
// What the INSERT statements of one table state for a source row: which columns they list and the
// value of each, by the transfer's rules.

#include "db/row_value.h"
#include "transfer/sql_upd_ins.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class TField;
class TQuery;

/// The value rules of one table's copy. A value made before the table's row loop starts and not
/// changed while it runs: the loop and its reader thread both read it, and it holds its own copy of
/// the run's statement builder for the literal rules, so the builder the loop fills is never read
/// by the reader.
class TInsertValues {
public:
    TInsertValues() = default;
    /// `keepBlankColumns`: the target's columns (lower case) without NULL or a default of their own.
    /// `nulledSourceColumns`: the source columns read as NULL (a product table's columns that an
    /// Access source does not carry).
    TInsertValues(const TSQLUpdIns& builder, QSet<QString> keepBlankColumns, QStringList nulledSourceColumns);

    /// True for a source column that is read as NULL.
    bool NulledSourceColumn(const QString& fieldName) const;
    /// The target field of a source field whose column the INSERT statements list, else nullptr.
    const TField* InsertTarget(const TField& field, TQuery& dst, const QString& skipList) const;
    /// What the INSERT statement states for a listed column of the current row; rvOmitted when the
    /// row leaves the column to the target.
    TRowValue InsertRowValue(const TField& field, const TField& target) const;
    /// The value list text of a listed column for the current row appended to `out`; false (and
    /// nothing appended) when the row leaves the column to the target (an empty value, a date outside
    /// the limits).
    bool AppendInsertValue(const TField& field, const TField& target, QString& out) const;
    /// The literal of a value as it stands in the value list.
    void AppendLiteral(const TRowValue& value, QString& out) const
    {
        FBuilder.AppendValueListLiteral(value, out);
    }

    /// The log message of a row with a value that cannot be read: the row's number in the table, its key
    /// where the table line names key columns, the column, the value as read and why.
    /// `findField` finds a field of the row by name (nullptr when there is none).
    static QString UnreadableValueMessage(const std::function<const TField*(const QString&)>& findField,
                                          const QString& keyColumns, int rowNumber, const TField& field,
                                          const QString& reason);

private:
    TSQLUpdIns FBuilder;
    QSet<QString> FKeepBlankColumns;
    QStringList FNulledSourceColumns;
};
