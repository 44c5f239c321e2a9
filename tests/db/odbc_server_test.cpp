// The ODBC provider against servers: failed opens carry the driver's own text, a password that needs
// quoting logs in, and open results survive other statements on drivers that run one at a time.

#include "db/connection.h"
#include "db/db_error.h"
#include "db/odbc/odbc_driver.h"
#include "db/query.h"
#include "db/values_bulk.h"
#include "mysql_connection.h"
#include "support/test_env.h"
#include "typed_literal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

QString OpenErrorText(TConnection& connection)
{
    try {
        connection.Open();
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(connection.Connected());
        return e.Message();
    }
    ADD_FAILURE() << "the connection opened";
    return {};
}

/// A database of its own on the MariaDB test server, dropped at the end.
class TMySqlScratch {
public:
    explicit TMySqlScratch(TConnection& connection) : FConnection(connection)
    {
        static int counter = 0;
        Name = QStringLiteral("vnh_odbc_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        FConnection.ExecSQL("create database " + Name);
    }
    ~TMySqlScratch()
    {
        try {
            FConnection.ExecSQL("drop database " + Name);
        } catch (const EDatabaseError&) {
        }
    }
    QString Name;

private:
    TConnection& FConnection;
};

} // namespace

TEST(OdbcServer, FailedOpenCarriesTheDriversText)
{
    if (!InstalledOdbcDrivers().contains("FreeTDS"))
        GTEST_SKIP() << "FreeTDS is not installed";
    TConnection connection;
    connection.ProviderName = "SQL Server";
    connection.Server = "127.0.0.1";
    connection.Port = 1; // nothing listens there
    connection.Username = "sa";
    connection.Password = "x";
    connection.SetSpecificOption("SQL Server.Provider", "prDirect");
    try {
        connection.Open();
        FAIL() << "opened a connection to a closed port";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith("[FreeTDS]")) << e.Message().toStdString();
        EXPECT_TRUE(e.SqlState().startsWith("08")) << e.SqlState().toStdString();
        EXPECT_TRUE(e.ConnectionBroken());
    }
}

TEST(OdbcServer, OracleWithoutItsDriverSaysWhichIsMissing)
{
    for (const QString& driver : InstalledOdbcDrivers()) {
        if (driver.startsWith("Oracle", Qt::CaseInsensitive))
            GTEST_SKIP() << "an Oracle driver is installed";
    }
    TConnection connection;
    connection.ProviderName = "Oracle";
    connection.Server = "127.0.0.1";
    connection.Database = "XE";
    connection.SetSpecificOption("Oracle.Direct", "False");
    QString text = OpenErrorText(connection);
    EXPECT_TRUE(text.contains("Oracle in")) << text.toStdString();
    EXPECT_TRUE(text.contains("Oracle.OdbcDriver")) << text.toStdString();
}

TEST(OdbcServer, MySqlPasswordThatNeedsQuotingLogsIn)
{
    VNH_REQUIRE_MARIADB();
    TServerParams server = *TestMariaDb();
    ASSERT_TRUE(server.Password.contains(';') && server.Password.contains('}'))
        << "the test user's password should need quoting";
    TConnection connection;
    SetUpMySql(connection, server);
    connection.Open();
    TQuery query(connection);
    query.SetSQL("select current_user()");
    query.Open();
    EXPECT_TRUE(query.Fields(0).AsString().startsWith(server.User + "@"));
    connection.Close();

    // A password that tries to add parameters is only a wrong password: the server's own text.
    connection.Password = server.Password + ";Server=elsewhere;PWD={x}";
    QString text = OpenErrorText(connection);
    EXPECT_TRUE(text.contains("Access denied")) << text.toStdString();
}

