/*
 * Builds the sample tables, reads tables back as comparable text and drives one transfer the way
 * the start button does. Every value read passes through CanonicalText, so rows from different
 * database systems can be compared as plain string lists. ReadRows is shared by CompareTables, and
 * ColumnValues uses the same canonical form for a single column. StartTransfer needs the
 * connection test to succeed before it empties the targets and runs the copy.
 */
#include "e2e_support.h"

#include "db/date_time.h"
#include "db/db_error.h"
#include "db/query.h"
#include "transfer/sql_upd_ins.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>

namespace {

// Exact decimal text without trailing zeros after the point: "12.5000" and "12.5" read alike.
QString CanonicalDecimal(QString text)
{
    // Only text with a point is trimmed, so "1200" keeps its zeros while "3.000" becomes "3." and
    // then "3".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // "-0.000" trims to "-0", which is made "0" so that it matches a target that stores plain
    // zero.
    if (text == QStringLiteral("-0"))
        text = QStringLiteral("0");
    return text;
}

QString CanonicalText(const TField& field)
{
    if (field.IsNull())
        return QStringLiteral("NULL");
    const TFieldType type = field.DataType();
    // Booleans are tested before the integer types and become "1" or "0", whatever form the system
    // returns them in.
    if (type == ftBoolean)
        return field.AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
    if (IsIntegerType(type))
        return QString::number(field.AsLargeInt());
    // Fifteen significant digits drop the binary noise of a double, so -998.85 reads the same
    // whether it was stored as float or double.
    if (type == ftFloat || type == ftSingle || type == ftExtended)
        return CanonicalDecimal(QString::number(field.AsFloat(), 'g', 15));
    if (IsExactNumericType(type))
        return CanonicalDecimal(field.AsVariant().toString());
    if (IsDateTimeType(type))
        return DateTimeToQDateTime(field.AsDateTime()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    if (IsBinaryType(type))
        return QString::fromLatin1(field.AsBytes().toHex());
    return field.AsString();
}

struct TTableRows {
    QStringList Columns;
    std::vector<QStringList> Rows;
};

// Columns come back upper-cased so that column names from different systems match. `onlyColumns`
// is matched without regard to case, and an empty list keeps every column.
TTableRows ReadRows(TConnection& connection, const QString& table, const QString& keyColumn,
                    const QStringList& onlyColumns)
{
    TQuery query(connection);
    query.SetSQL(QStringLiteral("select * from ") + table +
                 (keyColumn.isEmpty() ? QString() : QStringLiteral(" order by ") + keyColumn));
    query.Open();
    TTableRows result;
    std::vector<int> indexes;
    for (int i = 0; i < query.FieldCount(); ++i) {
        const QString name = query.Fields(i).FieldName();
        if (!onlyColumns.isEmpty() && !onlyColumns.contains(name, Qt::CaseInsensitive))
            continue;
        result.Columns << name.toUpper();
        indexes.push_back(i);
    }
    for (; !query.Eof(); query.Next()) {
        QStringList row;
        for (int i : indexes)
            row << CanonicalText(query.Fields(i));
        result.Rows.push_back(row);
    }
    // Without a key the row order is not defined, so the rows are sorted as string lists to
    // compare them as sets.
    if (keyColumn.isEmpty())
        std::sort(result.Rows.begin(), result.Rows.end());
    return result;
}

} // namespace

QString SampleTableDDL(TE2ESystem system, const QString& table)
{
    switch (system) {
    case esSQLite:
        return QStringLiteral("create table %1 (ID INTEGER PRIMARY KEY, I INT, S VARCHAR(50), T TEXT, "
                              "D DOUBLE, N NUMERIC(12,4), TS TIMESTAMP, DT DATE, B BOOLEAN, BI BIGINT)")
            .arg(table);
    case esPostgreSQL:
        return QStringLiteral("create table %1 (ID integer primary key, I integer, S varchar(50), T text, "
                              "D double precision, N numeric(12,4), TS timestamp, DT date, B boolean, "
                              "BI bigint)")
            .arg(table);
    case esMySQL:
        return QStringLiteral("create table %1 (ID int primary key, I int, S varchar(50), T text, D double, "
                              "N decimal(12,4), TS datetime, DT date, B boolean, BI bigint)")
            .arg(table);
    case esFirebird:
    case esFirebirdFile:
        return QStringLiteral("create table %1 (ID integer not null primary key, I integer, S varchar(50), "
                              "T blob sub_type text, D double precision, N numeric(12,4), TS timestamp, "
                              "DT date, B boolean, BI bigint)")
            .arg(table);
    }
    // A system value not named in the switch gives an empty statement.
    return {};
}

void FillSampleTable(TConnection& connection, const QString& table, int rows)
{
    // Quotes, a semicolon, backslashes, non-ASCII characters and edge spaces test the quoting and
    // encoding of every path.
    static const QString texts[] = {QStringLiteral("O'Brien; \"Zitat\""), QStringLiteral("Grüße aus Köln €"),
                                    QStringLiteral("a\\b\\'c"), QStringLiteral("  eingerückt  ")};
    TQuery query(connection);
    query.SetSQL(QStringLiteral("select * from ") + table);
    query.Open();
    // All rows go into one transaction with a single commit at the end.
    connection.StartTransaction();
    for (int i = 1; i <= rows; ++i) {
        query.Append();
        query.FieldByName(QStringLiteral("ID")).SetAsInteger(i);
        if (i % 13 != 0) {
            query.FieldByName(QStringLiteral("I")).SetAsInteger((i * 7919) % 20001 - 10000);
            query.FieldByName(QStringLiteral("D")).SetAsFloat(i * 1.25 - 1000.1);
        }
        // i % 5 from 0 to 3 picks one of the awkward texts; 4 gives "Zeile i", for example "Zeile
        // 4".
        query.FieldByName(QStringLiteral("S"))
            .SetAsString(i % 5 < 4 ? texts[i % 5] : QStringLiteral("Zeile %1").arg(i));
        if (i % 3 != 0)
            query.FieldByName(QStringLiteral("T"))
                .SetAsString(QStringLiteral("Text %1\r\nzweite Zeile mit ' und %").arg(i));
        // Four padded decimals, for example i = 7 gives "-479.0007", which fits numeric(12,4).
        query.FieldByName(QStringLiteral("N"))
            .SetAsString(QStringLiteral("%1.%2").arg(i * 3 - 500).arg(i % 10000, 4, 10, QLatin1Char('0')));
        // For i = 1 this is 37 days after 1950-01-01 at 07:13:17.
        query.FieldByName(QStringLiteral("TS"))
            .SetAsDateTime(EncodeDate(1950, 1, 1) + (i * 37) % 29000 +
                           EncodeTime((i * 7) % 24, (i * 13) % 60, (i * 17) % 60));
        query.FieldByName(QStringLiteral("DT")).SetAsDateTime(EncodeDate(1900, 1, 1) + (i * 113) % 47000);
        if (i % 11 != 0)
            query.FieldByName(QStringLiteral("B")).SetAsBoolean(i % 2 == 0);
        // Values beyond 32 bits: odd i gives 5000000001 for i = 1, even i gives -4999999998 for i
        // = 2.
        query.FieldByName(QStringLiteral("BI")).SetAsLargeInt((i % 2 ? 5000000000LL : -5000000000LL) + i);
        query.Post();
    }
    connection.Commit();
}

QStringList CompareTables(TConnection& src, TConnection& dst, const QString& table, const QString& keyColumn)
{
    TTableRows source = ReadRows(src, table, keyColumn, {});
    // The target is read only over the source's columns, so extra target columns are ignored.
    TTableRows target = ReadRows(dst, table, keyColumn, source.Columns);
    QStringList differences;
    // Put the target's columns in the source's order.
    std::vector<int> order;
    for (const QString& column : source.Columns) {
        int index = static_cast<int>(target.Columns.indexOf(column));
        // A missing column is reported once and is then skipped through its -1 in `order`.
        if (index < 0)
            differences << QStringLiteral("column %1 missing in the target").arg(column);
        order.push_back(index);
    }
    if (source.Rows.size() != target.Rows.size())
        differences << QStringLiteral("%1 rows in the source, %2 in the target")
                           .arg(source.Rows.size())
                           .arg(target.Rows.size());
    const size_t rows = std::min(source.Rows.size(), target.Rows.size());
    // Rows are paired by position, so one missing row shifts every later pair. The limit of 20 is
    // checked per row, so a single row can push the list past it.
    for (size_t r = 0; r < rows && differences.size() < 20; ++r) {
        for (qsizetype c = 0; c < source.Columns.size(); ++c) {
            if (order[c] < 0)
                continue;
            const QString& expected = source.Rows[r][c];
            const QString& actual = target.Rows[r][order[c]];
            if (expected != actual)
                differences << QStringLiteral("row %1 (%2) column %3: source [%4], target [%5]")
                                   .arg(r + 1)
                                   .arg(source.Rows[r].value(0), source.Columns[c], expected, actual);
        }
    }
    return differences;
}

QStringList ColumnValues(TConnection& connection, const QString& table, const QString& column,
                         const QString& keyColumn)
{
    TQuery query(connection);
    // Table, column and key are pasted into the SQL unquoted and have to be valid identifiers as
    // given.
    query.SetSQL(QStringLiteral("select %1 from %2 order by %3").arg(column, table, keyColumn));
    query.Open();
    QStringList values;
    for (; !query.Eof(); query.Next())
        values << CanonicalText(query.Fields(0));
    return values;
}

TTransferSummary StartTransfer(TMigration& migration, const QString& srcConfig, const QString& dstConfig,
                               const QStringList& tables, const QString& logDir,
                               const std::function<void()>& beforeRun)
{
    // A failing connection raises before anything in the target is emptied.
    QString error = migration.TestConnections(srcConfig, dstConfig, logDir);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    migration.SetErrDir(logDir);
    migration.SetTableList(tables);
    // The hook runs after the table list is set and before the messages are cleared, so anything
    // it changes is in place when the targets are emptied.
    if (beforeRun)
        beforeRun();
    migration.ClearMessages();
    // Emptying fails as a whole by returning a text; a non-empty text raises and RunTransfer is
    // not reached.
    if (const QString problem = migration.EmptyTargetTables(); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    return migration.RunTransfer();
}

QByteArray FileBytes(const QString& fileName)
{
    QFile file(fileName);
    // A file that cannot be opened reads as empty, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
