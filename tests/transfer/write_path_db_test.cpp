// The write path against real databases: every SQLite file and, when the test server runs, a
// PostgreSQL database of its own.
#include "db/query.h"
#include "support/test_database.h"
#include "support/test_env.h"
#include "transfer/db_utils.h"
#include "transfer/sql_dialect.h"
#include "transfer/sql_upd_ins.h"
#include "transfer/transaction_handler.h"

#include <QUuid>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace {

// Each test gets a fresh database of the parameter's system and one connection to it. When that
// system is unavailable, the test is skipped with the reason.
class WritePath : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (QString missing = UnavailableReason(GetParam()); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        FDatabase = std::make_unique<TE2EDatabase>(GetParam());
        FCon = FDatabase->Connect();
    }

    void TearDown() override
    {
        // Released in reverse order of creation, the connection before the database it came from.
        FCon.reset();
        FDatabase.reset();
    }

    bool IsPostgres() const { return GetParam() == esPostgreSQL; }

    // Reads the count through the alias n. The table name is pasted in as given, without quotes.
    qint64 Count(TConnection& connection, const QString& table)
    {
        TQuery query(connection);
        query.SetSQL(QStringLiteral("select count(*) as n from ") + table);
        query.Open();
        return query.FieldByName(QStringLiteral("n")).AsLargeInt();
    }

    std::unique_ptr<TE2EDatabase> FDatabase;
    std::unique_ptr<TConnection> FCon;
};

// Builds a standalone field of the given name and type and loads the value into it. The written
// value and the expected value are both built this way.
TField MakeField(const QString& name, TFieldType type, const QVariant& value)
{
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    TField field(def);
    field.LoadValue(value);
    return field;
}

// One round-trip column: its column type for each system, picked by Types[GetParam()], the field
// type written, and the value. An invalid QVariant marks a NULL column.
struct TRoundTripColumn {
    const char* Name;
    const char* Types[3]; // by TE2ESystem
    TFieldType Type;
    QVariant Value;
};

QString NormalisedGuid(const QString& text)
{
    // Adds braces and upper case on both sides, so a uuid read back in lower case without braces
    // still compares equal.
    return QUuid::fromString(text).toString(QUuid::WithBraces).toUpper();
}

// Equal decimal numbers, whatever trailing zeros either text has.
QString NormalisedDecimal(QString text)
{
    // Only text with a point loses trailing zeros: '1.2500' becomes '1.25' and '3.000' becomes
    // '3', while '100' stays as it is.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

void ExpectSameValue(const TRoundTripColumn& column, const TField& read)
{
    SCOPED_TRACE(column.Name);
    // An invalid value marks a NULL column, so only NULL may come back.
    if (!column.Value.isValid()) {
        EXPECT_TRUE(read.IsNull());
        return;
    }
    // ASSERT leaves only this function, so the caller goes on with the next column.
    ASSERT_FALSE(read.IsNull());
    // The expected value also goes through a field, so both sides are converted alike before
    // comparing.
    const TField source = MakeField(column.Name, column.Type, column.Value);
    switch (column.Type) {
    case ftLargeint:
    case ftInteger:
    case ftSmallint:
        EXPECT_EQ(read.AsLargeInt(), source.AsLargeInt());
        break;
    case ftFloat:
        EXPECT_EQ(read.AsFloat(), source.AsFloat());
        break;
    case ftFMTBcd:
        // Decimals are compared as normalised text, so no float conversion can round them.
        EXPECT_EQ(NormalisedDecimal(read.AsVariant().toString()),
                  NormalisedDecimal(source.AsVariant().toString()));
        break;
    case ftBoolean:
        EXPECT_EQ(read.AsBoolean(), source.AsBoolean());
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        EXPECT_EQ(read.AsDateTime(), source.AsDateTime());
        break;
    case ftGuid:
        // A GUID may come back in another textual form, so both sides are normalised.
        EXPECT_EQ(NormalisedGuid(read.AsString()), NormalisedGuid(source.AsString()));
        break;
    case ftBlob:
        EXPECT_EQ(read.AsBytes(), source.AsBytes());
        break;
    default:
        EXPECT_EQ(read.AsString(), source.AsString());
        break;
    }
}

} // namespace

