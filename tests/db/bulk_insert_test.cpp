// Writers of several rows at a time: the COPY field of every literal form, the same stored values
// and the same refusals as one INSERT per row on PostgreSQL, the tables they stay away from, the
// refused row named in the failure; SQLite's multi-row statements.

#include "db/db_error.h"
#include "db/postgres/pg_bulk.h"
#include "db/sqlite/sqlite_driver.h"
#include "postgres_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Wraps PgLiteralToCopyField: returns the COPY text field for the literal and reports through
// accepted whether COPY can carry it at all. On refusal the returned bytes are not used.
QByteArray CopyField(const QString& literal, TPgNumberUse use, bool* accepted)
{
    QByteArray out;
    *accepted = PgLiteralToCopyField(literal, use, out);
    return out;
}

// TPgNumberUse decides which bare numbers pass. pnNone refuses them and pnInteger takes 007.
// pnCanonicalInteger refuses leading zeros, -0 and exponents. pnAny takes decimals and exponents
// but refuses negative zero. Quoted text drops its quotes and turns '' into '.
TEST(PgCopyField, LiteralFormsBecomeTheFieldTheInputFunctionReadsAlike)
{
    // Backslash, tab, newline and carriage return are escaped because COPY text reads them as
    // escapes and separators. A \N or \. inside a string is escaped so it cannot read as NULL or
    // the end marker. Refused are an unbalanced quote, a NUL character, a lone surrogate, N'', E''
    // and X'' prefixes, .5, 5., 1e, expressions and lowercase null.
    const struct {
        QString Literal;
        TPgNumberUse Use;
        const char* Field; // nullptr: not carried by COPY
    } cases[] = {
        {QStringLiteral("NULL"), pnNone, "\\N"},
        {QStringLiteral("'abc'"), pnNone, "abc"},
        {QStringLiteral("''"), pnNone, ""},
        {QStringLiteral("'O''Brien'''"), pnNone, "O'Brien'"},
        {QStringLiteral("'a\\b'"), pnNone, "a\\\\b"},
        {QStringLiteral("'\\x0a0b'"), pnNone, "\\\\x0a0b"},
        {QStringLiteral("'a\tb\nc\rd'"), pnNone, "a\\tb\\nc\\rd"},
        {QStringLiteral("'\\N'"), pnNone, "\\\\N"},
        {QStringLiteral("'\\.'"), pnNone, "\\\\."},
        {QString::fromUtf8("'Müller € 😀'"), pnNone, "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {QStringLiteral("'a'b'"), pnNone, nullptr},
        {QStringLiteral("'a") + QChar(0) + QStringLiteral("'"), pnNone, nullptr},
        {QStringLiteral("'") + QChar(0xD800) + QStringLiteral("'"), pnNone, nullptr},
        {QStringLiteral("42"), pnInteger, "42"},
        {QStringLiteral("42"), pnAny, "42"},
        {QStringLiteral("42"), pnNone, nullptr},
        {QStringLiteral("-42"), pnCanonicalInteger, "-42"},
        {QStringLiteral("007"), pnInteger, "007"},
        {QStringLiteral("007"), pnCanonicalInteger, nullptr},
        {QStringLiteral("-0"), pnCanonicalInteger, nullptr},
        {QStringLiteral("-0.0e+5"), pnAny, nullptr},
        {QStringLiteral("-0.5"), pnAny, "-0.5"},
        {QStringLiteral("2.5"), pnInteger, nullptr},
        {QStringLiteral("2.5"), pnAny, "2.5"},
        {QStringLiteral("-1.5e-07"), pnAny, "-1.5e-07"},
        {QStringLiteral("1e+300"), pnCanonicalInteger, nullptr},
        {QStringLiteral(".5"), pnAny, nullptr},
        {QStringLiteral("5."), pnAny, nullptr},
        {QStringLiteral("1e"), pnAny, nullptr},
        {QStringLiteral("N'x'"), pnAny, nullptr},
        {QStringLiteral("E'x'"), pnAny, nullptr},
        {QStringLiteral("X'0A'"), pnAny, nullptr},
        {QStringLiteral("(CAST(3 AS REAL)/4)"), pnAny, nullptr},
        {QStringLiteral("null"), pnAny, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Literal.toStdString());
        bool accepted = false;
        QByteArray field = CopyField(c.Literal, c.Use, &accepted);
        // accepted must match whether the table expects a field; the bytes are compared only when
        // one is expected.
        EXPECT_EQ(accepted, c.Field != nullptr);
        if (accepted && c.Field) {
            EXPECT_EQ(field, QByteArray(c.Field));
        }
    }
}

// PgLiteralToBinaryField must refuse what a kind cannot hold exactly: 2.5 as int4 or text, -0 as
// float8, an exponent as numeric and 24:00:00 as timestamp. A quoted '7' still becomes an int4,
// and a bare -42 becomes text.
TEST(PgCopyField, BinaryFieldsOfTheUsualLiteralsHaveTheServersLayout)
{
    const struct {
        QString Literal;
        TPgBinaryKind Kind;
        const char* Hex; // length and bytes; nullptr: left to the text form
    } cases[] = {
        {QStringLiteral("NULL"), pbInt4, "ffffffff"},
        {QStringLiteral("-2"), pbInt2, "00000002fffe"},
        {QStringLiteral("'7'"), pbInt4, "0000000400000007"},
        {QStringLiteral("-9223372036854775808"), pbInt8, "000000088000000000000000"},
        {QStringLiteral("2.5"), pbInt4, nullptr},
        {QStringLiteral("1.5"), pbFloat8, "000000083ff8000000000000"},
        {QStringLiteral("-2"), pbFloat4, "00000004c0000000"},
        {QStringLiteral("-0"), pbFloat8, nullptr},
        {QStringLiteral("-12345.678"), pbNumeric,
         "0000000e000300014000000300010929"
         "1a7c"},
        {QStringLiteral("0.0500"), pbNumeric, "0000000a0001ffff0000000401f4"},
        {QStringLiteral("'-0.00'"), pbNumeric,
         "00000008000000000000"
         "0002"},
        {QStringLiteral("1e+3"), pbNumeric, nullptr},
        {QStringLiteral("'1'"), pbBool, "0000000101"},
        {QStringLiteral("'0'"), pbBool, "0000000100"},
        {QStringLiteral("'2000-01-02'"), pbDate, "0000000400000001"},
        {QStringLiteral("'1999-12-31'"), pbDate, "00000004ffffffff"},
        {QStringLiteral("'2000-01-01 00:00:01.5'"), pbTimestamp, "00000008000000000016e360"},
        {QStringLiteral("'2000-01-01 24:00:00'"), pbTimestamp, nullptr},
        {QString::fromUtf8("'a''ü\\'"), pbText, "0000000561 27c3bc5c"},
        {QStringLiteral("-42"), pbText, "000000032d3432"},
        {QStringLiteral("2.5"), pbText, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Literal.toStdString());
        QByteArray out;
        const bool accepted = PgLiteralToBinaryField(c.Literal, c.Kind, out);
        EXPECT_EQ(accepted, c.Hex != nullptr);
        if (accepted && c.Hex) {
            // Spaces in the expected hex only group it for reading and are removed before
            // comparing.
            EXPECT_EQ(out.toHex().toStdString(), QByteArray(c.Hex).replace(' ', "").toStdString());
        }
    }
}

// Runs on the PostgreSQL fixture and its driver FDriver; the helper compares what the writer
// stores with what plain INSERT statements store.
class PgBulkInsert : public TPostgresTest {
protected:
    /// The rows as text, one per line, in key order.
    static std::string TableText(TDriver& driver, const QString& table)
    {
        // Casting each row to text renders every column as the server prints it, so two tables
        // match only if every stored value does.
        QStringList rows;
        for (const auto& row :
             ReadAll(driver, QStringLiteral("select t::text from %1 t order by id").arg(table)))
            rows << row.at(0).toString();
        return rows.join(u'\n').toStdString();
    }
    using TCases = QList<QPair<QString, QString>>;

    /// Writes one row per case, a column and its literal, by INSERT into by_insert and through the
    /// writer into by_copy (a row it cannot carry goes by its statement, as in the transfer), then
    /// the rows that went in as one batch into by_batch; all three tables must hold the same.
    void ExpectStoredAsByInserts(const QString& columns, const QStringList& names, const TCases& cases)
    {
        // Three tables with the same columns, one for each way of writing.
        FDriver->Execute(QStringLiteral("create table by_insert (%1); create table by_copy (%1); "
                                        "create table by_batch (%1)")
                             .arg(columns));
        std::vector<std::vector<QString>> rows;
        // A null QString becomes a null view, which leaves the column out so its default applies,
        // unlike the literal NULL.
        auto add = [&](TBulkInsert& writer, const std::vector<QString>& texts) {
            std::vector<QStringView> values;
            for (const QString& text : texts)
                values.push_back(text.isNull() ? QStringView() : QStringView(text));
            return writer.Add(values);
        };
        auto writer = FDriver->OpenBulkInsert(QStringLiteral("by_copy"), names);
        ASSERT_NE(writer, nullptr);
        int carried = 0;
        for (int k = 0; k < cases.size(); ++k) {
            const QString id = QString::number(k + 1);
            const QString& column = cases[k].first;
            const QString& literal = cases[k].second;
            // .arg with three strings fills %1 to %3 and leaves %4 for the table name, which is
            // filled at each use below.
            const QString insert =
                QStringLiteral("insert into %4 (id,%1) values (%2,%3)").arg(column, id, literal);
            // Every column except id and the one under test stays null and so is left out.
            std::vector<QString> texts(names.size());
            texts[0] = id;
            texts[names.indexOf(column)] = literal;
            // Some literals are expected to make the INSERT fail; only accepted rows are kept for
            // the batch.
            try {
                FDriver->Execute(insert.arg(QStringLiteral("by_insert")));
                rows.push_back(texts);
            } catch (const EDatabaseError&) {
            }
            // Each row has its own transaction, so a refused row rolls back alone; Clear drops it
            // from the writer so the next Write does not send it again.
            FDriver->StartTransaction();
            try {
                // Add returns false for a literal the writer cannot carry, and that row goes by
                // its INSERT instead.
                if (add(*writer, texts)) {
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
        // The writer must carry more than three quarters of the rows, so the test cannot pass on
        // the fallback alone; with 40 cases, 40*3/4 is 30 and at least 31 are needed.
        EXPECT_GT(carried, cases.size() * 3 / 4);
        const std::string expected = TableText(*FDriver, QStringLiteral("by_insert"));
        // Fewer stored rows than cases proves that some literals failed by INSERT, so refusals
        // were compared too.
        EXPECT_LT(std::count(expected.begin(), expected.end(), '\n') + 1, cases.size())
            << "some literals must fail";
        // The writer's path must store exactly what INSERT stored and refuse the same rows.
        EXPECT_EQ(TableText(*FDriver, QStringLiteral("by_copy")), expected);

        // The good rows in one batch, where rows in different forms follow each other.
        auto batch = FDriver->OpenBulkInsert(QStringLiteral("by_batch"), names);
        ASSERT_NE(batch, nullptr);
        FDriver->StartTransaction();
        // Only rows that INSERT accepted go in, all in one transaction, so rows with different
        // columns follow each other in one batch.
        for (const auto& texts : rows) {
            if (!add(*batch, texts)) {
                QStringList listed;
                QStringList literals;
                // A row the writer refuses goes by INSERT, naming only its non-null columns.
                for (size_t c = 0; c < texts.size(); ++c) {
                    if (!texts[c].isNull()) {
                        listed << names[static_cast<int>(c)];
                        literals << texts[c];
                    }
                }
                // Rows gathered so far are sent first, so they reach the table before the row this
                // statement inserts.
                batch->Write();
                FDriver->Execute(QStringLiteral("insert into by_batch (%1) values (%2)")
                                     .arg(listed.join(u','), literals.join(u',')));
            }
        }
        // Sends whatever is still pending before the commit.
        batch->Write();
        FDriver->Commit();
        EXPECT_EQ(TableText(*FDriver, QStringLiteral("by_batch")), expected);
    }
};

// Cases probe range overflow, quoted numbers, fractions for integers, precision in real, negative
// zero, strings full of escape characters, varchar length, boolean spellings, an impossible date
// and malformed bytea and json; each must end as its INSERT does.
TEST_F(PgBulkInsert, RowsStoreWhatTheirInsertStatementsStore)
{
    // Time, bytea and json have no binary form here: the table goes as text.
    const QString columns = QStringLiteral(
        "id integer primary key, i2 smallint, i4 integer, i8 bigint, num numeric(18,6), f4 real, f8 double "
        "precision, txt text, vc varchar(5), ch char(3), b boolean, d date, ts timestamp, tm time, by bytea, "
        "js json, dflt text default 'vorgabe'");
    const QStringList names = {"id", "i2", "i4", "i8", "num", "f4", "f8", "txt", "vc",
                               "ch", "b",  "d",  "ts", "tm",  "by", "js", "dflt"};
    // One column and literal per row, in the forms the statement builder writes; some fail.
    const TCases cases = {
        {"i2", "1"},
        {"i2", "-32768"},
        {"i2", "40000"},
        {"i2", "'12'"},
        {"i2", "2.5"},
        {"i4", "2147483647"},
        {"i4", "-2147483648"},
        {"i4", "2147483648"},
        {"i4", "007"},
        {"i8", "9223372036854775807"},
        {"i8", "-9223372036854775808"},
        {"num", "123.4567891"},
        {"num", "1e+3"},
        {"num", "-0"},
        {"num", "99999999999999999999"},
        {"f4", "16777217"},
        {"f4", "0.1"},
        {"f4", "1e+39"},
        {"f8", "1e+300"},
        {"f8", "5e-324"},
        {"f8", "-0"},
        {"f8", "0.30000000000000004"},
        {"f8", "-0.0"},
        {"f4", "-0"},
        {"f8", "9007199254740993"},
        {"txt", "'plain'"},
        {"txt", "'tab\there'"},
        {"txt", "'back\\slash\\N'"},
        {"txt", "'quote''s'"},
        {"txt", "'\\x41'"},
        {"txt", QString::fromUtf8("'Ünïcödé 😀'")},
        {"txt", "''"},
        {"txt", "42"},
        {"txt", "-7"},
        {"txt", "007"},
        {"txt", "1e+3"},
        {"txt", "'line\r\nend'"},
        {"vc", "'abcdef'"},
        {"vc", "'abc     '"},
        {"vc", "123456"},
        {"vc", "12345"},
        {"ch", "'a'"},
        {"ch", "7"},
        {"b", "'1'"},
        {"b", "'0'"},
        {"b", "'t'"},
        {"b", "1"},
        {"d", "'2024-01-01'"},
        {"d", "'2024-02-30'"},
        {"ts", "'2024-01-01 13:05:09'"},
        {"tm", "'13:05:09'"},
        {"by", "'\\x0a0b'"},
        {"by", "'\\x'"},
        {"by", "'abc'"},
        {"js", "'{\"a\": 1}'"},
        {"js", "5"},
        {"txt", "NULL"},
        {"dflt", "NULL"},
        {"dflt", "'own'"},
    };
    ExpectStoredAsByInserts(columns, names, cases);
}

// Without time, bytea and json, every column has a binary form. The cases add edges of those
// forms: spaces and signs inside quoted integers, numeric zeros, scales and NaN, float overflow
// and underflow, Infinity, leap days, year 0, 24:00:00, second 60, seven fractional digits and a T
// separator.
TEST_F(PgBulkInsert, BinaryRowsStoreWhatTheirInsertStatementsStore)
{
    const QString columns = QStringLiteral(
        "id integer primary key, i2 smallint, i4 integer, i8 bigint, num numeric(18,6), n numeric, f4 real, "
        "f8 double precision, txt text, vc varchar(5), ch char(3), b boolean, d date, ts timestamp, "
        "dflt text default 'vorgabe'");
    const QStringList names = {"id",  "i2", "i4", "i8", "num", "n",  "f4",  "f8",
                               "txt", "vc", "ch", "b",  "d",   "ts", "dflt"};
    const TCases cases = {
        {"i2", "1"},
        {"i2", "-32768"},
        {"i2", "40000"},
        {"i2", "'12'"},
        {"i2", "' 12'"},
        {"i2", "'+5'"},
        {"i2", "2.5"},
        {"i4", "2147483647"},
        {"i4", "2147483648"},
        {"i4", "007"},
        {"i4", "'-0'"},
        {"i4", "1e+3"},
        {"i8", "-9223372036854775808"},
        {"i8", "9223372036854775808"},
        {"num", "123.4567891"},
        {"num", "0"},
        {"num", "0.5"},
        {"num", "'1.50'"},
        {"num", "'-0.000'"},
        {"num", "12345678.000001"},
        {"num", "-99.99"},
        {"num", "0.0000005"},
        {"num", "-0.0000005"},
        {"num", "1e+3"},
        {"num", "'1e3'"},
        {"num", "'NaN'"},
        {"num", "99999999999999999999"},
        {"n", "1.50"},
        {"n", "-12345678901234567890.0123456789"},
        {"n", "0.000100"},
        {"n", "10000"},
        {"n", "'100000000'"},
        {"n", "00012.3400"},
        {"f4", "16777217"},
        {"f4", "0.1"},
        {"f4", "'-0'"},
        {"f4", "1e+39"},
        {"f4", "1e-46"},
        {"f8", "1e+300"},
        {"f8", "5e-324"},
        {"f8", "2.2250738585072011e-308"},
        {"f8", "0.30000000000000004"},
        {"f8", "9007199254740993"},
        {"f8", "'-0'"},
        {"f8", "'Infinity'"},
        {"f8", "1e-400"},
        {"txt", "'plain'"},
        {"txt", "'tab\there, line\nend\r'"},
        {"txt", "'back\\slash\\N'"},
        {"txt", "'quote''s'"},
        {"txt", QString::fromUtf8("'Ünïcödé 😀'")},
        {"txt", "''"},
        {"txt", "42"},
        {"txt", "007"},
        {"txt", "2.5"},
        {"vc", "'abcdef'"},
        {"vc", "'abc     '"},
        {"vc", "12345"},
        {"vc", "123456"},
        {"ch", "'a'"},
        {"ch", "'abcd'"},
        {"ch", "'ab   '"},
        {"b", "'1'"},
        {"b", "'0'"},
        {"b", "'t'"},
        {"b", "'false'"},
        {"b", "'yes'"},
        {"b", "1"},
        {"d", "'2024-01-01'"},
        {"d", "'2024-02-29'"},
        {"d", "'2023-02-29'"},
        {"d", "'1999-12-31'"},
        {"d", "'0001-01-01'"},
        {"d", "'9999-12-31'"},
        {"d", "'0000-01-01'"},
        {"d", "'2024-01-01 12:00:00'"},
        {"ts", "'2024-01-01 13:05:09'"},
        {"ts", "'1950-06-30 23:59:59'"},
        {"ts", "'2024-02-29'"},
        {"ts", "'2024-01-01 13:05:09.5'"},
        {"ts", "'2024-01-01 13:05:09.123456'"},
        {"ts", "'2024-01-01 13:05:09.1234567'"},
        {"ts", "'2024-01-01 24:00:00'"},
        {"ts", "'2024-01-01 13:05:60'"},
        {"ts", "'0001-01-01 00:00:00'"},
        {"ts", "'9999-12-31 23:59:59'"},
        {"ts", "'2024-01-01T13:05:09'"},
        {"txt", "NULL"},
        {"dflt", "NULL"},
        {"dflt", "'own'"},
    };
    ExpectStoredAsByInserts(columns, names, cases);
}

TEST_F(PgBulkInsert, RowsLeavingOutColumnsWithDefaultsGetTheirDefaults)
{
    // The domain carries a default of its own, so column n shows whether a left-out column also
    // gets a domain's default.
    FDriver->Execute(
        QStringLiteral("create domain note as text default 'aus Domäne'; "
                       "create table t (id serial primary key, a text default 'a', b text, n note)"));
    const QStringList names = {"id", "a", "b", "n"};
    // "T" must find table t.
    auto writer = FDriver->OpenBulkInsert(QStringLiteral("T"), names);
    ASSERT_NE(writer, nullptr);
    // Null entries leave a column out; "NULL" stores a null.
    const QList<QStringList> rows = {
        {"1", "'x'", "'y'", "'z'"},    {"2", {}, {}, {}},       {"3", {}, "'y'", {}},
        {"4", "NULL", "NULL", "NULL"}, {"5", "'x'", {}, "'z'"}, {"6", {}, {}, {}},
    };
    auto add = [&](const QStringList& row) {
        std::vector<QStringView> values;
        for (const QString& value : row)
            values.push_back(value.isNull() ? QStringView() : QStringView(value));
        return writer->Add(values);
    };
    FDriver->StartTransaction();
    for (const QStringList& row : rows)
        ASSERT_TRUE(add(row));
    // A taken-back batch would not give back what it drew from the sequence.
    EXPECT_FALSE(add({{}, "'x'", {}, {}}));
    // The refused row is not pending, so only the six accepted rows are written.
    writer->Write();
    FDriver->Commit();
    QStringList stored;
    for (const auto& row : ReadAll(*FDriver, QStringLiteral("select t::text from t order by id")))
        stored << row.at(0).toString();
    // Left-out a gets 'a', left-out n gets the domain's default, and left-out b stays null; the
    // explicit NULLs of row 4 stay null.
    EXPECT_EQ(stored.join(u'\n').toStdString(),
              QStringLiteral("(1,x,y,z)\n(2,a,,\"aus Domäne\")\n(3,a,y,\"aus Domäne\")\n(4,,,)\n(5,x,,z)\n"
                             "(6,a,,\"aus Domäne\")")
                  .toStdString());
}

// Each table here has something that makes COPY act differently from one INSERT per row: a self
// reference, an after-row trigger, a rule, row level security or being a view. None of these gets
// a writer.
TEST_F(PgBulkInsert, TablesWhereCopyActsOtherwiseGetNoWriter)
{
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
    // Table names match regardless of case and with a schema prefix, and column names match
    // regardless of case.
    EXPECT_NE(FDriver->OpenBulkInsert(QStringLiteral("Plain"), columns), nullptr);
    EXPECT_NE(FDriver->OpenBulkInsert(QStringLiteral("public.plain"), {"ID"}), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("tree"), columns), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("logged"), {"id"}), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("ruled"), {"id"}), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("secured"), {"id"}), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("seen"), columns), nullptr);
    // counted gets no writer when its serial column n is left out, but naming n as well gives one.
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("counted"), {"id"}), nullptr);
    EXPECT_NE(FDriver->OpenBulkInsert(QStringLiteral("counted"), {"id", "n"}), nullptr);
    // A missing table, an unknown column and a quoted column name also get no writer.
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("missing"), columns), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("plain"), {"id", "other"}), nullptr);
    EXPECT_EQ(FDriver->OpenBulkInsert(QStringLiteral("plain"), {"\"id\""}), nullptr);
}

