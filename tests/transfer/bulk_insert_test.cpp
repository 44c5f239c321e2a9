// Writers of several rows at a time: the COPY field of every value kind, the same stored values and
// the same refusals as one INSERT per row (its literal made by the statement builder) on PostgreSQL
// and SQLite, the tables they stay away from, the refused row named in the failure.

#include "db/connection.h"
#include "db/date_time.h"
#include "db/db_error.h"
#include "db/field.h"
#include "db/format_settings.h"
#include "db/postgres/pg_bulk.h"
#include "db/postgres_fixture.h"
#include "db/sqlite/sqlite_driver.h"
#include "transfer/sql_upd_ins.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Short makers for each kind of row value. D keeps its decimal text exactly, so "007" or "-0"
// reach the writers unchanged. B is an integer of boolean kind, so a case can vary kind and value
// apart.
TRowValue N()
{
    return TRowValue::Null();
}
TRowValue I(qint64 value)
{
    return TRowValue::OfInteger(value);
}
TRowValue F(double value)
{
    return TRowValue::OfFloat(value);
}
TRowValue D(const char* text)
{
    return TRowValue::OfText(QString::fromLatin1(text), rvDecimal);
}
TRowValue T(const QString& text)
{
    return TRowValue::OfText(text);
}
TRowValue B(bool value)
{
    return TRowValue::OfInteger(value ? 1 : 0, rvBoolean);
}
TRowValue Y(const QByteArray& bytes)
{
    return TRowValue::OfBytes(bytes);
}
// A date and time as a quoted ISO literal states it.
TRowValue DT(const QDate& date, const QTime& time = QTime(), bool millis = false)
{
    TRowValue value;
    value.Kind = rvDateTime;
    value.Stated.Plain = true;
    value.Stated.Date = date;
    value.Stated.WithTime = time.isValid();
    // Without a valid time the value is a plain date at 00:00. Without millis the time is cut to
    // whole seconds, so 00:00:01.500 becomes 00:00:01, as in the two pbTimestamp cases below.
    value.Stated.Time = !time.isValid() ? QTime(0, 0)
                        : millis        ? time
                                        : QTime(time.hour(), time.minute(), time.second());
    return value;
}