TEST(OdbcServer, OpenResultSurvivesOtherStatementsOnOneStatementDrivers)
{
    VNH_REQUIRE_MARIADB();
    // FreeTDS and Microsoft's driver run one statement at a time; the option makes MariaDB's driver
    // be treated the same way, so the buffering is proven on a real server.
    for (bool singleActive : {false, true}) {
        SCOPED_TRACE(singleActive ? "one statement at a time" : "concurrent statements");
        TConnection connection;
        SetUpMySql(connection, *TestMariaDb());
        connection.SetSpecificOption("MySQL.SingleActiveStatement", singleActive ? "True" : "False");
        connection.Open();
        TMySqlScratch scratch(connection);
        const QString table = scratch.Name + ".t";
        connection.ExecSQL("create table " + table + " (id int primary key)");
        connection.ExecSQL("insert into " + table + " values (1), (2), (3)");

        TQuery query(connection);
        query.SetSQL("select * from " + table + " order by id");
        query.Open();
        EXPECT_EQ(query.Fields(0).AsInteger(), 1);
        connection.StartTransaction();
        EXPECT_EQ(connection.ExecSQLRows("insert into " + table + " values (4)"), 1);
        connection.Commit();
        QList<int> rest;
        for (query.Next(); !query.Eof(); query.Next())
            rest << query.Fields(0).AsInteger();
        EXPECT_EQ(rest, (QList<int>{2, 3}));
    }
}

TEST(OdbcServer, ResultOfAClosedConnectionRaisesInsteadOfCrashing)
{
    VNH_REQUIRE_MARIADB();
    TConnection connection;
    SetUpMySql(connection, *TestMariaDb());
    connection.Open();
    std::unique_ptr<TCursor> cursor = connection.Driver().OpenCursor("select 1 union all select 2");
    std::vector<QVariant> row;
    ASSERT_TRUE(cursor->Fetch(row));
    connection.Close();
    EXPECT_THROW(cursor->Fetch(row), EDatabaseError);
}

// The engine relies on this answer to decide whether a failed row needs a savepoint of its own.
TEST(OdbcServer, FailedStatementLeavesTheTransactionUsable)
{
    RegisterDriver("PostgreSQL-ODBC", [] { return CreateOdbcDriver(osGeneric); });
    const QString scratch = QStringLiteral("vnh_odbc_tx_%1").arg(QCoreApplication::applicationPid());
    struct Case {
        const char* name;
        std::optional<TServerParams> server;
        QString create; // a database (MySQL) or schema (PostgreSQL) of its own
        QString drop;
    };
    const Case cases[] = {
        {"MySQL", TestMariaDb(), "create database " + scratch, "drop database " + scratch},
        {"PostgreSQL-ODBC", TestPostgres(), "create schema " + scratch,
         "drop schema " + scratch + " cascade"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.server)
            continue;
        TConnection connection;
        SetUpMySql(connection, *c.server);
        if (c.name != QStringLiteral("MySQL")) {
            connection.ProviderName = c.name;
            connection.SetSpecificOption("ODBC.Driver", "PostgreSQL Unicode");
            connection.Database = "postgres";
        }
        connection.Open();
        EXPECT_FALSE(connection.HasFeature(dfAbortsTransactionOnError));
        connection.ExecSQL(c.create);
        const QString table = scratch + ".t";
        connection.ExecSQL("create table " + table + " (id int primary key)");
        connection.StartTransaction();
        connection.ExecSQL("insert into " + table + " values (1)");
        EXPECT_THROW(connection.ExecSQL("insert into " + table + " values (1)"), EDatabaseError);
        connection.ExecSQL("insert into " + table + " values (2)");
        connection.Commit();
        TQuery query(connection);
        query.SetSQL("select count(*) from " + table);
        query.Open();
        EXPECT_EQ(query.Fields(0).AsLargeInt(), 2);
        query.Close();
        connection.ExecSQL(c.drop);
    }
}

