// The value matrix: one table with every column type the systems share, filled with awkward valid
// values, copied along every pair of systems by both write paths (and the Access fixtures' Table1 as a
// source), then compared value by value with what the source holds. The transfer's own rules that
// change a value on purpose are listed below with their rule; any other difference fails and names
// table, row, column and both values. Into SQLite the stored form itself is checked as well: its
// storage class, and dates as 'yyyy-mm-dd', date-times as 'yyyy-mm-dd hh:mm:ss[.zzz|.zzzzzz]'. Fractions
// of a second arrive to the digits the target column holds, cut (SQLite keeps the digits the value has).

#include "e2e_support.h"

#include "db/date_time.h"
#include "db/odbc/odbc_driver.h"
#include "db/query.h"
#include "support/test_env.h"
#include "transfer/migration.h"
#include "transfer/sql_upd_ins.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The kinds index kTypes in CheckSourceHoldsTheMatrix in this order, so a new kind must go into
// that table at the same place. Each kind also picks how Canonical writes a value, which rule
// Expected applies and which storage class StoredFormsInSQLite accepts.
enum TKind { kInt, kNum, kDbl, kBool, kText, kDate, kDateTime, kBin, kTime };

// One column as each system declares it. TableDDL picks one of the four type strings by system,
// and Kind decides how its values are written, compared and checked.
struct TColumn {
    const char* Name;
    TKind Kind;
    const char* SQLite;
    const char* PostgreSQL;
    const char* MySQL;
    const char* Firebird;
    int Digits = 6; // of a second, that the column holds on PostgreSQL and MySQL (SQLite: what it is given)
};

const QString kMatrix = QStringLiteral("VNH_Matrix");

// This order is the order of the values in every row of MatrixRows: FillMatrix and
// CheckSourceHoldsTheMatrix pair them by index, so a column added here needs a value in each row.
// TS6 and TS0 share their values in rows 2 and 3, so one value is seen at 6 and at 0 digits.
const TColumn kMatrixColumns[] = {
    {"ID", kInt, "INTEGER PRIMARY KEY", "integer primary key", "int primary key",
     "integer not null primary key"},
    {"I16", kInt, "SMALLINT", "smallint", "smallint", "smallint"},
    {"I32", kInt, "INT", "integer", "int", "integer"},
    {"I64", kInt, "BIGINT", "bigint", "bigint", "bigint"},
    {"NUM", kNum, "NUMERIC(15,4)", "numeric(15,4)", "decimal(15,4)", "numeric(15,4)"},
    {"DBL", kDbl, "DOUBLE", "double precision", "double", "double precision"},
    {"BOOL", kBool, "BOOLEAN", "boolean", "boolean", "boolean"},
    {"VC", kText, "VARCHAR(40)", "varchar(40)", "varchar(40)", "varchar(40)"},
    {"TXT", kText, "TEXT", "text", "longtext", "blob sub_type text"},
    {"DT", kDate, "DATE", "date", "date", "date"},
    {"TS", kDateTime, "DATETIME", "timestamp(3)", "datetime(3)", "timestamp", 3},
    {"BIN", kBin, "BLOB", "bytea", "longblob", "blob sub_type binary"},
    {"TS6", kDateTime, "DATETIME", "timestamp", "datetime(6)", "timestamp", 6},
    {"TS0", kDateTime, "DATETIME", "timestamp(0)", "datetime", "timestamp", 0},
    {"TM", kTime, "TIME", "time(6)", "time(6)", "time", 6},
};

// The Access fixtures' Table1 in each target.
const TColumn kAccessColumns[] = {
    {"A", kText, "VARCHAR(50)", "varchar(50)", "varchar(50)", "varchar(50)"},
    {"B", kText, "VARCHAR(100)", "varchar(100)", "varchar(100)", "varchar(100)"},
    {"C", kInt, "SMALLINT", "smallint", "smallint", "smallint"},
    {"D", kInt, "SMALLINT", "smallint", "smallint", "smallint"},
    {"E", kInt, "INT", "integer", "int", "integer"},
    {"F", kDbl, "DOUBLE", "double precision", "double", "double precision"},
    {"G", kDateTime, "DATETIME", "timestamp(0)", "datetime", "timestamp", 0},
    {"H", kNum, "CURRENCY", "numeric(19,4)", "decimal(19,4)", "numeric(18,4)"},
    {"I", kBool, "BOOLEAN NOT NULL", "boolean not null", "boolean not null", "boolean not null"},
};