// FailedRow is the zero-based index of the refused row, or -1 when the server names none.
TEST_F(PgBulkInsert, AFailedBatchNamesTheRefusedRowWhenTheServerDoes)
{
    FDriver->Execute(QStringLiteral("create table ref (id integer primary key); insert into ref values (1); "
                                    "create table t (id integer primary key, v integer check (v > 0), "
                                    "r integer references ref (id))"));
    auto writer = FDriver->OpenBulkInsert(QStringLiteral("t"), {"id", "v", "r"});
    ASSERT_NE(writer, nullptr);
    // Writes ids 1 to 10 with one bad row, expects Write to throw, and always rolls back.
    auto write = [&](int badCheck, int badReference) {
        FDriver->StartTransaction();
        for (int id = 1; id <= 10; ++id) {
            QString texts[] = {QString::number(id),
                               id == badCheck ? QStringLiteral("-1") : QStringLiteral("1"),
                               id == badReference ? QStringLiteral("2") : QStringLiteral("1")};
            EXPECT_TRUE(writer->Add({texts[0], texts[1], texts[2]}));
        }
        bool failed = false;
        try {
            writer->Write();
        } catch (const EDatabaseError&) {
            failed = true;
        }
        FDriver->Rollback();
        EXPECT_TRUE(failed);
        return writer->FailedRow();
    };
    // A failed check at id 6 is row 5; at id 1 it is row 0.
    EXPECT_EQ(write(6, 0), 5);
    EXPECT_EQ(write(1, 0), 0);
    EXPECT_EQ(write(0, 4), -1) << "a foreign key is checked when the COPY ends";
    // The session stays usable after the failures.
    FDriver->StartTransaction();
    // The same writer must still add and write a row after three failures.
    EXPECT_TRUE(writer->Add({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")}));
    writer->Write();
    FDriver->Commit();
    EXPECT_EQ(Count(*FDriver, QStringLiteral("t")), 1);
}

// A self-referencing table gets no writer; rows that leave out different columns go into separate
// multi-row statements.
TEST(SQLiteBulkInsert, MultiRowStatementsGroupRowsByTheirColumnsAndStayAwayFromSelfReferences)
{
    QTemporaryDir dir;
    TConnectParams params;
    params.ProviderName = QStringLiteral("SQLite");
    params.Database = dir.filePath(QStringLiteral("bulk.db"));
    // Lets Open create the database file.
    params.SpecificOptions[QStringLiteral("SQLite.CreateDatabase")] = QStringLiteral("True");
    auto driver = CreateSQLiteDriver();
    driver->Open(params);
    driver->Execute(
        QStringLiteral("create table t (id integer primary key, a text default 'a', b integer); "
                       "create table tree (id integer primary key, parent integer references tree (id))"));
    EXPECT_EQ(driver->OpenBulkInsert(QStringLiteral("tree"), {"id", "parent"}), nullptr);
    auto writer = driver->OpenBulkInsert(QStringLiteral("t"), {"id", "a", "b"});
    ASSERT_NE(writer, nullptr);
    const QList<QStringList> rows = {
        {"1", "'x'", "1"}, {"2", {}, "2"}, {"3", {}, "NULL"}, {"4", "'y''s'", {}}};
    driver->StartTransaction();
    for (const QStringList& row : rows) {
        std::vector<QStringView> values;
        for (const QString& value : row)
            values.push_back(value.isNull() ? QStringView() : QStringView(value));
        ASSERT_TRUE(writer->Add(values));
    }
    // Count holds the four rows before Write sends them.
    EXPECT_EQ(writer->Count(), 4);
    writer->Write();
    driver->Commit();
    // coalesce shows a null b as -1.
    auto cursor = driver->OpenCursor(QStringLiteral("select id, a, coalesce(b, -1) from t order by id"));
    std::vector<QVariant> row;
    QStringList stored;
    while (cursor->Fetch(row))
        stored << QStringLiteral("%1|%2|%3").arg(row[0].toString(), row[1].toString(), row[2].toString());
    // Rows 2 and 3 get a's default 'a'. An explicit NULL and a left-out b with no default are both
    // null, and 'y''s' is stored as y's.
    EXPECT_EQ(stored, (QStringList{"1|x|1", "2|a|2", "3|a|-1", "4|y's|-1"}));
}

} // namespace
