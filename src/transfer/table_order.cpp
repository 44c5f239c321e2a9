/*
 * Builds the parts of an ordered, resumable read: the primary key from the catalog, its names
 * quoted for one side's statements, an order-by clause, and a condition that selects the rows
 * strictly after a saved key position. Where a step cannot be taken, the result is an empty list
 * or string, meaning no order or no position.
 */
#include "transfer/table_order.h"

#include "db/connection.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "transfer/compare/table_key.h"
#include "transfer/sql_dialect.h"

namespace {

QString ValueLiteral(const QVariant& value, const TSQLDialect& dialect)
{
    if (value.typeId() == QMetaType::LongLong)
        return QString::number(value.toLongLong());
    if (value.typeId() == QMetaType::QString)
        return dialect.TextLiteral(value.toString());
    // Any other kind yields "", which makes AfterPositionCondition give up on the whole position.
    return {};
}

} // namespace

QStringList OrderKeyColumns(TConnection& connection, const TDatabaseSystem& system, const QString& table)
{
    try {
        return PrimaryKeyColumns(connection, system, table);
    } catch (const EDatabaseError&) {
        return {}; // without a key the table is copied whole again on a resume
    }
}

QStringList KeyInStatements(const QStringList& key, TDBProviderType system, const QStringList& columns)
{
    // Without the side's columns, the key is passed as its own column list, so the catalog's
    // spelling is kept.
    return QuotedColumns(DatabaseSystem(system), key, columns.isEmpty() ? key : columns);
}

QString OrderByClause(const QStringList& key, TDBProviderType system, const QStringList& columns)
{
    return key.isEmpty() ? QString()
                         : QStringLiteral(" order by ") +
                               KeyInStatements(key, system, columns).join(QStringLiteral(", "));
}

QString AfterPositionCondition(const QStringList& key, const QVariantList& position, TDBProviderType system,
                               const QStringList& columns)
{
    // A position that does not fit the key gives no condition rather than a partial one.
    if (key.isEmpty() || key.size() != position.size())
        return {};
    const TSQLDialect dialect(system);
    QStringList literals;
    for (const QVariant& value : position) {
        QString literal = ValueLiteral(value, dialect);
        if (literal.isEmpty())
            return {};
        literals << literal;
    }
    const QStringList names = KeyInStatements(key, system, columns);
    // k1 > v1 or (k1 = v1 and (k2 > v2 or (k2 = v2 and ...)))
    QString condition;
    // The condition is built from the last key column inward. For key (A,B) and position (5,'x'),
    // it starts as "B > 'x'" and ends as "A > 5 or (A = 5 and (B > 'x'))".
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        const QString greater = names.at(i) + QStringLiteral(" > ") + literals.at(i);
        condition = condition.isEmpty() ? greater
                                        : QStringLiteral("%1 or (%2 = %3 and (%4))")
                                              .arg(greater, names.at(i), literals.at(i), condition);
    }
    return condition;
}