QString TableDDL(const QString& table, const std::vector<TColumn>& columns, TE2ESystem system)
{
    QStringList parts;
    for (const TColumn& c : columns) {
        // Any system that is not SQLite, PostgreSQL or a Firebird takes the MySQL type.
        const char* type = system == esSQLite       ? c.SQLite
                           : system == esPostgreSQL ? c.PostgreSQL
                           : IsFirebird(system)     ? c.Firebird
                                                    : c.MySQL;
        parts << QString::fromLatin1(c.Name) + u' ' + QString::fromLatin1(type);
    }
    // For SQLite this gives "create table VNH_Matrix (ID INTEGER PRIMARY KEY, I16 SMALLINT, ...)".
    return QStringLiteral("create table %1 (%2)").arg(table, parts.join(QStringLiteral(", ")));
}

QString Repeat(const QString& text, int count)
{
    QString result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

QString LatinBlock()
{
    QString text;
    // U+00A0 to U+00FF inclusive, 96 characters, the printable upper half of Latin-1.
    for (char16_t ch = 0xA0; ch <= 0xFF; ++ch)
        text += QChar(ch);
    return text;
}

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    // Built in UTC so no local zone moves the wall clock; it reaches milliseconds only, unlike
    // AtUsec.
    return QDateTimeToDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC));
}

qint64 Usec(int h, int mi, int s, int usec)
{
    // 13:45:30.123456 gives (13*60+45)*60+30 = 49530 s, so 49530123456 µs. The seconds are
    // multiplied by a qint64, so the product leaves int before it grows past its range.
    return ((h * 60 + mi) * 60 + s) * qint64(1000000) + usec;
}

TDateTime AtUsec(int y, int mo, int d, int h, int mi, int s, int usec)
{
    return EncodeDateTimeUsec(QDate(y, mo, d), Usec(h, mi, s, usec));
}

TDateTime Clock(int h, int mi, int s, int usec)
{
    // A time alone as a fraction of a day, with no date part: 12:00:00.000000 gives 0.5.
    return static_cast<double>(Usec(h, mi, s, usec)) / static_cast<double>(kMicrosecondsPerDay);
}

// A date-time or time to the microsecond, and back.
QString UsecText(TDateTime value, bool withDate)
{
    QDate date;
    qint64 usecOfDay = 0;
    SplitDateTimeUsec(value, date, usecOfDay);
    // Whole seconds pass through QTime as milliseconds, since QTime holds no microseconds. The
    // fraction is appended as six zero-padded digits: 500001 µs gives ".500001" and 1 µs gives
    // ".000001".
    const QString clock = QTime::fromMSecsSinceStartOfDay(static_cast<int>(usecOfDay / 1000000 * 1000))
                              .toString(QStringLiteral("hh:mm:ss")) +
                          QStringLiteral(".%1").arg(usecOfDay % 1000000, 6, 10, QLatin1Char('0'));
    // Every clock value that Canonical writes takes this form, for example "2021-06-15
    // 13:45:30.123456".
    return withDate ? date.toString(QStringLiteral("yyyy-MM-dd ")) + clock : clock;
}

TDateTime FromUsecText(const QString& text, bool withDate)
{
    // Reads the fixed positions UsecText writes: the date in the first ten characters and the
    // clock after the space at index 10.
    const QDate date =
        withDate ? QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")) : QDate(1899, 12, 30);
    const QString clock = withDate ? text.mid(11) : text;
    // Hours start at 0, minutes at 3, seconds at 6, and the six fraction digits at 9. Only text in
    // UsecText's shape parses correctly.
    const qint64 usec = Usec(clock.mid(0, 2).toInt(), clock.mid(3, 2).toInt(), clock.mid(6, 2).toInt(),
                             clock.mid(9, 6).toInt());
    // A time without a date comes back as the bare fraction of a day, as Clock builds it.
    return withDate ? EncodeDateTimeUsec(date, usec)
                    : static_cast<double>(usec) / static_cast<double>(kMicrosecondsPerDay);
}

// The value's fraction of a second cut to `digits`, as a text of UsecText.
QString CutText(const QString& text, int digits)
{
    QString cut = text;
    // The fraction is the last six characters, so zeroing from size − 6 + digits keeps its first
    // `digits` digits. "13:45:30.123456" with 3 gives "13:45:30.123000"; with 0 it gives
    // "13:45:30.000000". The value is cut, never rounded.
    for (qsizetype i = cut.size() - 6 + digits; i < cut.size(); ++i)
        cut[i] = u'0';
    return cut;
}