TEST(OdbcServer, MySqlWritesSeveralRowsOnlyWhereThatEqualsOneStatementPerRow)
{
    VNH_REQUIRE_MARIADB();
    TConnection connection;
    SetUpMySql(connection, *TestMariaDb());
    connection.Open();
    TMySqlScratch scratch(connection);
    connection.ExecSQL("use " + scratch.Name);
    const struct {
        const char* Name;
        QStringList Statements;
        QStringList Columns;
        bool Batched;
    } cases[] = {
        {"InnoDB table", {"create table t (id int primary key, s varchar(10))"}, {"id", "s"}, true},
        {"counter listed", {"create table t (id int auto_increment primary key, s text)"}, {"ID", "s"}, true},
        {"counter left to draw",
         {"create table t (id int auto_increment primary key, s text)"},
         {"s"},
         false},
        {"no transactions", {"create table t (id int primary key) engine=MyISAM"}, {"id"}, false},
        {"trigger",
         {"create table t (id int primary key)",
          "create trigger tr before insert on t for each row set @x = 1"},
         {"id"},
         false},
        {"key to itself",
         {"create table t (id int primary key, parent int, foreign key (parent) references t (id))"},
         {"id", "parent"},
         false},
        {"quoted name", {}, {"id"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        connection.ExecSQL("drop table if exists t");
        for (const QString& statement : c.Statements)
            connection.ExecSQL(statement);
        const QString table = c.Statements.isEmpty() ? QStringLiteral("`t`") : QStringLiteral("t");
        EXPECT_EQ(connection.OpenBulkInsert(table, c.Columns) != nullptr, c.Batched);
    }

    // Rows of one statement, rolled back whole when one of them is refused.
    connection.ExecSQL("drop table if exists t");
    connection.ExecSQL("create table t (id int primary key, s varchar(10))");
    connection.StartTransaction();
    auto bulk = connection.OpenBulkInsert("t", {"id", "s"});
    ASSERT_TRUE(bulk);
    // It binds the rows' typed values, as the literals of their statements state them.
    const auto literals = [](const QString& id, const QString& s) { return TypedFromLiterals({id, s}); };
    ASSERT_FALSE(bulk->TakesLiterals());
    for (const auto& row : {literals("1", "'a\\\\b'"), literals("2", "NULL")})
        ASSERT_TRUE(bulk->Add(row));
    bulk->Write();
    for (const auto& row : {literals("3", "'x'"), literals("1", "'again'")})
        ASSERT_TRUE(bulk->Add(row));
    EXPECT_THROW(bulk->Write(), EDatabaseError);
    connection.Commit();
    TQuery query(connection);
    query.SetSQL("select id, s from t order by id");
    query.Open();
    QStringList rows;
    for (; !query.Eof(); query.Next())
        rows << query.Fields(0).AsString() + "=" +
                    (query.Fields(1).IsNull() ? "NULL" : query.Fields(1).AsString());
    EXPECT_EQ(rows, (QStringList{"1=a\\b", "2=NULL"}));
}

namespace {

// Literal rows as the statement builder writes them; "" leaves the column out.
using TLiteralRow = QStringList;

std::vector<TRowValue> LiteralValues(const TLiteralRow& row)
{
    std::vector<TRowValue> values;
    for (const QString& literal : row)
        values.push_back(literal.isEmpty() ? TRowValue() : TRowValue::OfText(literal, rvLiteral));
    return values;
}

QString InsertStatement(const QString& table, const QStringList& columns, const TLiteralRow& row)
{
    QStringList names;
    QStringList literals;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        if (!row[c].isEmpty()) {
            names << columns[c];
            literals << row[c];
        }
    }
    return "insert into " + table + " (" + names.join(',') + ") values (" + literals.join(',') + ")";
}

// Every column of every row as the bytes the server holds (numbers by their text), in key order.
QStringList StoredRows(TConnection& connection, const QString& table, const QStringList& columns)
{
    QStringList parts;
    for (const QString& column : columns)
        parts << "coalesce(hex(" + column + "), 'NULL')";
    TQuery query(connection);
    query.SetSQL("select concat_ws('|', " + parts.join(", ") + ") from " + table + " order by k");
    query.Open();
    QStringList rows;
    for (; !query.Eof(); query.Next())
        rows << query.Fields(0).AsString();
    return rows;
}

} // namespace

// Both writers of several rows (typed values as literals, and statements of joined VALUES lists where
// the table has a type the typed literals leave alone) store what each row's own statement stores:
// every type at its limits, texts of every plane and with NUL, trailing blanks, the empty text beside
// NULL, columns left out; the typed literals also in a session whose sql_mode reads backslashes and
// double quotes otherwise.
TEST(OdbcServer, MySqlRowsWrittenSeveralAtATimeStoreWhatTheirStatementsStore)
{
    VNH_REQUIRE_MARIADB();
    TConnection connection;
    SetUpMySql(connection, *TestMariaDb());
    connection.Open();
    TMySqlScratch scratch(connection);
    connection.ExecSQL("use " + scratch.Name);
    const QString definition =
        " (k int primary key, ti tinyint, si smallint, i int, bi bigint, b boolean, d double, "
        "dc decimal(65,30), dt datetime(3), da date, tm time, vc varchar(20), tx text, bn varbinary(10), "
        "df int default 42)";
    const QStringList columns = {"k",  "ti", "si", "i",  "bi", "b",  "d", "dc",
                                 "dt", "da", "tm", "vc", "tx", "bn", "df"};
    const QString dcMax = QString(35, u'9') + "." + QString(30, u'9');
    const std::vector<TLiteralRow> rows = {
        {"1", "127", "32767", "2147483647", "9223372036854775807", "'1'", "1.7976931348623157E308", dcMax,
         "'9999-12-31 23:59:59.999'", "'9999-12-31'", "'838:59:59'", "'blanks at the end  '",
         QString::fromUtf8("'\xF0\x90\x80\x80 \xF0\x9F\x98\x80 \xF0\xA0\x80\x80 \xF3\xA0\x80\x81 "
                           "\xCE\xA9\xC3\x9F\xE2\x82\xAC'"),
         "X'00FF10'", "7"},
        {"2", "-128", "-32768", "-2147483648", "-9223372036854775807", "'0'", "4.9406564584124654E-324",
         "-" + dcMax, "'1000-01-01 00:00:00.000'", "'1000-01-01'", "'-838:59:59'", "''", "NULL", "X''", ""},
        {"3", "", "NULL", "0", "-1", "", "0.1", "0.5", "'2024-02-29 12:00:00'", "'2024-02-29'", "'00:00:00'",
         "'it''s a \\\\ b'", "''", "0x41", "NULL"},
        {"4", "-1", "", "", "", "NULL", "-2.5E+100", "-0.000000000000000000000000000001", "NULL", "NULL",
         "NULL", "NULL", "'   '", "NULL", ""},
        {"5", "'1'", "1", "2", "3", "'1'", "123", "12", "", "", "", "'\xC3\x84'", "'tab\there\\0x'", "", "5"},
    };
    connection.ExecSQL("create table single" + definition);
    for (const TLiteralRow& row : rows)
        connection.ExecSQL(InsertStatement("single", columns, row));
    const QStringList expected = StoredRows(connection, "single", columns);
    ASSERT_EQ(expected.size(), qsizetype(rows.size()));

    const struct {
        const char* Name;
        std::function<std::unique_ptr<TBulkInsert>()> Open;
        bool Literals;              // the writer takes the literals, else their typed values
        const char* Mode = nullptr; // added to the session's sql_mode
    } writers[] = {
        {"typed values", [&] { return connection.OpenBulkInsert("arrays", columns); }, false},
        {"typed values, other sql_mode", [&] { return connection.OpenBulkInsert("arrays", columns); }, false,
         "NO_BACKSLASH_ESCAPES,ANSI_QUOTES"},
        {"joined statements, two rows each",
         [&] {
             return MakeValuesBulkInsert(
                 "arrays", columns, [&](const QString& sql) { connection.ExecSQL(sql); }, 2);
         },
         true},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.Name);
        connection.ExecSQL("drop table if exists arrays");
        connection.ExecSQL("create table arrays" + definition);
        if (writer.Mode)
            connection.ExecSQL(
                QStringLiteral("set session sql_mode = concat(@@sql_mode, ',%1')").arg(writer.Mode));
        connection.StartTransaction();
        std::unique_ptr<TBulkInsert> bulk = writer.Open();
        ASSERT_TRUE(bulk);
        ASSERT_EQ(bulk->TakesLiterals(), writer.Literals);
        for (const TLiteralRow& row : rows)
            ASSERT_TRUE(bulk->Add(writer.Literals ? LiteralValues(row) : TypedFromLiterals(row)))
                << row.join(' ').toStdString();
        bulk->Write();
        connection.Commit();
        connection.ExecSQL("set session sql_mode = default");
        EXPECT_EQ(StoredRows(connection, "arrays", columns), expected);
    }
    // The stored bytes themselves: four-byte letters, blanks kept, the empty text apart from NULL.
    EXPECT_TRUE(expected[0].contains("F0908080"));
    EXPECT_TRUE(expected[0].contains(QByteArray("blanks at the end  ").toHex().toUpper()));
    EXPECT_TRUE(expected[1].contains("|NULL|") && expected[2].contains("|0|"));
    EXPECT_TRUE(expected[4].contains("74616209686572650078"));
}

