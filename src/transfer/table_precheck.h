#pragma once
// Before any target table is emptied: can every listed table be opened for the copy?

#include <QString>
#include <QStringList>

class TConnection;

/// The statement that reads a source table.
QString SourceSelectSQL(const QString& tableName);
/// The statement that opens a target table for the copy: with the key condition when the line names
/// key columns ("#" for none).
QString TargetSelectSQL(const QString& tableName, const QString& keyColumns);

/// Opens every table of the list in the source and in the target with the statements of the copy,
/// narrowed to no row, and closes it again. One entry per line: "" when both opened, else the database's text of the first failure.
QStringList TablesNotOpening(TConnection& src, TConnection& dst, const QStringList& lines,
                             const QString& dstFormat);