// The value rounded to `digits`, as a server that holds fewer digits stores what it is given.
QString RoundedText(TDateTime value, bool withDate, int digits)
{
    QDate date;
    qint64 usecOfDay = 0;
    SplitDateTimeUsec(value, date, usecOfDay);
    qint64 unit = 1;
    // The unit is 10^(6 − digits) µs: 1000 for 3 digits and 1000000 for 0.
    for (int i = digits; i < 6; ++i)
        unit *= 10;
    // Rounds half up to the unit. For .123456 at 3 digits, (123456 + 500) / 1000 * 1000 = 123000.
    // For .999999 at 3 digits the result is 1000000, which carries into the next second.
    qint64 rounded = (usecOfDay + unit / 2) / unit * unit;
    if (!withDate)
        return UsecText(static_cast<double>(rounded) / static_cast<double>(kMicrosecondsPerDay), false);
    // A carry past midnight moves to the next day: 2020-12-31 23:59:59.999999 at 0 digits gives
    // "2021-01-01 00:00:00.000000".
    if (rounded >= kMicrosecondsPerDay) {
        date = date.addDays(1);
        rounded -= kMicrosecondsPerDay;
    }
    return UsecText(EncodeDateTimeUsec(date, rounded), true);
}

// The rows of the matrix, one value per column of kMatrixColumns (NULL: an invalid QVariant).
std::vector<std::vector<QVariant>> MatrixRows()
{
    // A default QVariant is invalid; FillMatrix leaves such fields unset, so they stay NULL.
    const QVariant null;
    const TDateTime upper = Today() + 3650; // the statement builder's upper date
    // Characters outside the Basic Multilingual Plane take two UTF-16 units each, and the family
    // is joined by zero-width joiners.
    const QString nonBmp = QStringLiteral("漢字かな 😀🎉 𝄞 \U0001F468\u200D\U0001F469\u200D\U0001F467 ");
    // Combining marks, and Å both precomposed and decomposed; Compare expects each form exactly as
    // given.
    const QString combining = QStringLiteral("e\u0301 a\u0308 n\u0303 Å A\u030A ");
    // The date of `upper` at one microsecond past midnight.
    const TDateTime upperAndAMicrosecond = EncodeDateTimeUsec(DateTimeToQDate(upper), 1);
    // Row 1 is NULL in every column but ID. Rows 2 and 3 hold both ends of each integer type and
    // of NUMERIC(15,4). Row 4 holds quotes, backslashes and LIKE wildcards. Rows 5 and 6 hold
    // blanks, empty values and dates outside the held range. Rows 4, 7 and 8 hold subnormal and
    // smallest normal doubles.
    return {
        {1LL, null, null, null, null, null, null, null, null, null, null, null, null, null, null},
        {2LL, -32768LL, qlonglong(std::numeric_limits<qint32>::min()),
         qlonglong(std::numeric_limits<qint64>::min()), QString("-99999999999.9999"), 0.1, false,
         Repeat(QStringLiteral("ÄÖÜäöüß§"), 5), LatinBlock(), EncodeDate(1900, 1, 1), At(1900, 1, 1),
         QByteArray("\x00\x01\x00\xFF\x00", 5), AtUsec(2021, 6, 15, 13, 45, 30, 123456),
         AtUsec(2021, 6, 15, 13, 45, 30, 123456), Clock(13, 45, 30, 123456)},
        {3LL, 32767LL, qlonglong(std::numeric_limits<qint32>::max()),
         qlonglong(std::numeric_limits<qint64>::max()), QString("99999999999.9999"), 1e308, true,
         Repeat(QStringLiteral("😀"), 40), nonBmp + combining, EncodeDate(2021, 1, 1), At(2021, 1, 1),
         QByteArray::fromHex("DEADBEEF"), AtUsec(2020, 12, 31, 23, 59, 59, 999999),
         AtUsec(2020, 12, 31, 23, 59, 59, 999999), Clock(23, 59, 59, 999999)},
        {4LL, 0LL, 0LL, 0LL, QString("0.0001"), 5e-324, false, QStringLiteral("a\\b'c\"d%_;"),
         QStringLiteral("O'Brien \"Zitat\" C:\\Pfad\\ \\' \\\\ '' %s\r\nZeile\tTab"), upper,
         At(2021, 6, 15, 13, 45, 30, 125), QByteArray(1, '\0'), AtUsec(2000, 2, 29, 12, 0, 0, 1),
         AtUsec(2000, 2, 29, 12, 0, 0, 400000), Clock(0, 0, 0, 1)},
        {5LL, -1LL, -1LL, -1LL, QString("-0.0001"), -0.0, true, QStringLiteral("  vorne und hinten  "),
         QStringLiteral("   \t "), EncodeDate(1850, 5, 5), At(2079, 6, 6), QByteArray(),
         AtUsec(1900, 1, 1, 0, 0, 0, 500001), AtUsec(1900, 1, 1, 0, 0, 0, 250000), Clock(12, 0, 0, 0)},
        {6LL, 1LL, 1LL, 1LL, QString("12345678901.2345"), -1.7976931348623157e308, false, QString(""),
         Repeat(QStringLiteral("\\"), 3) + QStringLiteral("'"), EncodeDate(2099, 12, 31),
         At(1899, 12, 31, 23, 59, 59), QByteArray(40, '\0'), upperAndAMicrosecond, null, null},
        {7LL, null, null, null, null, std::numeric_limits<double>::denorm_min() * 3, null, null,
         Repeat(QStringLiteral("x"), 70000), null, upper, null, null, null, null},
        {8LL, null, null, null, null, 2.2250738585072014e-308, null, null, QStringLiteral("\u00A0nbsp\u00A0"),
         null, At(2079, 6, 6, 0, 0, 1), null, null, null, null},
    };
}