// Checks PgValueToCopyField case by case. Backslash, tab, newline and carriage return are escaped,
// and a text \N or \. gets its backslash doubled, so neither reads as NULL or as the end of data.
// Declined are: text with a NUL or a lone surrogate; an integer under pnNone; "007" or "-0" under
// pnCanonicalInteger; the decimal "-0.0" under pnAny, while the float -0.0 gives "-0".
TEST(PgCopyField, ValuesBecomeTheFieldTheStatementsLiteralStores)
{
    const struct {
        TRowValue Value;
        TPgNumberUse Use;
        const char* Field; // nullptr: not carried by COPY
    } cases[] = {
        {N(), pnNone, "\\N"},
        {T("abc"), pnNone, "abc"},
        {T("O'Brien'"), pnNone, "O'Brien'"},
        {T("a\\b"), pnNone, "a\\\\b"},
        {T("\\x0a0b"), pnNone, "\\\\x0a0b"},
        {T("a\tb\nc\rd"), pnNone, "a\\tb\\nc\\rd"},
        {T("\\N"), pnNone, "\\\\N"},
        {T("\\."), pnNone, "\\\\."},
        {T(QString::fromUtf8("Müller € 😀")), pnNone, "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {T(QStringLiteral("a") + QChar(0)), pnNone, nullptr},
        {T(QString(QChar(0xD800))), pnNone, nullptr},
        {I(42), pnInteger, "42"},
        {I(42), pnAny, "42"},
        {I(42), pnNone, nullptr},
        {I(-42), pnCanonicalInteger, "-42"},
        {D("007"), pnInteger, "007"},
        {D("007"), pnCanonicalInteger, nullptr},
        {D("-0"), pnCanonicalInteger, nullptr},
        {D("-0.0"), pnAny, nullptr},
        {D("-0.5"), pnAny, "-0.5"},
        {D("2.5"), pnInteger, nullptr},
        {D("2.5"), pnAny, "2.5"},
        {F(-1.5e-07), pnAny, "-1.5e-07"},
        {F(1e+300), pnCanonicalInteger, nullptr},
        {F(-0.0), pnAny, "-0"},
        {B(true), pnNone, "1"},
        {Y(QByteArray("\x0a\x0b", 2)), pnNone, "\\\\x0a0b"},
        {DT(QDate(2024, 1, 1), QTime(13, 5, 9)), pnNone, "2024-01-01 13:05:09"},
        {TRowValue::OfText(QStringLiteral("'x'"), rvLiteral), pnAny, nullptr},
    };
    for (const auto& c : cases) {
        // The trace names the expected field, or (declined), so a failing case can be told from
        // the others.
        SCOPED_TRACE(c.Field ? c.Field : "(declined)");
        QByteArray field;
        const bool accepted = PgValueToCopyField(c.Value, c.Use, field);
        // Acceptance must match whether a field is expected; the text is compared only when both
        // say yes.
        EXPECT_EQ(accepted, c.Field != nullptr);
        if (accepted && c.Field) {
            EXPECT_EQ(field, QByteArray(c.Field));
        }
    }
}

// Checks PgValueToBinaryField for each binary kind. A value that does not fit the kind unchanged
// is declined and left to the text form: 40000 for pbInt2, 2.5 for pbInt4, "yes" for pbBool, and
// -0.0 or 1e+21 for pbNumeric.
TEST(PgCopyField, BinaryFieldsOfTheUsualValuesHaveTheServersLayout)
{
    const struct {
        TRowValue Value;
        TPgBinaryKind Kind;
        const char* Hex; // length and bytes; nullptr: left to the text form
    } cases[] = {
        {N(), pbInt4, "ffffffff"},
        {I(-2), pbInt2, "00000002fffe"},
        {I(40000), pbInt2, nullptr},
        {T("7"), pbInt4, nullptr},
        {I(std::numeric_limits<qint64>::min()), pbInt8, "000000088000000000000000"},
        {D("2.5"), pbInt4, nullptr},
        {D("1.5"), pbFloat8, "000000083ff8000000000000"},
        {F(1.5), pbFloat8, "000000083ff8000000000000"},
        {F(-0.0), pbFloat8, "000000088000000000000000"},
        {I(-2), pbFloat4, "00000004c0000000"},
        {D("-0"), pbFloat8, nullptr},
        {D("-12345.678"), pbNumeric,
         "0000000e000300014000000300010929"
         "1a7c"},
        {D("0.0500"), pbNumeric, "0000000a0001ffff0000000401f4"},
        {F(-0.0), pbNumeric, nullptr},
        {F(1e+21), pbNumeric, nullptr},
        {B(true), pbBool, "0000000101"},
        {B(false), pbBool, "0000000100"},
        {T("1"), pbBool, "0000000101"},
        {T("yes"), pbBool, nullptr},
        {DT(QDate(2000, 1, 2)), pbDate, "0000000400000001"},
        {DT(QDate(1999, 12, 31)), pbDate, "00000004ffffffff"},
        {DT(QDate(2000, 1, 1), QTime(0, 0, 1, 500), true), pbTimestamp, "00000008000000000016e360"},
        {DT(QDate(2000, 1, 1), QTime(0, 0, 1, 500)), pbTimestamp, "0000000800000000000f4240"},
        {T(QString::fromUtf8("a'ü\\")), pbText, "0000000561 27c3bc5c"},
        {I(-42), pbText, "000000032d3432"},
        {D("2.5"), pbText, nullptr},
        {Y(QByteArray("\x0a\x0b", 2)), pbBytea, "000000020a0b"},
        {Y(QByteArray("\x0a\x0b", 2)), pbText, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hex ? c.Hex : "(declined)");
        QByteArray out;
        const bool accepted = PgValueToBinaryField(c.Value, c.Kind, out);
        EXPECT_EQ(accepted, c.Hex != nullptr);
        if (accepted && c.Hex) {
            // Spaces in an expected hex string only split it for reading, and are dropped before
            // comparing, as in the first pbText case.
            EXPECT_EQ(out.toHex().toStdString(), QByteArray(c.Hex).replace(' ', "").toStdString());
        }
    }
}

/// The statement builder of a system, for the literals of the rows' own statements.
class TLiterals {
public:
    // Keeps the global format settings and sets its own for its lifetime; the destructor puts the
    // kept ones back, so the literals do not depend on what other tests leave set.
    explicit TLiterals(const char* providerName)
    {
        FSaved = FormatSettings();
        SetFormatSettings({u',', u':'});
        FConnection.ProviderName = QLatin1String(providerName);
        FBuilder.SetConnection(FConnection);
    }
    ~TLiterals() { SetFormatSettings(FSaved); }

    QString Of(const TRowValue& value) const
    {
        QString literal;
        // The literal is the one the builder would put in an INSERT's value list for this
        // connection's provider.
        FBuilder.AppendValueListLiteral(value, literal);
        return literal;
    }
    /// A date-time source value into a column of this type, as the transfer makes it.
    TRowValue DateTime(TDateTime value, TFieldType column) const
    {
        TFieldDef def;
        def.Name = QStringLiteral("D");
        def.DataType = ftDateTime;
        TField field(def);
        // The source value is loaded into a date-time field, and the builder turns it into a row
        // value for the target column type, such as ftDate for a date column.
        field.LoadValue(value);
        return FBuilder.ValueListRowValue(field, column);
    }

private:
    TFormatSettings FSaved;
    TConnection FConnection;
    TSQLUpdIns FBuilder;
};

class PgBulkInsert : public TPostgresTest {
protected:
    /// The rows as text, one per line, in key order.
    static std::string TableText(TDriver& driver, const QString& table)
    {
        // Each row becomes its record text, such as (1,x,y,z), so one string compares every
        // column, defaults included, in id order.
        QStringList rows;
        for (const auto& row :
             ReadAll(driver, QStringLiteral("select t::text from %1 t order by id").arg(table)))
            rows << row.at(0).toString();
        return rows.join(u'\n').toStdString();
    }
    using TCases = QList<QPair<QString, TRowValue>>;

    /// Writes one row per case, a column and its value, by INSERT (the value's literal) into
    /// by_insert and through the writer into by_copy (a row it cannot carry goes by its statement, as
    /// in the transfer), then the rows that went in as one batch into by_batch; all three tables must
    /// hold the same.
    void ExpectStoredAsByInserts(const QString& columns, const QStringList& names, const TCases& cases)
    {
        // The same literals build every INSERT, so by_insert holds what the statement builder's
        // own statements store.
        const TLiterals literals("PostgreSQL");
        FDriver->Execute(QStringLiteral("create table by_insert (%1); create table by_copy (%1); "
                                        "create table by_batch (%1)")
                             .arg(columns));
        std::vector<std::vector<TRowValue>> rows;
        auto writer = FDriver->OpenBulkInsert(QStringLiteral("by_copy"), names);
        ASSERT_NE(writer, nullptr);
        int carried = 0;
        for (int k = 0; k < cases.size(); ++k) {
            const QString id = QString::number(k + 1);
            const QString& column = cases[k].first;
            const TRowValue& value = cases[k].second;
            // The arg call fills %1 to %3 with column, id and literal, and leaves %4 for the table
            // name, which the two Executes below fill in.
            const QString insert =
                QStringLiteral("insert into %4 (id,%1) values (%2,%3)").arg(column, id, literals.Of(value));
            // Every other column keeps a default-made value, which a writer treats as left out, as
            // in the defaults test.
            std::vector<TRowValue> values(static_cast<size_t>(names.size()));
            values[0] = I(k + 1);
            values[static_cast<size_t>(names.indexOf(column))] = value;
            // A value the server refuses in its INSERT stays out of rows, so the batch phase gets
            // only the good rows.
            try {
                FDriver->Execute(insert.arg(QStringLiteral("by_insert")));
                rows.push_back(values);
            } catch (const EDatabaseError&) {
            }
            // Each case has its own transaction: a refused row is cleared from the writer and
            // rolled back, so it cannot reach the next case's Write.
            FDriver->StartTransaction();
            try {
                if (writer->Add(values)) {
                    ++carried;
                    writer->Write();
                } else {
                    FDriver->Execute(insert.arg(QStringLiteral("by_copy")));
                }
                FDriver->Commit();
            } catch (const EDatabaseError&) {
                writer->Clear();
                FDriver->Rollback();
            }
        }
        // With the first test's 60 cases, 60 * 3 / 4 is 45, so at least 46 rows must go through
        // the writer.
        EXPECT_GT(carried, cases.size() * 3 / 4);
        const std::string expected = TableText(*FDriver, QStringLiteral("by_insert"));
        // Newlines plus one is the row count of by_insert. It must be below the case count, so at
        // least one case is refused by the server.
        EXPECT_LT(std::count(expected.begin(), expected.end(), '\n') + 1, cases.size())
            << "some values must fail";
        EXPECT_EQ(TableText(*FDriver, QStringLiteral("by_copy")), expected);

        // The good rows in one batch, where rows in different forms follow each other.
        auto batch = FDriver->OpenBulkInsert(QStringLiteral("by_batch"), names);
        ASSERT_NE(batch, nullptr);
        FDriver->StartTransaction();
        for (const auto& values : rows) {
            // For a declined row, the queued rows are written first. The row then goes by an
            // INSERT naming only its listed columns, so the left-out ones get their defaults.
            if (!batch->Add(values)) {
                QStringList listed;
                QStringList texts;
                for (size_t c = 0; c < values.size(); ++c) {
                    if (values[c].Listed()) {
                        listed << names[static_cast<int>(c)];
                        texts << literals.Of(values[c]);
                    }
                }
                batch->Write();
                FDriver->Execute(QStringLiteral("insert into by_batch (%1) values (%2)")
                                     .arg(listed.join(u','), texts.join(u',')));
            }
        }
        // Writes what is still queued after the last row, before the commit.
        batch->Write();
        FDriver->Commit();
        EXPECT_EQ(TableText(*FDriver, QStringLiteral("by_batch")), expected);
    }
};

// Sixty cases, one per row, across every column type. Among them are out-of-range, overlong,
// wrongly typed and ill-formed values, such as 40000 for smallint, abcdef for varchar(5) and
// 2024-02-30 for date.
TEST_F(PgBulkInsert, RowsStoreWhatTheirInsertStatementsStore)
{
    // Time and json have no binary form here: the table goes as text.
    const QString columns = QStringLiteral(
        "id integer primary key, i2 smallint, i4 integer, i8 bigint, num numeric(18,6), f4 real, f8 double "
        "precision, txt text, vc varchar(5), ch char(3), b boolean, d date, ts timestamp, tm time, by bytea, "
        "js json, dflt text default 'vorgabe'");
    const QStringList names = {"id", "i2", "i4", "i8", "num", "f4", "f8", "txt", "vc",
                               "ch", "b",  "d",  "ts", "tm",  "by", "js", "dflt"};
    const TLiterals literals("PostgreSQL");
    // One column and value per row, in the kinds the statement builder makes; some fail.
    const TCases cases = {
        {"i2", I(1)},
        {"i2", I(-32768)},
        {"i2", I(40000)},
        {"i2", T("12")},
        {"i2", D("2.5")},
        {"i4", I(2147483647)},
        {"i4", I(-2147483648)},
        {"i4", I(2147483648)},
        {"i4", D("007")},
        {"i8", I(std::numeric_limits<qint64>::max())},
        {"i8", I(std::numeric_limits<qint64>::min())},
        {"num", D("123.4567891")},
        {"num", F(1e+21)},
        {"num", D("-0")},
        {"num", D("99999999999999999999")},
        {"f4", I(16777217)},
        {"f4", F(0.1)},
        {"f4", F(1e+39)},
        {"f8", F(1e+300)},
        {"f8", F(5e-324)},
        {"f8", F(-0.0)},
        {"f8", F(0.30000000000000004)},
        {"f8", D("-0.0")},
        {"f4", F(-0.0)},
        {"f8", D("9007199254740993")},
        {"txt", T("plain")},
        {"txt", T("tab\there")},
        {"txt", T("back\\slash\\N")},
        {"txt", T("quote's")},
        {"txt", T("\\x41")},
        {"txt", T(QString::fromUtf8("Ünïcödé 😀"))},
        {"txt", T("")},
        {"txt", I(42)},
        {"txt", I(-7)},
        {"txt", D("007")},
        {"txt", F(1e+21)},
        {"txt", T("line\r\nend")},
        {"vc", T("abcdef")},
        {"vc", T("abc     ")},
        {"vc", I(123456)},
        {"vc", I(12345)},
        {"ch", T("a")},
        {"ch", I(7)},
        {"b", B(true)},
        {"b", B(false)},
        {"b", T("t")},
        {"b", I(1)},
        {"d", literals.DateTime(EncodeDate(2024, 1, 1), ftDate)},
        {"d", T("2024-02-30")},
        {"ts", literals.DateTime(EncodeDate(2024, 1, 1) + EncodeTime(13, 5, 9), ftDateTime)},
        {"ts", literals.DateTime(EncodeDate(2024, 1, 1) + EncodeTime(13, 5, 9, 500), ftDateTime)},
        {"tm", T("13:05:09")},
        {"by", Y(QByteArray("\x0a\x0b", 2))},
        {"by", Y(QByteArray())},
        {"by", T("abc")},
        {"js", T("{\"a\": 1}")},
        {"js", I(5)},
        {"txt", N()},
        {"dflt", N()},
        {"dflt", T("own")},
    };
    ExpectStoredAsByInserts(columns, names, cases);
}

// The same check on a table without time and json columns, with cases at the edges of each type's
// range. It also covers text forms such as " 12", "+5", "NaN", "Infinity", "24:00:00" and a T
// between date and time.
TEST_F(PgBulkInsert, BinaryRowsStoreWhatTheirInsertStatementsStore)
{
    const QString columns = QStringLiteral(
        "id integer primary key, i2 smallint, i4 integer, i8 bigint, num numeric(18,6), n numeric, f4 real, "
        "f8 double precision, txt text, vc varchar(5), ch char(3), b boolean, d date, ts timestamp, "
        "by bytea, dflt text default 'vorgabe'");
    const QStringList names = {"id",  "i2", "i4", "i8", "num", "n",  "f4", "f8",
                               "txt", "vc", "ch", "b",  "d",   "ts", "by", "dflt"};
    const TLiterals literals("PostgreSQL");
    // date turns a calendar day into a row value for the given column type, so a date can also go
    // into the timestamp column; stamp adds a time with optional milliseconds z.
    const auto date = [&](int y, int m, int d, TFieldType column) {
        return literals.DateTime(EncodeDate(y, m, d), column);
    };
    const auto stamp = [&](int y, int m, int d, int h, int n, int s, int z = 0) {
        return literals.DateTime(EncodeDate(y, m, d) + EncodeTime(h, n, s, z), ftDateTime);
    };
    const TCases cases = {
        {"i2", I(1)},
        {"i2", I(-32768)},
        {"i2", I(40000)},
        {"i2", T("12")},
        {"i2", T(" 12")},
        {"i2", T("+5")},
        {"i2", D("2.5")},
        {"i4", I(2147483647)},
        {"i4", I(2147483648)},
        {"i4", D("007")},
        {"i4", T("-0")},
        {"i4", F(1e+21)},
        {"i4", F(3)},
        {"i4", B(true)},
        {"i8", I(std::numeric_limits<qint64>::min())},
        {"i8", D("9223372036854775808")},
        {"num", D("123.4567891")},
        {"num", I(0)},
        {"num", D("0.5")},
        {"num", T("1.50")},
        {"num", T("-0.000")},
        {"num", D("12345678.000001")},
        {"num", D("-99.99")},
        {"num", D("0.0000005")},
        {"num", D("-0.0000005")},
        {"num", F(1e+21)},
        {"num", F(0.1)},
        {"num", T("1e3")},
        {"num", T("NaN")},
        {"num", D("99999999999999999999")},
        {"n", D("1.50")},
        {"n", D("-12345678901234567890.0123456789")},
        {"n", D("0.000100")},
        {"n", I(10000)},
        {"n", T("100000000")},
        {"n", D("00012.3400")},
        {"n", F(-0.0)},
        {"n", F(123456.789)},
        {"f4", I(16777217)},
        {"f4", F(0.1)},
        {"f4", T("-0")},
        {"f4", F(1e+39)},
        {"f4", F(1e-46)},
        {"f4", D("0.1")},
        {"f8", F(1e+300)},
        {"f8", F(5e-324)},
        {"f8", F(2.2250738585072011e-308)},
        {"f8", F(0.30000000000000004)},
        {"f8", D("9007199254740993")},
        {"f8", T("-0")},
        {"f8", T("Infinity")},
        {"f8", F(-0.0)},
        {"f8", I(std::numeric_limits<qint64>::max())},
        {"txt", T("plain")},
        {"txt", T("tab\there, line\nend\r")},
        {"txt", T("back\\slash\\N")},
        {"txt", T("quote's")},
        {"txt", T(QString::fromUtf8("Ünïcödé 😀"))},
        {"txt", T("")},
        {"txt", I(42)},
        {"txt", D("007")},
        {"txt", D("2.5")},
        {"txt", F(-0.0)},
        {"txt", B(false)},
        {"vc", T("abcdef")},
        {"vc", T("abc     ")},
        {"vc", I(12345)},
        {"vc", I(123456)},
        {"ch", T("a")},
        {"ch", T("abcd")},
        {"ch", T("ab   ")},
        {"b", B(true)},
        {"b", B(false)},
        {"b", T("1")},
        {"b", T("t")},
        {"b", T("false")},
        {"b", T("yes")},
        {"b", I(1)},
        {"d", date(2024, 1, 1, ftDate)},
        {"d", date(2024, 2, 29, ftDate)},
        {"d", T("2023-02-29")},
        {"d", T("1999-12-31")},
        {"d", T("0001-01-01")},
        {"d", T("9999-12-31")},
        {"d", T("0000-01-01")},
        {"d", stamp(2024, 1, 1, 12, 0, 0)},
        {"ts", stamp(2024, 1, 1, 13, 5, 9)},
        {"ts", stamp(1950, 6, 30, 23, 59, 59)},
        {"ts", date(2024, 2, 29, ftDateTime)},
        {"ts", stamp(2024, 1, 1, 13, 5, 9, 500)},
        {"ts", stamp(2024, 1, 1, 23, 59, 59, 999)},
        {"ts", T("2024-01-01 13:05:09.123456")},
        {"ts", T("2024-01-01 24:00:00")},
        {"ts", T("2024-01-01 13:05:60")},
        {"ts", T("9999-12-31 23:59:59")},
        {"ts", T("2024-01-01T13:05:09")},
        {"by", Y(QByteArray("\x00\xff", 2))},
        {"by", Y(QByteArray())},
        {"txt", N()},
        {"dflt", N()},
        {"dflt", T("own")},
    };
    ExpectStoredAsByInserts(columns, names, cases);
}

TEST_F(PgBulkInsert, RowsLeavingOutColumnsWithDefaultsGetTheirDefaults)
{
    // n takes its default from the domain and a from its column, while b has none.
    FDriver->Execute(
        QStringLiteral("create domain note as text default 'aus Domäne'; "
                       "create table t (id serial primary key, a text default 'a', b text, n note)"));
    const QStringList names = {"id", "a", "b", "n"};
    auto writer = FDriver->OpenBulkInsert(QStringLiteral("T"), names);
    ASSERT_NE(writer, nullptr);
    const TRowValue o; // left out
    // Rows 2 and 6 leave out a, b and n, and get 'a', nothing and the domain's text. Row 4 gives
    // explicit nulls and stores empty fields, since a default applies only to a left-out column.
    const std::vector<std::vector<TRowValue>> rows = {
        {I(1), T("x"), T("y"), T("z")}, {I(2), o, o, o},           {I(3), o, T("y"), o},
        {I(4), N(), N(), N()},          {I(5), T("x"), o, T("z")}, {I(6), o, o, o},
    };
    FDriver->StartTransaction();
    for (const auto& row : rows)
        ASSERT_TRUE(writer->Add(row));
    // A taken-back batch would not give back what it drew from the sequence.
    EXPECT_FALSE(writer->Add({o, T("x"), o, o}));
    writer->Write();
    FDriver->Commit();
    QStringList stored;
    for (const auto& row : ReadAll(*FDriver, QStringLiteral("select t::text from t order by id")))
        stored << row.at(0).toString();
    // Record text quotes a field that holds a space, hence "aus Domäne" in quotes; a null field is
    // empty.
    EXPECT_EQ(stored.join(u'\n').toStdString(),
              QStringLiteral("(1,x,y,z)\n(2,a,,\"aus Domäne\")\n(3,a,y,\"aus Domäne\")\n(4,,,)\n(5,x,,z)\n"
                             "(6,a,,\"aus Domäne\")")
                  .toStdString());
}

TEST_F(PgBulkInsert, TablesWhereCopyActsOtherwiseGetNoWriter)
{
    // Each table but plain has something COPY may handle unlike row-by-row INSERTs: a
    // self-reference, a row trigger, a rule, row level security, a view, or a serial column left
    // out.
    FDriver->Execute(QStringLiteral(
        "create table plain (id integer primary key, parent integer); "
        "create table tree (id integer primary key, parent integer references tree (id)); "
        "create table logged (id integer primary key); "
        "create function noop() returns trigger language plpgsql as $$ begin return null; end $$; "
        "create trigger after_row after insert on logged for each row execute function noop(); "
        "create table ruled (id integer primary key); "
        "create rule keep as on insert to ruled do also notify ruled; "
        "create table secured (id integer primary key); alter table secured enable row level security; "
        "create view seen as select * from plain; "
        "create table counted (id integer, n serial)"));
    const QStringList columns = {"id", "parent"};
    // Unquoted names match in any case and may carry a schema, so Plain, public.plain and ID all
    // find plain's table and column.
    EXPECT_NE(FDriver->OpenBulkInsert(QStringLiteral("Plain"), columns), nullptr);
    EXPECT_NE(FDriver->OpenBulkInsert(QStringLiteral("public.plain"), {"ID"}), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("tree"), columns), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("logged"), {"id"}), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("ruled"), {"id"}), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("secured"), {"id"}), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("seen"), columns), nullptr);
    // counted is refused only while its serial n is left out; listing n gives a writer.
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("counted"), {"id"}), nullptr);
    EXPECT_NE(FDriver->OpenBulkInsert(QStringLiteral("counted"), {"id", "n"}), nullptr);
    // An unknown table or column also gives no writer.
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("missing"), columns), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("plain"), {"id", "other"}), nullptr);
    // A quoted name is the column of exactly that spelling.
    EXPECT_NE(FDriver->OpenBulkInsert(QStringLiteral("plain"), {"\"id\""}), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("plain"), {"\"ID\""}), nullptr);
}

