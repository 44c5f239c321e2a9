#include "transfer/target_columns.h"

#include "db/field.h"
#include "db/query.h"
#include "transfer/sql_dialect.h"

namespace {

QSet<QString> NamesOfFirstColumn(TConnection& connection, const QString& sql, int notNullColumn = -1,
                                 int defaultColumn = -1)
{
    QSet<QString> names;
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    for (; !query.Eof(); query.Next()) {
        if (notNullColumn >= 0 && query.Fields(notNullColumn).AsLargeInt() == 0)
            continue;
        if (defaultColumn >= 0 && !query.Fields(defaultColumn).IsNull())
            continue;
        names.insert(query.Fields(0).AsString().toLower());
    }
    return names;
}

} // namespace

QSet<QString> ColumnsWithoutFallback(TConnection& connection, TDBProviderType provider, const QString& table,
                                     TQuery& target)
{
    const QString tableText = TSQLDialect(provider).TextLiteral(table);
    switch (provider) {
    case dbpPostgreSQL: {
        // The reader took both facts from the catalog already.
        QSet<QString> names;
        for (int i = 0; i < target.FieldCount(); ++i) {
            const TFieldDef& def = target.Fields(i).Def();
            if (def.Required && !def.HasDefault)
                names.insert(def.Name.toLower());
        }
        return names;
    }
    case dbpSQLite:
        // name, notnull and dflt_value; an INTEGER PRIMARY KEY is filled by SQLite but never NOT NULL
        // by itself.
        return NamesOfFirstColumn(
            connection,
            QStringLiteral("select name, \"notnull\", dflt_value from pragma_table_info(%1)").arg(tableText),
            1, 2);
    case dbpMySQL:
        // MariaDB states a missing default as NULL and a default of NULL as the text 'NULL'.
        return NamesOfFirstColumn(
            connection, QStringLiteral("select column_name from information_schema.columns where "
                                       "table_schema = database() and table_name = %1 and is_nullable = "
                                       "'NO' and column_default is null and extra = ''")
                            .arg(tableText));
    default:
        return {};
    }
}