void FillMatrix(TConnection& connection, TE2ESystem system)
{
    // Opening the select gives fields for every column, which FieldByName finds by name while rows
    // are appended.
    TQuery query(connection);
    query.SetSQL(QStringLiteral("select * from ") + kMatrix);
    query.Open();
    // All rows go in one transaction, committed after the last Post.
    connection.StartTransaction();
    for (const std::vector<QVariant>& row : MatrixRows()) {
        query.Append();
        for (size_t c = 0; c < row.size(); ++c) {
            // A NULL cell is skipped, which leaves the field unset.
            if (!row[c].isValid())
                continue;
            // A server column takes no more digits of a second than it holds.
            const TColumn& column = kMatrixColumns[c];
            // For MySQL, date-times and times are handed over already cut to the column's digits
            // by a round trip through UsecText and CutText. TS with 3 digits gets 13:45:30.123456
            // as 13:45:30.123000, and CheckSourceHoldsTheMatrix expects the same cut.
            const bool clock = column.Kind == kDateTime || column.Kind == kTime;
            query.FieldByName(QString::fromLatin1(column.Name))
                .SetAsVariant(
                    clock && system == esMySQL
                        ? QVariant(FromUsecText(
                              CutText(UsecText(row[c].toDouble(), column.Kind == kDateTime), column.Digits),
                              column.Kind == kDateTime))
                        : row[c]);
        }
        query.Post();
    }
    connection.Commit();
}

// A value in a form that does not depend on the system: "NULL", or the kind's exact text.
QString Canonical(const TField& field, TKind kind)
{
    // NULL is tested first, so "NULL" is the only text a null becomes; an empty text or empty
    // bytes give "".
    if (field.IsNull())
        return QStringLiteral("NULL");
    switch (kind) {
    case kInt:
        return QString::number(field.AsLargeInt());
    case kNum: {
        // A double is written with four decimals, the scale of the columns; any other variant,
        // such as a decimal string, is taken as its text.
        QString text = field.AsVariant().typeId() == QMetaType::Double
                           ? QString::number(field.AsFloat(), 'f', 4)
                           : field.AsVariant().toString();
        // Zeros are dropped only after a decimal point, so "100" stays. "0.0001" and
        // "12345678901.2345" stay as they are, while "-0.0000" becomes "-0" and then "0" below.
        if (text.contains(u'.')) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(u'.'))
                text.chop(1);
        }
        return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
    }
    case kDbl: {
        const double v = field.AsFloat();
        // Seventeen significant digits tell any two doubles apart, so 0.1 compares as
        // "0.10000000000000001". A negative zero equals 0, so signbit is what marks it.
        return v == 0 && std::signbit(v) ? QStringLiteral("-0") : QString::number(v, 'g', 17);
    }
    case kBool:
        return field.AsBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    case kText:
        return field.AsString();
    case kDate:
        return DateTimeToQDate(field.AsDateTime()).toString(QStringLiteral("yyyy-MM-dd"));
    case kDateTime:
        return UsecText(field.AsDateTime(), true);
    case kTime:
        return UsecText(field.AsDateTime(), false);
    case kBin:
        // Lowercase hex: DEADBEEF gives "deadbeef", and a single zero byte gives "00".
        return QString::fromLatin1(field.AsBytes().toHex());
    }
    return {};
}

