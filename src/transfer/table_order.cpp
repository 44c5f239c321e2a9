#include "transfer/table_order.h"

#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "transfer/sql_dialect.h"

namespace {

QString QuotedName(const QString& table)
{
    QString text = table;
    text.replace(u'\'', QStringLiteral("''"));
    return u'\'' + text + u'\'';
}

QStringList FirstColumn(TConnection& connection, const QString& sql)
{
    QStringList values;
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    while (!query.Eof()) {
        values << query.Fields(0).AsString();
        query.Next();
    }
    query.Close();
    return values;
}

QString ValueLiteral(const QVariant& value, const TSQLDialect& dialect)
{
    if (value.typeId() == QMetaType::LongLong)
        return QString::number(value.toLongLong());
    if (value.typeId() == QMetaType::QString)
        return dialect.TextLiteral(value.toString());
    return {};
}

} // namespace

QStringList PrimaryKeyColumns(TConnection& connection, const QString& formatWord, const QString& table)
{
    try {
        if (formatWord == QLatin1String("POSTGRESQL")) {
            return FirstColumn(connection,
                               QStringLiteral("select a.attname from pg_index i join pg_attribute a on "
                                              "a.attrelid = i.indrelid and a.attnum = any(i.indkey) where "
                                              "i.indrelid = to_regclass(%1) and i.indisprimary order by "
                                              "array_position(i.indkey::int2[], a.attnum)")
                                   .arg(QuotedName(table)));
        }
        if (formatWord == QLatin1String("MYSQL")) {
            return FirstColumn(connection,
                               QStringLiteral("select COLUMN_NAME from information_schema.KEY_COLUMN_USAGE where "
                                              "TABLE_SCHEMA = DATABASE() and TABLE_NAME = %1 and "
                                              "CONSTRAINT_NAME = 'PRIMARY' order by ORDINAL_POSITION")
                                   .arg(QuotedName(table)));
        }
        if (formatWord == QLatin1String("SQLITE")) {
            QStringList key = FirstColumn(
                connection,
                QStringLiteral("select name from pragma_table_info(%1) where pk > 0 order by pk").arg(QuotedName(table)));
            return key;
        }
    } catch (const EDatabaseError&) {
        // Without a key the table is copied whole again on a resume.
    }
    return {};
}

QString OrderByClause(const QStringList& key)
{
    return key.isEmpty() ? QString() : QStringLiteral(" order by ") + key.join(QStringLiteral(", "));
}

QString AfterPositionCondition(const QStringList& key, const QVariantList& position, TDBProviderType source)
{
    if (key.isEmpty() || key.size() != position.size())
        return {};
    const TSQLDialect dialect(source);
    QStringList literals;
    for (const QVariant& value : position) {
        QString literal = ValueLiteral(value, dialect);
        if (literal.isEmpty())
            return {};
        literals << literal;
    }
    // k1 > v1 or (k1 = v1 and (k2 > v2 or (k2 = v2 and ...)))
    QString condition;
    for (qsizetype i = key.size() - 1; i >= 0; --i) {
        const QString greater = key.at(i) + QStringLiteral(" > ") + literals.at(i);
        condition = condition.isEmpty()
                        ? greater
                        : QStringLiteral("%1 or (%2 = %3 and (%4))").arg(greater, key.at(i), literals.at(i), condition);
    }
    return condition;
}