TEST_F(PgBulkInsert, AFailedBatchNamesTheRefusedRowWhenTheServerDoes)
{
    // v must be positive and r must name a row of ref, which holds only id 1, so each constraint
    // can be broken on its own.
    FDriver->Execute(QStringLiteral("create table ref (id integer primary key); insert into ref values (1); "
                                    "create table t (id integer primary key, v integer check (v > 0), "
                                    "r integer references ref (id))"));
    auto writer = FDriver->OpenBulkInsert(QStringLiteral("t"), {"id", "v", "r"});
    ASSERT_NE(writer, nullptr);
    // Writes ten rows with ids 1 to 10 in one transaction. The row whose id equals badCheck breaks
    // the check, the one equal to badReference names a missing ref row, and 0 marks neither, since
    // ids start at 1.
    auto write = [&](int badCheck, int badReference) {
        FDriver->StartTransaction();
        for (int id = 1; id <= 10; ++id) {
            EXPECT_TRUE(writer->Add({I(id), I(id == badCheck ? -1 : 1), I(id == badReference ? 2 : 1)}));
        }
        bool failed = false;
        try {
            writer->Write();
        } catch (const EDatabaseError&) {
            failed = true;
        }
        // Rolled back whether or not Write threw, so each call starts with no open transaction.
        FDriver->Rollback();
        EXPECT_TRUE(failed);
        // FailedRow counts from 0 within the batch, so badCheck 6 is the sixth row and gives 5; -1
        // means no row was named.
        return writer->FailedRow();
    };
    EXPECT_EQ(write(6, 0), 5);
    EXPECT_EQ(write(1, 0), 0);
    EXPECT_EQ(write(0, 4), -1) << "a foreign key is checked when the COPY ends";
    // The session stays usable after the failures.
    FDriver->StartTransaction();
    EXPECT_TRUE(writer->Add({I(1), I(1), I(1)}));
    writer->Write();
    FDriver->Commit();
    // Only this last row is stored, since every earlier batch was rolled back.
    EXPECT_EQ(Count(*FDriver, QStringLiteral("t")), 1);
}