std::vector<QStringList> ReadTable(TConnection& connection, const QString& table,
                                   const std::vector<TColumn>& columns, bool ordered)
{
    TQuery query(connection);
    // The matrix is ordered by its first column, ID.
    query.SetSQL(QStringLiteral("select * from ") + table +
                 (ordered ? QStringLiteral(" order by ") + QString::fromLatin1(columns[0].Name) : QString()));
    query.Open();
    std::vector<QStringList> rows;
    for (; !query.Eof(); query.Next()) {
        QStringList row;
        for (const TColumn& c : columns)
            row << Canonical(query.FieldByName(QString::fromLatin1(c.Name)), c.Kind);
        rows.push_back(row);
    }
    // Unordered reads are sorted as strings instead, so source and target line up the same way
    // even where "10" sorts before "2".
    if (!ordered)
        std::sort(rows.begin(), rows.end());
    return rows;
}

/// What the target must hold for a source value, and the transfer's rule when that differs.
struct TExpected {
    // In the form Canonical writes.
    QString Value;
    // Empty when the value should arrive unchanged; Compare then records nothing for it.
    QString Rule;
};

TExpected Expected(const QString& source, const TColumn& column, TE2ESystem dst)
{
    // A NULL always arrives as NULL.
    if (source == QStringLiteral("NULL"))
        return {source, {}};
    const TSQLUpdIns builder; // the date limits every run's builder holds
    // SQLite keeps the digits it is given; the others the digits of their column, the rest cut.
    // Firebird's date-times and times always hold ten-thousandths of a second.
    const int digits = dst == esSQLite ? 6 : IsFirebird(dst) ? 4 : column.Digits;
    const QString cutRule =
        QStringLiteral("the target column holds %1 digits of a second: the rest is cut").arg(digits);
    switch (column.Kind) {
    case kText: {
        // An empty text also counts as blank, because the loop finds nothing. Row 6's "" in VC and
        // row 5's "   \t " in TXT are both expected as NULL, while "  vorne und hinten  " keeps
        // its blanks.
        bool blank = true;
        for (QChar ch : source)
            blank = blank && ch.unicode() <= 32;
        if (blank)
            return {QStringLiteral("NULL"),
                    QStringLiteral("a text of blanks and control characters only leaves "
                                   "its column to the target")};
        return {source, {}};
    }
    case kBin:
        // Empty bytes read as "" from Canonical, so row 5's QByteArray() is expected as NULL; a
        // single zero byte reads as "00" and stays.
        if (source.isEmpty())
            return {QStringLiteral("NULL"),
                    QStringLiteral("a value without bytes leaves its column to the target")};
        return {source, {}};
    case kDate: {
        const TDateTime value = QDateToDateTime(QDate::fromString(source, QStringLiteral("yyyy-MM-dd")));
        // Clamped into the builder's range: row 5's 1850-05-05 is expected as the builder's
        // MinDate.
        const TDateTime held = std::clamp(value, builder.MinDate(), builder.MaxDate());
        if (held != value)
            return {DateTimeToQDate(held).toString(QStringLiteral("yyyy-MM-dd")),
                    QStringLiteral("dates are held within 1900-01-01 and today + 3650 days")};
        return {source, {}};
    }
    case kDateTime: {
        const TDateTime value = FromUsecText(source, true);
        // This fixed range is tested before the clamp. Row 6's 1899-12-31 23:59:59 and row 8's
        // 2079-06-06 00:00:01 are expected as NULL, while row 5's 2079-06-06 00:00 itself passes.
        if (value < EncodeDate(1900, 1, 1) || value > EncodeDate(2079, 6, 6))
            return {QStringLiteral("NULL"),
                    QStringLiteral("date-times outside 1900-01-01 00:00 – 2079-06-06 00:00 "
                                   "are not copied")};
        if (value > builder.MaxDate())
            return {UsecText(builder.MaxDate(), true),
                    QStringLiteral("dates are held within 1900-01-01 and today + "
                                   "3650 days")};
        // The cut comes after the range and clamp rules, so a clamped value is reported under its
        // clamp rule.
        if (CutText(source, digits) != source)
            return {CutText(source, digits), cutRule};
        return {source, {}};
    }
    case kTime:
        // Times have no range rule, only the cut.
        if (CutText(source, digits) != source)
            return {CutText(source, digits), cutRule};
        return {source, {}};
    case kDbl:
        // The zero becomes "0" for SQLite, MySQL and any other target that is neither PostgreSQL
        // nor a Firebird.
        if (source == QStringLiteral("-0") && dst != esPostgreSQL && !IsFirebird(dst))
            return {QStringLiteral("0"), QStringLiteral("the target system keeps no sign on a zero double")};
        return {source, {}};
    default:
        return {source, {}};
    }
}

