#include "transfer/table_precheck.h"

#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "transfer/table_list.h"

namespace {

/// "" when the statement opens, else the database's text.
QString OpenFailure(TConnection& connection, const QString& sql)
{
    try {
        TQuery query(connection);
        query.SetSQL(sql);
        query.Open();
        query.Close();
        return {};
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
}

} // namespace

QString SourceSelectSQL(const QString& tableName)
{
    return QStringLiteral("select * from %1").arg(tableName);
}

QString TargetSelectSQL(const QString& tableName, const QString& keyColumns)
{
    if (keyColumns != QStringLiteral("#"))
        return QStringLiteral("select * from %1 where %2").arg(tableName, KeyCondition(keyColumns));
    return QStringLiteral("select * from %1").arg(tableName);
}

QStringList TablesNotOpening(TConnection& src, TConnection& dst, const QStringList& lines,
                             const QString& dstFormat)
{
    QStringList failures;
    // The copy's own statements narrowed to no row: the database still resolves the table and every
    // column of the key condition, but no client library fetches a whole table ahead of the copy.
    const QString noRow = QStringLiteral("1=0");
    for (const QString& line : lines) {
        const TTableSettings settings = ParseTableLine(line, dstFormat);
        QString failure =
            OpenFailure(src, SourceSelectSQL(settings.TableName) + QStringLiteral(" where ") + noRow);
        if (failure.isEmpty()) {
            const bool keyed = settings.KeyColumns != QStringLiteral("#");
            failure =
                OpenFailure(dst, TargetSelectSQL(settings.TableName, settings.KeyColumns) +
                                     (keyed ? QStringLiteral(" and ") : QStringLiteral(" where ")) + noRow);
        }
        failures << failure;
    }
    return failures;
}