// Every literal the builder writes is accepted by the target and reads back as the source value.
TEST_P(WritePath, LiteralsReadBackAsTheSourceValues)
{
    const QVariant null;
    // Single quotes, backslashes, non-ASCII letters, a character outside the Basic Multilingual
    // Plane and double quotes, to exercise how the literals are escaped.
    const QString text = QStringLiteral("O'Brien's \\ C:\\tmp\\ '' \\' Grüße ÄÖÜß € \U0001F600 \"x\"");
    // SQLite keeps no exact decimal beyond 15 digits in a numeric column.
    const QString exact = GetParam() != esSQLite
                              ? QStringLiteral("-123456789012345678901234567890.1234567891")
                              : QStringLiteral("-12345.6789012345");
    // Extremes per type: both ends of 32- and 64-bit integers, the smallest subnormal and the
    // largest double, sums needing 17 digits, the dates 1900-01-01 and today plus 3650 days, and
    // bytes that hold NUL, a quote and a backslash.
    const std::vector<TRoundTripColumn> columns = {
        {"t_text", {"TEXT", "text", "LONGTEXT"}, ftWideMemo, text},
        {"t_varchar",
         {"VARCHAR(80)", "varchar(80)", "VARCHAR(80)"},
         ftWideString,
         QStringLiteral("it's \\'quoted\\'")},
        {"t_textnull", {"VARCHAR(10)", "varchar(10)", "VARCHAR(10)"}, ftString, null},
        {"t_i32max", {"INTEGER", "integer", "INT"}, ftInteger, qlonglong(std::numeric_limits<qint32>::max())},
        {"t_i32min", {"INTEGER", "integer", "INT"}, ftInteger, qlonglong(std::numeric_limits<qint32>::min())},
        {"t_i64max", {"BIGINT", "bigint", "BIGINT"}, ftLargeint, std::numeric_limits<qlonglong>::max()},
        {"t_i64min", {"BIGINT", "bigint", "BIGINT"}, ftLargeint, std::numeric_limits<qlonglong>::min()},
        {"t_small", {"SMALLINT", "smallint", "SMALLINT"}, ftSmallint, qlonglong(-32768)},
        {"t_zero", {"INTEGER", "integer", "INT"}, ftInteger, qlonglong(0)},
        {"t_intnull", {"INTEGER", "integer", "INT"}, ftInteger, null},
        {"t_dbl17", {"DOUBLE", "double precision", "DOUBLE"}, ftFloat, 0.1 + 0.2},
        {"t_third", {"DOUBLE", "double precision", "DOUBLE"}, ftFloat, 1.0 / 3.0},
        {"t_dblmax", {"DOUBLE", "double precision", "DOUBLE"}, ftFloat, DBL_MAX},
        {"t_dbltiny", {"DOUBLE", "double precision", "DOUBLE"}, ftFloat, -1.2345678901234567e-300},
        {"t_dblhard", {"DOUBLE", "double precision", "DOUBLE"}, ftFloat, 4.65774905344464e-07},
        {"t_subnormal", {"DOUBLE", "double precision", "DOUBLE"}, ftFloat, 5e-324},
        {"t_exact", {"NUMERIC", "numeric", "DECIMAL(40,10)"}, ftFMTBcd, exact},
        {"t_true", {"BOOLEAN", "boolean", "BOOLEAN"}, ftBoolean, true},
        {"t_false", {"BOOLEAN", "boolean", "BOOLEAN"}, ftBoolean, false},
        {"t_boolnull", {"BOOLEAN", "boolean", "BOOLEAN"}, ftBoolean, null},
        {"t_datelow", {"DATE", "date", "DATE"}, ftDate, EncodeDate(1900, 1, 1)},
        {"t_datehigh", {"DATE", "date", "DATE"}, ftDate, Today() + 3650},
        {"t_time", {"TIME", "time", "TIME"}, ftTime, EncodeTime(13, 5, 9)},
        {"t_timelate", {"TIME", "time", "TIME"}, ftTime, EncodeTime(23, 59, 59)},
        {"t_stamp",
         {"DATETIME", "timestamp", "DATETIME"},
         ftDateTime,
         EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59)},
        {"t_guid",
         {"GUID", "uuid", "CHAR(38)"},
         ftGuid,
         QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
        {"t_bin", {"BLOB", "bytea", "LONGBLOB"}, ftBlob, QByteArray("\x00\x01\x00\xFF'\\x", 7)},
        {"t_binnull", {"BLOB", "bytea", "LONGBLOB"}, ftBlob, null},
    };

    QString ddl = QStringLiteral("create table rt (");
    for (size_t i = 0; i < columns.size(); ++i) {
        // Types[GetParam()] picks this system's column type.
        ddl += (i ? QStringLiteral(", ") : QString()) + QLatin1String(columns[i].Name) + u' ' +
               QLatin1String(columns[i].Types[GetParam()]);
    }
    FCon->ExecSQL(ddl + u')');

    // Every column is added before a single Execute, so the whole row goes in as one statement.
    TSQLUpdIns builder;
    builder.SetConnection(*FCon);
    builder.SetTableName(QStringLiteral("rt"));
    TTransactionHandler handler;
    handler.SetConnection(*FCon);
    // An inactive handler does not commit the statement on its own, as the inactive-handler test
    // below shows.
    handler.SetActive(false);
    for (const TRoundTripColumn& column : columns)
        builder.AddInsField(MakeField(column.Name, column.Type, column.Value));
    // On failure the builder's message is printed.
    ASSERT_TRUE(builder.Execute(handler)) << builder.ErrorMessage().toStdString();

    TQuery query(*FCon);
    query.SetSQL(QStringLiteral("select * from rt"));
    query.Open();
    // The inserted row must be there to be read back.
    ASSERT_FALSE(query.Eof());
    for (const TRoundTripColumn& column : columns)
        ExpectSameValue(column, query.FieldByName(column.Name));
}