/// The source as read against the values it was filled with: a reader that changes a value shows here,
/// also where the same reader reads the copy. Only what the source system cannot hold may differ.
QStringList CheckSourceHoldsTheMatrix(const std::vector<QStringList>& source, TE2ESystem system)
{
    // Indexed by TKind, in the enum's order.
    static const TFieldType kTypes[] = {ftLargeint, ftFMTBcd,   ftFloat, ftBoolean, ftWideMemo,
                                        ftDate,     ftDateTime, ftBlob,  ftTime};
    const std::vector<std::vector<QVariant>> rows = MatrixRows();
    QStringList differences;
    // A different row count ends the check at once, since the cells could not be paired.
    if (source.size() != rows.size())
        return {QStringLiteral("the source holds %1 rows, not %2").arg(source.size()).arg(rows.size())};
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const TColumn& column = kMatrixColumns[c];
            // The filled value passes through a TField of its kind's type, so Canonical writes it
            // exactly as it writes a value read back.
            TField field(TFieldDef{QString::fromLatin1(column.Name), kTypes[column.Kind]});
            field.LoadValue(rows[r][c]);
            QString filled = Canonical(field, column.Kind);
            if (filled == QStringLiteral("-0") && system != esPostgreSQL && !IsFirebird(system))
                filled = QStringLiteral("0"); // SQLite and MySQL keep no sign on a zero double
            // PostgreSQL and Firebird round what their column cannot hold to its digits; MySQL was given
            // them cut.
            const bool clock = column.Kind == kDateTime || column.Kind == kTime;
            // PostgreSQL rounds to the column's digits: row 3's TS0 value 2020-12-31
            // 23:59:59.999999 is expected as 2021-01-01 00:00:00.000000, and row 4's TS0 value
            // 12:00:00.400000 as 12:00:00.000000. MySQL was given the same row 3 value cut, to
            // 23:59:59.000000.
            if (clock && system == esPostgreSQL && !field.IsNull())
                filled = RoundedText(field.AsDateTime(), column.Kind == kDateTime, column.Digits);
            else if (clock && system == esMySQL && !field.IsNull())
                filled = CutText(filled, column.Digits);
            else if (clock && IsFirebird(system) && !field.IsNull())
                filled = RoundedText(field.AsDateTime(), column.Kind == kDateTime,
                                     4); // rounded as PostgreSQL does
            const QString& read = source[r][static_cast<qsizetype>(c)];
            // Values are shortened to 200 characters, so row 7's 70000-character text cannot flood
            // the message.
            if (read != filled)
                differences << QStringLiteral("source row %1 column %2: filled [%3], read [%4]")
                                   .arg(r + 1)
                                   .arg(QString::fromLatin1(column.Name), filled.left(200), read.left(200));
        }
    }
    return differences;
}

/// Differences between source and target that no rule explains; `explained` collects the rest.
QStringList Compare(const QString& table, const std::vector<TColumn>& columns,
                    const std::vector<QStringList>& source, const std::vector<QStringList>& target,
                    TE2ESystem dst, QStringList& explained)
{
    QStringList differences;
    // A count mismatch is reported, but the rows up to the shorter count are still compared.
    if (source.size() != target.size())
        differences << QStringLiteral("%1: %2 rows in the source, %3 in the target")
                           .arg(table)
                           .arg(source.size())
                           .arg(target.size());
    for (size_t r = 0; r < std::min(source.size(), target.size()); ++r) {
        for (size_t c = 0; c < columns.size(); ++c) {
            const QString& held = source[r][static_cast<qsizetype>(c)];
            const QString& arrived = target[r][static_cast<qsizetype>(c)];
            // The rules act on the value as the source reads it, not on the value it was filled
            // with.
            const TExpected expected = Expected(held, columns[c], dst);
            // The first column's text, the matrix ID, names the row by its key as well as by its
            // position.
            const QString where = QStringLiteral("%1 row %2 (%3) column %4")
                                      .arg(table)
                                      .arg(r + 1)
                                      .arg(source[r].value(0), QString::fromLatin1(columns[c].Name));
            // A mismatch also shows the value a rule expected. A match reached through a rule goes
            // to `explained`, so every changed value is on record.
            if (arrived != expected.Value)
                differences << QStringLiteral("%1: source [%2], target [%3]%4")
                                   .arg(where, held.left(200), arrived.left(200),
                                        expected.Rule.isEmpty()
                                            ? QString()
                                            : QStringLiteral(", expected [%1] by the rule: %2")
                                                  .arg(expected.Value, expected.Rule));
            else if (!expected.Rule.isEmpty())
                explained << QStringLiteral("%1: %2 -> %3 (%4)").arg(where, held, arrived, expected.Rule);
        }
    }
    return differences;
}