// What the typed literals cannot carry exactly goes by its statement; a refused row takes back its
// whole statement, and a message that names the row of the statement says which one.
TEST(OdbcServer, MySqlTypedValuesDeclineWhatTheyCannotCarryAndFailWhole)
{
    VNH_REQUIRE_MARIADB();
    TConnection connection;
    SetUpMySql(connection, *TestMariaDb());
    connection.Open();
    TMySqlScratch scratch(connection);
    connection.ExecSQL("use " + scratch.Name);
    connection.ExecSQL(
        "create table t (k int primary key, bi bigint check (bi <> 13), dc decimal(5,2), vc varchar(5))");
    const QStringList columns = {"k", "bi", "dc", "vc"};
    auto bulk = connection.OpenBulkInsert("t", columns);
    ASSERT_TRUE(bulk);
    const struct {
        const char* Name;
        TLiteralRow Row;
    } declined[] = {
        {"number into a text column", {"1", "1", "1", "5"}},
        {"fraction into an integer column", {"1", "1.5", "1", "'a'"}},
        {"more decimals than the column keeps", {"1", "1", "1.005", "'a'"}},
        {"more digits than the column holds", {"1", "1", "1000", "'a'"}},
        {"smallest 64-bit integer", {"1", "-9223372036854775808", "1", "'a'"}},
        {"beyond 64 bits", {"1", "18446744073709551615", "1", "'a'"}},
        {"national text", {"1", "1", "1", "N'\xC3\x84'"}},
        {"lone surrogate", {"1", "1", "1", QString("'") + QChar(0xD800) + "'"}},
        {"expression", {"1", "1", "1", "concat('a')"}},
        {"every column left out", {"", "", "", ""}},
    };
    for (const auto& c : declined) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(bulk->Add(TypedFromLiterals(c.Row)));
    }
    EXPECT_EQ(bulk->Count(), 0);

    // Rows queued while the ones before are on their way, fewer than those: each row goes once.
    connection.StartTransaction();
    for (const char* key : {"1", "2", "3"})
        ASSERT_TRUE(bulk->Add(TypedFromLiterals({key, "1", "1", "'a'"})));
    bulk->Send();
    ASSERT_TRUE(bulk->Add(TypedFromLiterals({"4", "1", "1", "'a'"})));
    bulk->Finish();
    bulk->Write();
    EXPECT_EQ(StoredRows(connection, "t", {"k"}), (QStringList{"1", "2", "3", "4"}));
    connection.Rollback();

    connection.StartTransaction();
    connection.ExecSQL("insert into t values (1, 1, 1, 'a')");
    const struct {
        const char* Name;
        int Bad;
        TLiteralRow BadRow;
        int Hint;
    } refused[] = {
        {"key taken", 2, {"1", "0", "0", "'b'"}, -1},
        {"text too long", 3, {"14", "0", "0", "'toolong'"}, 3},
        {"check", 0, {"10", "13", "0", "'b'"}, -1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        connection.SetSavepoint("batch");
        for (int r = 0; r < 5; ++r) {
            const TLiteralRow row =
                r == c.Bad ? c.BadRow : TLiteralRow{QString::number(10 + r), "0", "0", "'b'"};
            ASSERT_TRUE(bulk->Add(TypedFromLiterals(row)));
        }
        EXPECT_THROW(bulk->Write(), EDatabaseError);
        EXPECT_EQ(bulk->FailedRow(), c.Hint);
        connection.RollbackToSavepoint("batch");
        TQuery query(connection);
        query.SetSQL("select count(*) from t");
        query.Open();
        EXPECT_EQ(query.Fields(0).AsLargeInt(), 1);
    }
    connection.Commit();
}

