// Several rows per round trip for MySQL targets, only for tables where that has exactly the effect of
// the rows' single statements: their typed values as the literals of multi-row INSERT statements
// (mysql_values_bulk.h), or, for a column type those leave alone, the statements' own VALUES lists
// joined (values_bulk.h).

#include "db/odbc/odbc_driver.h"

#include "db/db_error.h"
#include "db/odbc/mysql_values_bulk.h"
#include "db/values_bulk.h"

#include <QRegularExpression>
#include <QVariant>
#include <algorithm>

namespace {

// The first column of every row of a result.
QStringList FirstColumn(TDriver& driver, const QString& sql)
{
    QStringList values;
    std::unique_ptr<TCursor> cursor = driver.OpenCursor(sql);
    std::vector<QVariant> row;
    while (cursor->Fetch(row))
        values << (row.empty() ? QString() : row[0].toString());
    return values;
}

// A name as the catalog spells it: without its backticks, a doubled one inside made single again.
QString Unquoted(const QString& name)
{
    if (name.size() >= 2 && name.startsWith(u'`') && name.endsWith(u'`'))
        return name.sliced(1, name.size() - 2).replace(QStringLiteral("``"), QStringLiteral("`"));
    return name;
}

// The literal kinds of the listed columns, in their order; empty when a column's type is one the
// typed writer leaves to the statements.
std::vector<TValuesColumn> ValuesColumns(TDriver& driver, const QString& where, const QStringList& columns)
{
    QMap<QString, TValuesColumn> known;
    std::unique_ptr<TCursor> cursor = driver.OpenCursor(
        QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, NUMERIC_PRECISION, NUMERIC_SCALE, IS_NULLABLE "
                       "FROM information_schema.COLUMNS") +
        where);
    std::vector<QVariant> row;
    while (cursor->Fetch(row)) {
        TValuesColumn column;
        if (row.size() == 5 && ValuesColumnOf(row[1].toString(), row[2].toInt(), row[3].toInt(), column)) {
            column.NotNull = row[4].toString().compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0;
            known.insert(row[0].toString().toLower(), column);
        }
    }
    std::vector<TValuesColumn> types;
    for (const QString& name : columns) {
        const auto found = known.constFind(Unquoted(name).toLower());
        if (found == known.constEnd())
            return {};
        types.push_back(*found);
    }
    return types;
}

} // namespace

std::unique_ptr<TBulkInsert> TOdbcDriver::OpenBulkInsert(const QString& table, const QStringList& columns)
{
    if (FDbms != odMySql || !FTransactions || columns.isEmpty())
        return nullptr;
    // The name goes into the catalog queries as a literal: a name with a schema is left to the statements.
    const QString bare = Unquoted(table);
    if (bare.contains(u'.') && bare == table)
        return nullptr;
    const QString literal =
        QString(bare).replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''"));
    const QString where =
        QStringLiteral(" WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1'").arg(literal);
    try {
        // A failed statement on a transactional table takes back all its rows, which the batch's
        // fallback relies on; a table without transactions would keep the rows before the refused one.
        const QStringList engine =
            FirstColumn(*this, QStringLiteral("SELECT ENGINE FROM information_schema.TABLES") + where);
        if (engine.size() != 1 || engine[0].compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0)
            return nullptr;
        // Triggers could see the statement's other rows; a key to the table itself could refer to a
        // later row of the same statement.
        if (!FirstColumn(*this,
                         QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE "
                                        "EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = '%1'")
                             .arg(literal))
                 .isEmpty() ||
            !FirstColumn(*this,
                         QStringLiteral("SELECT CONSTRAINT_NAME FROM information_schema.KEY_COLUMN_USAGE") +
                             where + QStringLiteral(" AND REFERENCED_TABLE_NAME = '%1'").arg(literal))
                 .isEmpty())
            return nullptr;
        // A failed batch that drew numbers from an AUTO_INCREMENT counter does not give them back:
        // the rows written again would get other numbers than by their own statements.
        const QStringList counted =
            FirstColumn(*this, QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS") + where +
                                   QStringLiteral(" AND EXTRA LIKE '%auto_increment%'"));
        for (const QString& column : counted) {
            if (!std::any_of(columns.begin(), columns.end(), [&](const QString& listed) {
                    return Unquoted(listed).compare(column, Qt::CaseInsensitive) == 0;
                }))
                return nullptr;
        }
    } catch (const EDatabaseError&) {
        return nullptr; // the statements meet the same trouble and report it row by row
    }
    // Long statements: fewer round trips and a shorter parse per row. A statement must fit the
    // server's packet, with the command byte and some room to spare.
    qsizetype maxBytes = 16 << 20;
    bool strict = false;
    try {
        const QStringList packet = FirstColumn(*this, QStringLiteral("SELECT @@max_allowed_packet"));
        if (!packet.isEmpty() && packet[0].toLongLong() > 0)
            maxBytes = qBound<qsizetype>(1024, packet[0].toLongLong() - 1024, maxBytes);
        const QStringList mode = FirstColumn(*this, QStringLiteral("SELECT @@SESSION.sql_mode"));
        strict = !mode.isEmpty() && (mode[0].contains(QLatin1String("STRICT_TRANS_TABLES")) ||
                                     mode[0].contains(QLatin1String("STRICT_ALL_TABLES")));
    } catch (const EDatabaseError&) {
        return nullptr;
    }
    std::vector<TValuesColumn> types;
    try {
        types = ValuesColumns(*this, where, columns);
    } catch (const EDatabaseError&) {
        types.clear();
    }
    if (!types.empty())
        return MakeMySqlValuesInsert(*this, table, columns, std::move(types), strict, maxBytes);
    // Outside strict mode a statement of several rows stores NULL for a NOT NULL column as the
    // type's zero where the row's own statement is refused; the joined literals cannot tell.
    if (!strict)
        return nullptr;
    // In UTF-8 a character of the statement takes at most three bytes.
    return MakeValuesBulkInsert(
        table, columns, [this](const QString& sql) { ExecuteUtf8(sql); }, 5000,
        qMin<qsizetype>(maxBytes / 4, 4 << 20));
}