/// Into SQLite the stored form is the value: each kind has its storage class, dates their text forms.
QStringList StoredFormsInSQLite(TConnection& connection, const QString& table,
                                const std::vector<TColumn>& columns)
{
    // quote() wraps text in single quotes, hence the quotes in each pattern.
    static const QRegularExpression date(QStringLiteral("^'\\d{4}-\\d\\d-\\d\\d'$"));
    static const QRegularExpression dateTime(
        QStringLiteral("^'\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6})?'$"));
    static const QRegularExpression time(QStringLiteral("^'\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6})?'$"));
    QStringList faults;
    for (const TColumn& c : columns) {
        const QString name = QString::fromLatin1(c.Name);
        TQuery query(connection);
        // Only non-null values are checked: typeof gives the storage class, and quote gives the
        // stored text.
        query.SetSQL(QStringLiteral("select typeof(%1) as k, quote(%1) as v from %2 where %1 is not null")
                         .arg(name, table));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            const QString storage = query.Fields(0).AsString();
            const QString text = query.Fields(1).AsString();
            bool ok = true;
            switch (c.Kind) {
            case kInt:
            case kBool:
                // Booleans must be stored as integers, like the integer kinds.
                ok = storage == QStringLiteral("integer");
                break;
            case kDbl:
                ok = storage == QStringLiteral("real");
                break;
            case kNum:
                // A NUMERIC column in SQLite may store a value as an integer or as a real, so both
                // are accepted.
                ok = storage == QStringLiteral("real") || storage == QStringLiteral("integer");
                break;
            case kText:
                ok = storage == QStringLiteral("text");
                break;
            case kDate:
                ok = storage == QStringLiteral("text") && date.match(text).hasMatch();
                break;
            case kDateTime:
                ok = storage == QStringLiteral("text") && dateTime.match(text).hasMatch();
                break;
            case kTime:
                ok = storage == QStringLiteral("text") && time.match(text).hasMatch();
                break;
            case kBin:
                ok = storage == QStringLiteral("blob");
                break;
            }
            if (!ok)
                faults << QStringLiteral("%1 column %2: stored as %3 [%4]")
                              .arg(table, name, storage, text.left(60));
        }
    }
    return faults;
}

/// A source database of one system into a target of another; or, with AccessFixture set, that
/// Access fixture file as the source (Src is then unused).
struct TPair {
    TE2ESystem Src;
    TE2ESystem Dst;
    // Null means the source is a server database of system Src.
    const char* AccessFixture = nullptr;
};

QString SourceName(const TPair& pair)
{
    // Otherwise the fixture's suffix is capitalised: "ace-test.accdb" gives "Accdb" and
    // "jet3-test.mdb" gives "Mdb".
    if (!pair.AccessFixture)
        return SystemName(pair.Src);
    const QString suffix = QFileInfo(QString::fromLatin1(pair.AccessFixture)).suffix();
    return suffix.left(1).toUpper() + suffix.mid(1);
}

// GoogleTest calls this to print the parameter in failure messages.
void PrintTo(const TPair& pair, std::ostream* out)
{
    *out << (SourceName(pair) + QStringLiteral(" to ") + SystemName(pair.Dst)).toStdString();
}

class ValueMatrix : public ::testing::TestWithParam<TPair> {};

