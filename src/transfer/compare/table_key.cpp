#include "transfer/compare/table_key.h"

#include "db/connection.h"
#include "db/query.h"

namespace {

QString Quoted(const QString& text)
{
    QString result = text;
    result.replace(u'\'', QStringLiteral("''"));
    return u'\'' + result + u'\'';
}

QString CatalogSQL(const QString& format, const QString& table)
{
    const QString name = Quoted(table);
    if (format == QStringLiteral("POSTGRESQL"))
        return QStringLiteral(
                   "select a.attname from pg_index i join pg_attribute a on a.attrelid = i.indrelid "
                   "and a.attnum = any(i.indkey) where i.indisprimary and i.indrelid = "
                   "coalesce(to_regclass(quote_ident(%1)), to_regclass(%1)) "
                   "order by array_position(i.indkey::int2[], a.attnum)")
            .arg(name);
    if (format == QStringLiteral("SQLITE"))
        return QStringLiteral("select name from pragma_table_info(%1) where pk > 0 order by pk").arg(name);
    if (format == QStringLiteral("MYSQL"))
        return QStringLiteral("select column_name from information_schema.key_column_usage where "
                              "table_schema = database() and table_name = %1 and constraint_name = 'PRIMARY' "
                              "order by ordinal_position")
            .arg(name);
    if (format == QStringLiteral("MSSQL"))
        return QStringLiteral(
                   "select k.column_name from information_schema.table_constraints c join "
                   "information_schema.key_column_usage k on k.constraint_name = c.constraint_name "
                   "and k.table_schema = c.table_schema and k.table_name = c.table_name where "
                   "c.constraint_type = 'PRIMARY KEY' and c.table_name = %1 order by k.ordinal_position")
            .arg(name);
    if (format == QStringLiteral("ORACLE"))
        return QStringLiteral("select cc.column_name from user_constraints c join user_cons_columns cc on "
                              "cc.constraint_name = c.constraint_name where c.constraint_type = 'P' and "
                              "c.table_name = coalesce((select max(t.table_name) from user_tables t "
                              "where t.table_name = %1), upper(%1)) order by cc.position")
            .arg(name);
    if (format == QStringLiteral("FIREBIRD"))
        // The name as the catalog spells it, else as written without quotes, which is kept in capitals.
        return QStringLiteral("select trim(s.rdb$field_name) from rdb$relation_constraints c join "
                              "rdb$index_segments s on s.rdb$index_name = c.rdb$index_name where "
                              "c.rdb$constraint_type = 'PRIMARY KEY' and c.rdb$relation_name = "
                              "coalesce((select first 1 r.rdb$relation_name from rdb$relations r "
                              "where r.rdb$relation_name = %1), upper(%1)) "
                              "order by s.rdb$field_position")
            .arg(name);
    return {};
}

} // namespace

QStringList PrimaryKeyColumns(TConnection& connection, const QString& format, const QString& table)
{
    const QString sql = CatalogSQL(format, table);
    if (sql.isEmpty())
        return {};
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    QStringList columns;
    for (; !query.Eof(); query.Next())
        columns << query.Fields(0).AsString();
    query.Close();
    return columns;
}