// Bit patterns from the whole range of doubles, each written as a literal and read back.
TEST_P(WritePath, EveryFiniteDoubleReadsBackExactly)
{
    // SQLite and MySQL take DOUBLE; PostgreSQL needs double precision.
    FCon->ExecSQL(IsPostgres() ? QStringLiteral("create table f (id integer, v double precision)")
                               : QStringLiteral("create table f (id integer, v DOUBLE)"));
    TSQLUpdIns builder;
    builder.SetConnection(*FCon);
    builder.SetTableName(QStringLiteral("f"));
    TTransactionHandler handler;
    handler.SetConnection(*FCon);
    handler.SetActive(false);

    // A fixed seed gives the same 2000 values on every run, so a failure can be repeated.
    std::mt19937_64 random(20240101);
    std::vector<double> values;
    while (values.size() < 2000) {
        // Random 64 bits read as a double reach every exponent, subnormals included. NaN and
        // infinities are dropped by the isfinite check.
        quint64 bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value))
            values.push_back(value);
    }
    // One outer transaction around all the inserts. The inactive handler leaves it open until this
    // commit.
    FCon->StartTransaction();
    for (size_t i = 0; i < values.size(); ++i) {
        builder.AddInsField(MakeField("id", ftInteger, qlonglong(i)));
        builder.AddInsField(MakeField("v", ftFloat, values[i]));
        ASSERT_TRUE(builder.Execute(handler)) << builder.ErrorMessage().toStdString();
    }
    FCon->Commit();

    TQuery query(*FCon);
    query.SetSQL(QStringLiteral("select id, v from f order by id"));
    query.Open();
    int mismatches = 0;
    for (; !query.Eof(); query.Next()) {
        // The id is the index of the value written in that row.
        double expected = values[static_cast<size_t>(query.FieldByName("id").AsLargeInt())];
        double read = query.FieldByName("v").AsFloat();
        // Every mismatch is counted, but only the first three are reported, each with both values
        // written by FloatLiteral.
        if (read != expected && ++mismatches <= 3)
            ADD_FAILURE() << FloatLiteral(expected).toStdString() << " read back as "
                          << FloatLiteral(read).toStdString();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(WritePath, FailingStatementEmptiesTheListsAndKeepsTheMessage)
{
    FCon->ExecSQL(QStringLiteral("create table t (id integer primary key, name varchar(20))"));
    TSQLUpdIns builder;
    builder.SetConnection(*FCon);
    builder.SetTableName(QStringLiteral("t"));
    TTransactionHandler handler;
    handler.SetConnection(*FCon);
    handler.SetActive(false);

    builder.AddInsField(MakeField("id", ftInteger, qlonglong(1)));
    builder.AddInsField(MakeField("name", ftString, QStringLiteral("a")));
    // The first row, with id 1, is stored.
    ASSERT_TRUE(builder.Execute(handler));

    // The same id again breaks the primary key.
    builder.AddInsField(MakeField("id", ftInteger, qlonglong(1)));
    EXPECT_FALSE(builder.Execute(handler));
    EXPECT_FALSE(builder.ErrorMessage().isEmpty());
    // The builder's message is the handler's message.
    EXPECT_EQ(builder.ErrorMessage(), handler.MessageText());
    // A failed Execute leaves no fields or values behind for the next row but keeps the table
    // name.
    EXPECT_TRUE(builder.FieldList().isEmpty());
    EXPECT_TRUE(builder.ValueList().isEmpty());
    EXPECT_EQ(builder.TableName(), "t");

    // The next row starts clean and succeeds; its success clears the builder's message.
    builder.AddInsField(MakeField("id", ftInteger, qlonglong(2)));
    EXPECT_TRUE(builder.Execute(handler));
    EXPECT_TRUE(builder.ErrorMessage().isEmpty());
    // Rows 1 and 2.
    EXPECT_EQ(Count(*FCon, "t"), 2);
}

TEST_P(WritePath, InactiveHandlerLeavesTheCallersTransactionOpen)
{
    FCon->ExecSQL(QStringLiteral("create table t (id integer primary key)"));
    TTransactionHandler handler;
    handler.SetConnection(*FCon);
    FCon->StartTransaction();
    // Inside the caller's transaction the handler neither commits nor ends it.
    EXPECT_TRUE(handler.DoExecute(QStringLiteral("insert into t values (1)")));
    EXPECT_TRUE(FCon->InTransaction());
    // The duplicate fails, yet the transaction stays open for the caller to settle.
    EXPECT_FALSE(handler.DoExecute(QStringLiteral("insert into t values (1)")));
    EXPECT_FALSE(handler.MessageText().isEmpty());
    EXPECT_TRUE(FCon->InTransaction());
    FCon->Rollback();
    // The rollback also removes row 1, which shows it was never committed.
    EXPECT_EQ(Count(*FCon, "t"), 0);
}

TEST_P(WritePath, ActiveHandlerCommitsEachStatement)
{
    FCon->ExecSQL(QStringLiteral("create table t (id integer primary key)"));
    // A second connection sees only committed rows.
    auto observer = FDatabase->Connect();
    TTransactionHandler handler;
    handler.SetConnection(*FCon);
    handler.SetActive(true);

    EXPECT_TRUE(handler.DoExecute(QStringLiteral("insert into t values (1)")));
    // The statement is committed at once, and no transaction stays open.
    EXPECT_FALSE(FCon->InTransaction());
    EXPECT_EQ(Count(*observer, "t"), 1);

    // A failing statement is rolled back and leaves no transaction behind.
    EXPECT_FALSE(handler.DoExecute(QStringLiteral("insert into t values (1)")));
    EXPECT_FALSE(FCon->InTransaction());
    // Kept to check that a later success does not clear it.
    QString failure = handler.MessageText();
    EXPECT_FALSE(failure.isEmpty());

    // An outer transaction is joined and committed with the statement; the old message stays.
    FCon->StartTransaction();
    FCon->ExecSQL(QStringLiteral("insert into t values (2)"));
    EXPECT_TRUE(handler.DoExecute(QStringLiteral("insert into t values (3)")));
    EXPECT_FALSE(FCon->InTransaction());
    // Rows 1, 2 and 3: the outer transaction's row was committed together with the handler's.
    EXPECT_EQ(Count(*observer, "t"), 3);
    EXPECT_EQ(handler.MessageText(), failure);
}

TEST_P(WritePath, RowCountOfTheTwoArgumentForm)
{
    FCon->ExecSQL(QStringLiteral("create table t (id integer, v integer)"));
    FCon->ExecSQL(QStringLiteral("insert into t values (1, 0)"));
    FCon->ExecSQL(QStringLiteral("insert into t values (2, 0)"));
    FCon->ExecSQL(QStringLiteral("insert into t values (3, 0)"));
    TTransactionHandler handler;
    handler.SetConnection(*FCon);

    qint64 rows = -1;
    EXPECT_TRUE(handler.DoExecute(QStringLiteral("update t set v = 1 where id >= 2"), rows));
    // Rows with id 2 and 3.
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(handler.DoExecute(QStringLiteral("update t set v = 1 where id > 99"), rows));
    EXPECT_EQ(rows, 0);
    rows = 42;
    EXPECT_FALSE(handler.DoExecute(QStringLiteral("update missing set v = 1"), rows));
    // On failure the row count is left untouched.
    EXPECT_EQ(rows, 42);
}

TEST_P(WritePath, NewConnectionTakesTheFollowingStatements)
{
    TE2EDatabase other(GetParam());
    auto second = other.Connect();
    FCon->ExecSQL(QStringLiteral("create table t (id integer)"));
    second->ExecSQL(QStringLiteral("create table t (id integer)"));
    TTransactionHandler handler;
    handler.SetConnection(*FCon);
    EXPECT_TRUE(handler.DoExecute(QStringLiteral("insert into t values (1)")));
    // Switching the connection sends every later statement to the second database.
    handler.SetConnection(*second);
    EXPECT_TRUE(handler.DoExecute(QStringLiteral("insert into t values (2)")));
    EXPECT_TRUE(handler.DoExecute(QStringLiteral("insert into t values (3)")));
    // One row in the first database, two in the second.
    EXPECT_EQ(Count(*FCon, "t"), 1);
    EXPECT_EQ(Count(*second, "t"), 2);
}

TEST(TransactionHandler, WithoutConnectionReportsFailure)
{
    TTransactionHandler handler;
    // Without a connection the call fails and leaves a message.
    EXPECT_FALSE(handler.DoExecute(QStringLiteral("select 1")));
    EXPECT_FALSE(handler.MessageText().isEmpty());
}

// A commit that the database refuses is a failed statement, not a success.
TEST(TransactionHandler, RefusedCommitIsAFailure)
{
    VNH_REQUIRE_POSTGRES();
    TE2EDatabase database(esPostgreSQL);
    auto con = database.Connect();
    con->ExecSQL(QStringLiteral(
        "create table t (id integer, constraint u unique (id) deferrable initially deferred)"));
    con->ExecSQL(QStringLiteral("insert into t values (1)"));
    TTransactionHandler handler;
    handler.SetConnection(*con);
    handler.SetActive(true);
    EXPECT_FALSE(handler.DoExecute(QStringLiteral("insert into t values (1)")));
    EXPECT_FALSE(handler.MessageText().isEmpty());
    // The refused commit leaves no transaction open.
    EXPECT_FALSE(con->InTransaction());
    TQuery query(*con);
    query.SetSQL(QStringLiteral("select count(*) as n from t"));
    query.Open();
    // Only the first row remains.
    EXPECT_EQ(query.FieldByName(QStringLiteral("n")).AsLargeInt(), 1);
}

// SystemParamName gives each instance the name of its system.
INSTANTIATE_TEST_SUITE_P(Systems, WritePath, ::testing::Values(esSQLite, esPostgreSQL, esMySQL),
                         SystemParamName);
