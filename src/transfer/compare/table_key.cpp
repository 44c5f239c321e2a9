/*
 * Reads a table's primary key columns by filling the system's catalog query with the table name as
 * a quoted SQL literal and collecting the first column of each result row.
 */
#include "transfer/compare/table_key.h"

#include "db/connection.h"
#include "db/database_system.h"
#include "db/query.h"

namespace {

QString Quoted(const QString& text)
{
    QString result = text;
    // Doubling each quote keeps the name one literal: a'b becomes 'a''b'.
    result.replace(u'\'', QStringLiteral("''"));
    return u'\'' + result + u'\'';
}

} // namespace

QStringList PrimaryKeyColumns(TConnection& connection, const TDatabaseSystem& system, const QString& table)
{
    if (system.PrimaryKeySql.isEmpty())
        return {};
    QString sql = system.PrimaryKeySql;
    sql.replace(QStringLiteral("{tableText}"), Quoted(table));
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    QStringList columns;
    for (; !query.Eof(); query.Next())
        columns << query.Fields(0).AsString();
    query.Close();
    return columns;
}