TEST_P(ValueMatrix, TargetHoldsWhatTheSourceHoldsOrWhatARuleSays)
{
    const TPair pair = GetParam();
    const bool access = pair.AccessFixture != nullptr;
    // An Access source needs no server, so only the target is checked for it.
    for (const QString& reason :
         {access ? QString() : UnavailableReason(pair.Src), UnavailableReason(pair.Dst)}) {
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }
    if (access && AccessFixtureDir().isEmpty())
        GTEST_SKIP() << "the Access fixtures (shared/fixtures/access next to the project) are absent";
    // The Access file is read through the MDBTools ODBC driver.
    if (access && !InstalledOdbcDrivers().contains(QStringLiteral("MDBTools")))
        GTEST_SKIP() << "the MDBTools ODBC driver is not installed (Debian package odbc-mdbtools)";

    const QString table = access ? QStringLiteral("Table1") : kMatrix;
    const std::vector<TColumn> columns =
        access ? std::vector<TColumn>(std::begin(kAccessColumns), std::end(kAccessColumns))
               : std::vector<TColumn>(std::begin(kMatrixColumns), std::end(kMatrixColumns));
    QTemporaryDir dir;
    std::unique_ptr<TE2EDatabase> src;
    QString srcConfig;
    if (access) {
        srcConfig = dir.filePath(QStringLiteral("access.vdbcfg"));
        // An Access source is only a configuration pointing at the fixture file; no database is
        // created.
        WriteAccessConfig(srcConfig, AccessFixtureDir() + u'/' + QString::fromLatin1(pair.AccessFixture));
    } else {
        // The source is created and filled once, and both write paths copy from it.
        src = std::make_unique<TE2EDatabase>(pair.Src);
        src->Exec({TableDDL(table, columns, src->System())});
        FillMatrix(*src->Connect(), src->System());
        srcConfig = src->ConfigFile();
    }

    std::vector<QStringList> batchedTarget;
    // The batched pass runs first, so batchedTarget is set before the row-by-row pass compares
    // with it.
    for (const bool rowByRow : {false, true}) {
        SCOPED_TRACE(rowByRow ? "row by row" : "batched");
        // A fresh target for each pass, so the second pass starts from an empty table.
        TE2EDatabase dst(pair.Dst);
        dst.Exec({TableDDL(table, columns, dst.System())});
        TFakeView view;
        TMigration migration(view);
        const TTransferSummary summary =
            StartTransfer(migration, srcConfig, dst.ConfigFile(), {table + QStringLiteral(";+")}, dir.path(),
                          [&] { migration.SetRowByRow(rowByRow); });
        EXPECT_EQ(summary.Outcome, toSuccess) << migration.Messages().join(u'\n').toStdString();

        // Read through the connection the transfer itself read with; Access tables are sorted
        // instead of ordered.
        const std::vector<QStringList> source = ReadTable(migration.SrcConnection(), table, columns, !access);
        // Checked only on the first pass.
        if (!access && !rowByRow) {
            const QStringList misread = CheckSourceHoldsTheMatrix(source, pair.Src);
            EXPECT_TRUE(misread.isEmpty()) << misread.join(u'\n').toStdString();
        }
        const std::vector<QStringList> target = ReadTable(*dst.Connect(), table, columns, !access);
        QStringList explained;
        const QStringList differences = Compare(table, columns, source, target, pair.Dst, explained);
        EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();
        // Only a SQLite target stores the value's form itself.
        if (pair.Dst == esSQLite) {
            const QStringList faults = StoredFormsInSQLite(*dst.Connect(), table, columns);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        }
        // Only the batched pass records the explained differences.
        if (!rowByRow)
            RecordProperty("explained", explained.join(u'\n').toStdString());
        // Rows written several at a time store exactly what their statements store.
        if (rowByRow)
            EXPECT_EQ(target, batchedTarget);
        else
            batchedTarget = target;
    }
}

std::string PairName(const ::testing::TestParamInfo<TPair>& info)
{
    // The source name, "To" and the target's name, for example "AccdbTo" followed by the target
    // system.
    return (SourceName(info.param) + QStringLiteral("To") + SystemName(info.param.Dst)).toStdString();
}

// Access pairs carry esSQLite in Src, which is not used. Every system but Firebird is copied to
// each other such system, and the Firebird systems are copied to and from the others as both
// server and file.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ValueMatrix,
    ::testing::Values(
        TPair{esSQLite, esSQLite}, TPair{esSQLite, esPostgreSQL}, TPair{esSQLite, esMySQL},
        TPair{esPostgreSQL, esSQLite}, TPair{esPostgreSQL, esPostgreSQL}, TPair{esPostgreSQL, esMySQL},
        TPair{esMySQL, esSQLite}, TPair{esMySQL, esPostgreSQL}, TPair{esMySQL, esMySQL},
        TPair{esSQLite, esSQLite, "ace-test.accdb"}, TPair{esSQLite, esPostgreSQL, "ace-test.accdb"},
        TPair{esSQLite, esMySQL, "ace-test.accdb"}, TPair{esSQLite, esSQLite, "jet3-test.mdb"},
        TPair{esSQLite, esPostgreSQL, "jet3-test.mdb"}, TPair{esSQLite, esMySQL, "jet3-test.mdb"},
        TPair{esSQLite, esFirebird}, TPair{esPostgreSQL, esFirebird}, TPair{esMySQL, esFirebird},
        TPair{esFirebird, esSQLite}, TPair{esFirebird, esPostgreSQL}, TPair{esFirebird, esMySQL},
        TPair{esFirebird, esFirebird}, TPair{esSQLite, esFirebirdFile}, TPair{esPostgreSQL, esFirebirdFile},
        TPair{esMySQL, esFirebirdFile}, TPair{esFirebirdFile, esSQLite}, TPair{esFirebirdFile, esPostgreSQL},
        TPair{esFirebirdFile, esMySQL}, TPair{esFirebirdFile, esFirebird},
        TPair{esSQLite, esFirebird, "ace-test.accdb"}),
    PairName);

} // namespace