class SQLiteBulkInsert : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a new database file in its own temporary folder, created on open through
        // the CreateDatabase option.
        TConnectParams params;
        params.ProviderName = QStringLiteral("SQLite");
        params.Database = FDir.filePath(QStringLiteral("bulk.db"));
        params.SpecificOptions[QStringLiteral("SQLite.CreateDatabase")] = QStringLiteral("True");
        FDriver = CreateSQLiteDriver();
        FDriver->Open(params);
    }

    QStringList Stored(const QString& sql)
    {
        auto cursor = FDriver->OpenCursor(sql);
        std::vector<QVariant> row;
        QStringList stored;
        while (cursor->Fetch(row)) {
            QStringList values;
            for (const QVariant& value : row)
                values << value.toString();
            stored << values.join(u'|');
        }
        return stored;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TDriver> FDriver;
};

TEST_F(SQLiteBulkInsert, RowsLeaveOutColumnsAsTheirStatementsDoAndStayAwayFromSelfReferences)
{
    // tree references itself, so it gets no writer; t covers a column with a default and one
    // without.
    FDriver->Execute(
        QStringLiteral("create table t (id integer primary key, a text default 'a', b integer); "
                       "create table tree (id integer primary key, parent integer references tree (id))"));
    // Foreign keys are enforced from here on, so tree's refusal is checked with the self-reference
    // in force.
    FDriver->Execute(QStringLiteral("pragma foreign_keys = on"));
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("tree"), {"id", "parent"}), nullptr);
    auto writer = FDriver->OpenBulkInsert(QStringLiteral("t"), {"id", "a", "b"});
    ASSERT_NE(writer, nullptr);
    const TRowValue o;
    const std::vector<std::vector<TRowValue>> rows = {
        {I(1), T("x"), I(1)}, {I(2), o, I(2)}, {I(3), o, N()}, {I(4), T("y's"), o}};
    FDriver->StartTransaction();
    for (const auto& row : rows)
        ASSERT_TRUE(writer->Add(row));
    EXPECT_EQ(writer->Count(), 4);
    writer->Write();
    FDriver->Commit();
    EXPECT_EQ(Stored(QStringLiteral("select id, a, coalesce(b, -1) from t order by id")),
              (QStringList{"1|x|1", "2|a|2", "3|a|-1", "4|y's|-1"}));

    // A refused row is named; the rows before it were written and are the caller's to take back.
    FDriver->StartTransaction();
    // Id 5 is new and id 1 already exists, so the primary key refuses the second row, index 1 of
    // this batch; the rollback removes id 5 as well, leaving four rows.
    for (const auto& row : {std::vector<TRowValue>{I(5), T("x"), I(1)}, {I(1), T("again"), I(1)}})
        ASSERT_TRUE(writer->Add(row));
    EXPECT_THROW(writer->Write(), EDatabaseError);
    EXPECT_EQ(writer->FailedRow(), 1);
    FDriver->Rollback();
    EXPECT_EQ(Stored(QStringLiteral("select count(*) from t")), QStringList{"4"});
}

