#include "transfer/firebird_generators.h"

#include "db/connection.h"
#include "db/query.h"

#include <QRegularExpression>

namespace {

QString Quoted(const QString& text)
{
    QString result = text;
    result.replace(u'\'', QStringLiteral("''"));
    return u'\'' + result + u'\'';
}

// A name of the catalog: unquoted names are kept in capitals; a quoted one as it stands.
QString CatalogName(const QString& name)
{
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        return name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return name.toUpper();
}

QStringList Values(TConnection& connection, const QString& sql)
{
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    QStringList values;
    for (; !query.Eof(); query.Next())
        values << query.Fields(0).AsString().trimmed();
    return values;
}

} // namespace

QString FirebirdColumnGenerator(TConnection& connection, const QString& table, const QString& column)
{
    const QString relation = Quoted(CatalogName(table));
    const QString field = CatalogName(column);
    // An identity column names its generator itself.
    const QStringList identity =
        Values(connection, QStringLiteral("select rdb$generator_name from rdb$relation_fields where "
                                          "rdb$relation_name = %1 and rdb$field_name = %2 and "
                                          "rdb$generator_name is not null")
                               .arg(relation, Quoted(field)));
    if (!identity.isEmpty())
        return identity.first();
    // A trigger before insert (type 1) that sets the column from a generator:
    // "new.ID = gen_id(G, 1)" or "new.ID = next value for G".
    // A generator's name is quoted (kept as it stands) or bare (kept in capitals).
    const QString name = QStringLiteral("(?:\"([^\"]+)\"|([A-Za-z0-9_$]+))");
    const QRegularExpression assignment(
        QStringLiteral("new\\s*\\.\\s*\"?%1\"?\\s*=\\s*(?:gen_id\\s*\\(\\s*%2|next\\s+value\\s+for\\s+%2)")
            .arg(QRegularExpression::escape(field), name),
        QRegularExpression::CaseInsensitiveOption);
    const QStringList sources =
        Values(connection, QStringLiteral("select rdb$trigger_source from rdb$triggers where "
                                          "rdb$relation_name = %1 and rdb$trigger_type = 1 and "
                                          "coalesce(rdb$trigger_inactive, 0) = 0 order by rdb$trigger_sequence")
                               .arg(relation));
    for (const QString& source : sources) {
        const QRegularExpressionMatch match = assignment.match(source);
        if (!match.hasMatch())
            continue;
        for (int group = 1; group <= 4; ++group) {
            if (match.capturedStart(group) >= 0)
                return group % 2 == 1 ? match.captured(group) : match.captured(group).toUpper();
        }
    }
    return {};
}