// Outside strict mode a statement of several rows would store NULL for a NOT NULL column as zero,
// where the row's own statement is refused: such a row goes by its statement. A value cut to its
// column with a warning is cut the same way as by the row's statement.
TEST(OdbcServer, MySqlTypedValuesOutsideStrictModeStoreWhatTheirStatementsStore)
{
    VNH_REQUIRE_MARIADB();
    TConnection connection;
    SetUpMySql(connection, *TestMariaDb());
    connection.Open();
    TMySqlScratch scratch(connection);
    connection.ExecSQL("use " + scratch.Name);
    connection.ExecSQL("set session sql_mode = ''");
    const QString definition = " (k int primary key, n int not null, vc varchar(5))";
    const QStringList columns = {"k", "n", "vc"};
    connection.ExecSQL("create table single" + definition);
    connection.ExecSQL("create table batched" + definition);
    connection.ExecSQL("insert into single values (1, 5, 'toolong')");
    EXPECT_THROW(connection.ExecSQL("insert into single values (2, NULL, 'a')"), EDatabaseError);

    connection.StartTransaction();
    auto bulk = connection.OpenBulkInsert("batched", columns);
    ASSERT_TRUE(bulk);
    ASSERT_TRUE(bulk->Add(TypedFromLiterals({"1", "5", "'toolong'"})));
    EXPECT_FALSE(bulk->Add(TypedFromLiterals({"2", "NULL", "'a'"})));
    bulk->Write();
    connection.Commit();
    connection.ExecSQL("set session sql_mode = default");
    EXPECT_EQ(StoredRows(connection, "batched", columns), StoredRows(connection, "single", columns));
}