TEST_F(SQLiteBulkInsert, BoundValuesStoreWhatTheirInsertStatementsStore)
{
    // Every affinity, and a column without one, which keeps each value's own class.
    const QString columns = QStringLiteral(
        "id integer primary key, i integer, r real, n numeric, t text, x, dt datetime, d date");
    const QStringList names = {"id", "i", "r", "n", "t", "x", "dt", "d"};
    FDriver->Execute(QStringLiteral("create table by_insert (%1)").arg(columns));
    FDriver->Execute(QStringLiteral("create table by_bulk (%1)").arg(columns));
    const TLiterals literals("SQLite");
    // 41 values, from integer and floating edges through decimal texts, booleans, texts in several
    // scripts and byte strings, to date-times made for three column types.
    const TRowValue values[] = {
        N(),
        I(0),
        I(-7),
        I(std::numeric_limits<qint64>::max()),
        I(std::numeric_limits<qint64>::min()),
        F(0.1),
        F(0.30000000000000004),
        F(-0.0),
        F(3),
        F(-1e15),
        F(1e15 + 1),
        F(9007199254740993.0),
        F(1e300),
        F(5e-324),
        F(2.5),
        D("123.45"),
        D("-0.0"),
        D("-0"),
        D("007"),
        D("0.1"),
        D("12345678901234567890"),
        D("-9223372036854775808"),
        D("1.0000000000000000000001"),
        B(true),
        B(false),
        T("plain"),
        T("quote's"),
        T(QString::fromUtf8("Grüße 😀")),
        // Two, three and four bytes of UTF-8, and the last code point.
        T(QString::fromUtf8("ß € 日本語 \xEF\xBF\xBD \xF4\x8F\xBF\xBF")),
        T("12"),
        T(" 12"),
        T("1.50"),
        T("0x10"),
        T("1e3"),
        TRowValue::OfBytes(QByteArray("M\xFCller"), rvTextBytes),
        Y(QByteArray("\x00\xAB", 2)),
        Y(QByteArray()),
        literals.DateTime(EncodeDate(2021, 1, 1), ftDateTime),
        literals.DateTime(EncodeDate(2021, 1, 1) + EncodeTime(13, 5, 9, 250), ftDateTime),
        literals.DateTime(EncodeDate(2021, 1, 1) + EncodeTime(13, 5, 9, 250), ftDate),
        literals.DateTime(EncodeDate(2021, 1, 1) + EncodeTime(13, 5, 9), ftUnknown),
    };
    // One writer and one transaction around all rows, unlike the per-case transactions of the
    // PostgreSQL check, since every INSERT here must succeed.
    auto writer = FDriver->OpenBulkInsert(QStringLiteral("by_bulk"), names);
    ASSERT_NE(writer, nullptr);
    FDriver->StartTransaction();
    int id = 0;
    int carried = 0;
    for (const TRowValue& value : values) {
        // Each value into every column, one row per column.
        for (int c = 1; c < names.size(); ++c) {
            // id runs over every pair of value and column, 41 values times 7 columns giving 287
            // rows, each keyed the same in both tables.
            ++id;
            FDriver->Execute(QStringLiteral("insert into by_insert (id,%1) values (%2,%3)")
                                 .arg(names[c])
                                 .arg(id)
                                 .arg(literals.Of(value)));
            std::vector<TRowValue> row(static_cast<size_t>(names.size()));
            row[0] = I(id);
            row[static_cast<size_t>(c)] = value;
            if (writer->Add(row)) {
                ++carried;
            } else {
                // A declined row goes by its INSERT after the queued rows are written, as in the
                // PostgreSQL batch.
                writer->Write();
                FDriver->Execute(QStringLiteral("insert into by_bulk (id,%1) values (%2,%3)")
                                     .arg(names[c])
                                     .arg(id)
                                     .arg(literals.Of(value)));
            }
        }
    }
    // A NUL would end the text of the row's statement, and lone surrogates are converted on the
    // statement's own terms: such rows go by their statements, and nothing of them stays queued.
    const int queued = writer->Count();
    for (const QString& text :
         {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("x") + QChar(0xD800),
          QChar(0xDC00) + QStringLiteral("y"), QString(QChar(0xDC00)) + QChar(0xD800)}) {
        // The four texts hold a NUL, a lone high surrogate, a lone low surrogate, and a low before
        // a high; row[1] and row[4] are columns i and t.
        std::vector<TRowValue> row(static_cast<size_t>(names.size()));
        row[0] = I(id + 1);
        row[1] = I(1);
        row[4] = T(text);
        EXPECT_FALSE(writer->Add(row));
    }
    EXPECT_EQ(writer->Count(), queued);
    writer->Write();
    FDriver->Commit();
    // With 287 rows, 287 * 9 / 10 is 258, so at least 259 must go through the writer.
    EXPECT_GT(carried, id * 9 / 10);
    // typeof and quote of each column compare storage class and exact value. For example, the
    // first row, N() in i, has null and NULL in every column.
    QString select = QStringLiteral("select id");
    for (int c = 1; c < names.size(); ++c)
        select += QStringLiteral(", typeof(%1), quote(%1)").arg(names[c]);
    const QStringList expected = Stored(select + QStringLiteral(" from by_insert order by id"));
    const QStringList stored = Stored(select + QStringLiteral(" from by_bulk order by id"));
    // Sizes are asserted first so the loop never reads past either list. Rows are then compared
    // one by one so a failure shows its row.
    ASSERT_EQ(stored.size(), expected.size());
    for (qsizetype k = 0; k < stored.size(); ++k)
        EXPECT_EQ(stored[k].toStdString(), expected[k].toStdString());
}

} // namespace