// A batch longer than the server's packet goes as several statements, each within it; a row refused
// in a later statement is named by its place in the batch.
TEST(OdbcServer, MySqlTypedValuesSplitABatchAtTheServersPacket)
{
    VNH_REQUIRE_MARIADB();
    TConnection connection;
    SetUpMySql(connection, *TestMariaDb());
    connection.Open();
    TMySqlScratch scratch(connection);
    connection.ExecSQL("use " + scratch.Name);
    TQuery packet(connection);
    packet.SetSQL("select @@max_allowed_packet");
    packet.Open();
    const qint64 limit = packet.Fields(0).AsLargeInt();
    ASSERT_GT(limit, 0);
    connection.ExecSQL("create table t (k int primary key, s varchar(3), tx longtext)");
    // Two UTF-8 bytes per letter, written as four hexadecimal digits: a fifth of the packet per row.
    const QString text(limit / 20, QChar(0xE4));
    const auto row = [&](int key, const QString& s) {
        return std::vector<TRowValue>{TRowValue::OfInteger(key), TRowValue::OfText(s),
                                      TRowValue::OfText(text)};
    };
    connection.StartTransaction();
    auto bulk = connection.OpenBulkInsert("t", {"k", "s", "tx"});
    ASSERT_TRUE(bulk);
    for (int k = 0; k < 8; ++k)
        ASSERT_TRUE(bulk->Add(row(k, "a")));
    bulk->Write();
    TQuery stored(connection);
    stored.SetSQL("select count(*), sum(char_length(tx)) from t where tx = concat(repeat(_utf8mb4 X'C3A4', " +
                  QString::number(text.size()) + "))");
    stored.Open();
    EXPECT_EQ(stored.Fields(0).AsLargeInt(), 8);
    EXPECT_EQ(stored.Fields(1).AsLargeInt(), 8 * text.size());

    connection.SetSavepoint("batch");
    for (int k = 10; k < 18; ++k)
        ASSERT_TRUE(bulk->Add(row(k, k == 16 ? "toolong" : "a")));
    EXPECT_THROW(bulk->Write(), EDatabaseError);
    EXPECT_EQ(bulk->FailedRow(), 6);
    connection.RollbackToSavepoint("batch");
    connection.Commit();
}
