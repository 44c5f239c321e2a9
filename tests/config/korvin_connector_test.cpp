/*
 * Checks how TKorvinConnector turns a configuration file into settings on the TConnection it is
 * given, and how it connects. SetConnectionFile reads the file's section, upper-cases the format
 * word into DBFormat and maps it to a provider type. It then writes the provider name, server,
 * port, credentials and provider-specific options onto the connection. The connection also carries
 * a BeforeConnect hook that completes the connect string, and Connect leaves any failure text in
 * ErrorMessage. The tests run from pure mapping through real SQLite files and an Access fixture to
 * a scratch PostgreSQL database on a configured server.
 */
#include "config/credentials.h"
#include "config/helpers.h"
#include "config/ini_file.h"
#include "config/korvin_connector.h"
#include "config/password.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Section the connector reads; WriteConfig writes every key here.
const QString kSection = QStringLiteral("Korvinconnection");
using TKeys = std::vector<std::pair<QString, QString>>;

/// Writes a configuration file the way the configuration tool does: section erased, keys in order.
void WriteConfig(const QString& fileName, const TKeys& keys)
{
    // The section is erased first, so rewriting an existing file leaves none of its former keys
    // behind.
    TIniFile ini(fileName);
    ini.EraseSection(kSection);
    for (const auto& [key, value] : keys)
        ini.WriteString(kSection, key, value);
}

class TConnectorTest : public ::testing::Test {
protected:
    QString Config(const TKeys& keys)
    {
        // Numbered names give each Config call its own file within a test.
        QString fileName = FDir.filePath(QStringLiteral("conn%1.vdbcfg").arg(++FCount));
        WriteConfig(fileName, keys);
        return fileName;
    }

    QTemporaryDir FDir;
    int FCount = 0;
};

// One row of the per-format table: the file's keys, then the DBFormat, provider type and
// connection fields the connector must set, and in Options the SpecificOption names with their
// expected values.
struct TSetupCase {
    const char* Name;
    TKeys Keys;
    const char* DBFormat;
    TDBProviderType Type;
    const char* ProviderName;
    const char* Server;
    // 0 where the file gives no port or one the connector cannot read.
    int Port;
    const char* User;
    std::vector<std::pair<const char*, const char*>> Options;
};

// Stores a password the way configuration files hold it, for SetConnectionFile to decrypt into
// conn.Password.
QString Encrypted(const QString& text)
{
    return EncryptPassword(text, QString());
}

} // namespace

// Every format word and the values its set-up puts on the connection.
TEST_F(TConnectorTest, SetsUpTheConnectionPerFormat)
{
    const QString server = QStringLiteral("db.example");
    // Worked cases: "mssql" becomes DBFormat "MSSQL". MSSQL with Direct=1 gives prDirect, and
    // without Direct it gives prAuto. For Oracle, Direct "7" gives True but "True" gives False, so
    // Direct counts only as a number. Port "0xCEA" is 3306, "16000a" gives port 0, and Schema
    // never becomes an option.
    const std::vector<TSetupCase> cases = {
        {"mssql in lower case",
         {{"ProviderName", "mssql"},
          {"Server", server},
          {"Port", "1433"},
          {"Database", "vnh"},
          {"Username", "sa"}},
         "MSSQL",
         dbpMSSQL,
         "SQL Server",
         "db.example",
         1433,
         "sa",
         {{"SQL Server.Provider", "prAuto"}}},
        {"MSSQL direct",
         {{"ProviderName", "MSSQL"}, {"Server", server}, {"Direct", "1"}},
         "MSSQL",
         dbpMSSQL,
         "SQL Server",
         "db.example",
         0,
         "",
         {{"SQL Server.Provider", "prDirect"}}},
        {"Oracle direct",
         {{"ProviderName", "ORACLE"}, {"Server", server}, {"Port", "1521"}, {"Direct", "7"}},
         "ORACLE",
         dbpOracle,
         "Oracle",
         "db.example",
         1521,
         "",
         {{"Oracle.Direct", "True"}}},
        {"Oracle, Direct written as a word",
         {{"ProviderName", "Oracle"}, {"Server", server}, {"Direct", "True"}},
         "ORACLE",
         dbpOracle,
         "Oracle",
         "db.example",
         0,
         "",
         {{"Oracle.Direct", "False"}}},
        {"Firebird",
         {{"ProviderName", "FIREBIRD"}, {"Server", server}, {"Port", "3050"}},
         "FIREBIRD",
         dbpFirebird,
         "InterBase",
         "db.example",
         3050,
         "",
         {{"Interbase.Charset", "WIN1252"}, {"Interbase.UseUnicode", "True"}}},
        {"MySQL, hexadecimal port",
         {{"ProviderName", "MYSQL"}, {"Server", server}, {"Port", "0xCEA"}},
         "MYSQL",
         dbpMySQL,
         "MySQL",
         "db.example",
         3306,
         "",
         {}},
        {"NexusDB, port with letters",
         {{"ProviderName", "NEXUSDB"}, {"Server", server}, {"Port", "16000a"}},
         "NEXUSDB",
         dbpNexusDB,
         "NexusDB",
         "db.example",
         0,
         "",
         {}},
        {"PostgreSQL",
         {{"ProviderName", "POSTGRESQL"},
          {"Server", server},
          {"Port", "5432"},
          {"Username", "vnh"},
          {"Schema", "ignored"}},
         "POSTGRESQL",
         dbpPostgreSQL,
         "PostgreSQL",
         "db.example",
         5432,
         "vnh",
         {}},
    };
    for (const TSetupCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TConnection conn;
        // Set beforehand so the check below shows that SetConnectionFile turns the login prompt
        // off.
        conn.LoginPrompt = true;
        TKorvinConnector connector(conn);
        QString file = Config(c.Keys);
        connector.SetConnectionFile(file);
        // ConnectionFile returns the path exactly as given.
        EXPECT_EQ(connector.ConnectionFile(), file);
        EXPECT_EQ(connector.DBFormat(), QString::fromLatin1(c.DBFormat));
        EXPECT_EQ(connector.DBProviderType(), c.Type);
        EXPECT_EQ(conn.ProviderName, QString::fromLatin1(c.ProviderName));
        EXPECT_EQ(conn.Server, QString::fromLatin1(c.Server));
        EXPECT_EQ(conn.Port, c.Port);
        EXPECT_EQ(conn.Username, QString::fromLatin1(c.User));
        EXPECT_FALSE(conn.LoginPrompt);
        for (const auto& [name, value] : c.Options)
            EXPECT_EQ(conn.SpecificOption(QString::fromLatin1(name)), QString::fromLatin1(value)) << name;
        // No format in the table copies the Schema key, not even PostgreSQL.
        EXPECT_TRUE(conn.SpecificOption(QStringLiteral("Schema")).isEmpty());
    }
}

TEST_F(TConnectorTest, ServerPasswordIsDecrypted)
{
    TConnection conn;
    TKorvinConnector connector(conn);
    const std::vector<std::pair<QString, QString>> cases = {
        {Encrypted(QStringLiteral("geheim;=Ä")), QStringLiteral("geheim;=Ä")},
        {QString(), QString()},
        {QStringLiteral("plain-text"), QStringLiteral("???")},
    };
    for (const auto& [stored, expected] : cases) {
        // The same connector takes each file in turn, and each file's password replaces the last
        // one.
        connector.SetConnectionFile(Config({{"ProviderName", "POSTGRESQL"}, {"Password", stored}}));
        EXPECT_EQ(conn.Password, expected) << stored.toStdString();
    }
}

TEST_F(TConnectorTest, AccessGetsBuiltInCredentialsByExtension)
{
    // Only a final .accdb suffix, in any case, picks GetAccdbPassword; .mdb, .accdb.bak, no
    // extension and an .accdb folder get GetMdbPassword.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"/data/vnh.accdb", true},      {"/data/VNH.ACCDB", true}, {"/data/vnh.mdb", false},
        {"/data/vnh.accdb.bak", false}, {"/data/vnh", false},      {"/data.accdb/vnh", false},
    };
    for (const auto& [file, accdb] : cases) {
        SCOPED_TRACE(file);
        TConnection conn;
        // Server and Port are set first: Access must reset Port to 0 but leave Server alone.
        conn.Server = QStringLiteral("kept");
        conn.Port = 5432;
        TKorvinConnector connector(conn);
        connector.SetConnectionFile(
            Config({{"ProviderName", "MSACCESS"}, {"Database", QString::fromLatin1(file)}}));
        EXPECT_EQ(connector.DBProviderType(), dbpAccess);
        EXPECT_EQ(conn.ProviderName, QStringLiteral("Access"));
        EXPECT_EQ(conn.Database, QString::fromLatin1(file));
        EXPECT_EQ(conn.Port, 0);
        // The user name is fixed for Access, whatever the file holds.
        EXPECT_EQ(conn.Username, QStringLiteral("Administrator"));
        EXPECT_EQ(conn.Password, accdb ? GetAccdbPassword() : GetMdbPassword());
        EXPECT_EQ(conn.Server, QStringLiteral("kept"));
    }
    // If the two passwords were equal, the cases above could not tell the extensions apart.
    EXPECT_NE(GetAccdbPassword(), GetMdbPassword());
}

TEST_F(TConnectorTest, SQLiteDirectOption)
{
    TConnection conn;
    TKorvinConnector connector(conn);
    connector.SetConnectionFile(
        Config({{"ProviderName", "SQLITE"}, {"Database", "/data/vnh.db"}, {"Direct", "1"}}));
    EXPECT_EQ(conn.ProviderName, QStringLiteral("SQLite"));
    EXPECT_EQ(conn.Database, QStringLiteral("/data/vnh.db"));
    // Direct=1 gives SQLite.Direct True; TextEncoding is empty unless the file sets it.
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("SQLite.Direct")), QStringLiteral("True"));
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("SQLite.TextEncoding")), QString());
    connector.SetConnectionFile(Config(
        {{"ProviderName", "SQLITE"}, {"Database", "/data/vnh.db"}, {"SQLite.TextEncoding", "Windows-1252"}}));
    // Without Direct the option becomes False rather than keeping True from the previous file.
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("SQLite.Direct")), QStringLiteral("False"));
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("SQLite.TextEncoding")), QStringLiteral("Windows-1252"));
    // A file without the key does not keep the encoding of the one before.
    connector.SetConnectionFile(Config({{"ProviderName", "SQLITE"}, {"Database", "/data/vnh.db"}}));
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("SQLite.TextEncoding")), QString());
}

// Windows: the library next to the program, whatever the current folder; elsewhere the system's.
TEST_F(TConnectorTest, FirebirdClientLibraryIsNextToTheProgramOnWindows)
{
    // Moving the current folder into the temporary directory shows that the Windows path does not
    // depend on it. The folder is restored right after the file is read, so later tests see the
    // old one.
    QString previous = QDir::currentPath();
    QDir::setCurrent(FDir.path());
    TConnection conn;
    TKorvinConnector connector(conn);
    connector.SetConnectionFile(Config({{"ProviderName", "FIREBIRD"}}));
    QDir::setCurrent(previous);

    QString library = conn.SpecificOption(QStringLiteral("Interbase.ClientLibrary"));
#ifndef Q_OS_WIN
    // Elsewhere the system's client library name is expected, without a path.
    EXPECT_EQ(library, QStringLiteral("libfbclient.so.2"));
#else
    // Only the file name is compared, since the folder is wherever the test program runs.
    EXPECT_EQ(QFileInfo(library).fileName(), QStringLiteral("fbclient.dll"));
#endif
}

// Each call overwrites only what the new file's format sets.
TEST_F(TConnectorTest, KeepsWhatTheNewFormatDoesNotSet)
{
    TConnection conn;
    TKorvinConnector connector(conn);
    connector.SetConnectionFile(Config({{"ProviderName", "SQLITE"}, {"Database", "a.db"}, {"Direct", "1"}}));
    connector.SetConnectionFile(Config({{"ProviderName", "MSSQL"},
                                        {"Server", "sql1"},
                                        {"Database", "vnh"},
                                        {"Username", "sa"},
                                        {"Password", Encrypted("pw")}}));
    // The MSSQL file does not touch the SQLite option, so True from the first file survives.
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("SQLite.Direct")), QStringLiteral("True"));

    // This SQLite file has no server keys, so the server, user, password and SQL Server option set
    // by the MSSQL file stay.
    connector.SetConnectionFile(Config({{"ProviderName", "SQLITE"}, {"Database", "b.db"}}));
    EXPECT_EQ(conn.ProviderName, QStringLiteral("SQLite"));
    EXPECT_EQ(conn.Server, QStringLiteral("sql1"));
    EXPECT_EQ(conn.Username, QStringLiteral("sa"));
    EXPECT_EQ(conn.Password, QStringLiteral("pw"));
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("SQL Server.Provider")), QStringLiteral("prAuto"));

    // An unknown word and a missing file set the server values but no provider name.
    connector.SetConnectionFile(Config({{"ProviderName", "db2"}, {"Server", "other"}, {"Database", "x"}}));
    // An unknown word is still upper-cased into DBFormat and maps to dbpUndefined. It leaves the
    // provider name from before, while Server is taken from the file.
    EXPECT_EQ(connector.DBFormat(), QStringLiteral("DB2"));
    EXPECT_EQ(connector.DBProviderType(), dbpUndefined);
    EXPECT_EQ(conn.ProviderName, QStringLiteral("SQLite"));
    EXPECT_EQ(conn.Server, QStringLiteral("other"));

    // A file that does not exist reads as empty: DBFormat, Server, Database and Username become
    // empty, yet the provider name is kept.
    connector.SetConnectionFile(FDir.filePath(QStringLiteral("missing.vdbcfg")));
    EXPECT_EQ(connector.DBFormat(), QString());
    EXPECT_EQ(connector.DBProviderType(), dbpUndefined);
    EXPECT_EQ(conn.ProviderName, QStringLiteral("SQLite"));
    EXPECT_EQ(conn.Server, QString());
    EXPECT_EQ(conn.Database, QString());
    EXPECT_EQ(conn.Username, QString());
}

// The mapping matches upper-case words only, so the upper-casing in SetConnectionFile is what
// makes "mssql" work; an empty word is undefined.
TEST(TConnectorMapping, FormatWordsAreCaseSensitive)
{
    EXPECT_EQ(TKorvinConnector::DBFormatToProviderType(QStringLiteral("MSACCESS")), dbpAccess);
    EXPECT_EQ(TKorvinConnector::DBFormatToProviderType(QStringLiteral("POSTGRESQL")), dbpPostgreSQL);
    EXPECT_EQ(TKorvinConnector::DBFormatToProviderType(QStringLiteral("mssql")), dbpUndefined);
    EXPECT_EQ(TKorvinConnector::DBFormatToProviderType(QString()), dbpUndefined);
}

// The before-connect parameters are appended once, and only for the formats that take them.
TEST_F(TConnectorTest, BeforeConnectCompletesConnectStringOnce)
{
    // true for the four formats whose connect string gets Use Unicode and Login Prompt appended,
    // false for the four left unchanged.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"MSACCESS", true}, {"SQLITE", true},  {"FIREBIRD", true},    {"MYSQL", true},
        {"MSSQL", false},   {"ORACLE", false}, {"POSTGRESQL", false}, {"NEXUSDB", false},
    };
    for (const auto& [format, completes] : cases) {
        SCOPED_TRACE(format);
        TConnection conn;
        TKorvinConnector connector(conn);
        // Every format gets the same Database and a password holding ';' and '=', the characters
        // that separate connect string parameters.
        connector.SetConnectionFile(Config({{"ProviderName", QString::fromLatin1(format)},
                                            {"Database", "vnh.mdb"},
                                            {"Password", Encrypted("a;b=c")}}));
        QString before = conn.ConnectString();
        // The hook is called twice in a row, and the second call must add nothing.
        conn.BeforeConnect(conn);
        conn.BeforeConnect(conn);
        QString after = conn.ConnectString();
        if (!completes) {
            EXPECT_EQ(after, before);
            continue;
        }
        // Counting without regard to case catches a second copy in any spelling.
        EXPECT_EQ(after.count(QStringLiteral("Use Unicode=True"), Qt::CaseInsensitive), 1)
            << after.toStdString();
        EXPECT_TRUE(after.endsWith(QStringLiteral(";Use Unicode=True;Login Prompt=False")))
            << after.toStdString();
        // Completing the string must not disturb the credentials in it.
        EXPECT_EQ(conn.Database, QStringLiteral("vnh.mdb"));
        // The password is compared after the hook ran only for these two formats.
        if (QString::fromLatin1(format) == QLatin1String("FIREBIRD") ||
            QString::fromLatin1(format) == QLatin1String("MYSQL")) {
            EXPECT_EQ(conn.Password, QStringLiteral("a;b=c"));
        }
    }
}

TEST_F(TConnectorTest, BeforeConnectKeepsParametersAlreadyThere)
{
    TConnection conn;
    // A lowercase "use unicode=TRUE" already present counts as the parameter, so the hook adds
    // only Login Prompt and the string still holds one Use Unicode.
    conn.SetConnectString(QStringLiteral("use unicode=TRUE"));
    TKorvinConnector connector(conn);
    connector.SetConnectionFile(Config({{"ProviderName", "MSACCESS"}, {"Database", "vnh.mdb"}}));
    conn.BeforeConnect(conn);
    QString after = conn.ConnectString();
    EXPECT_EQ(after.count(QStringLiteral("Use Unicode=True"), Qt::CaseInsensitive), 1) << after.toStdString();
    EXPECT_TRUE(after.endsWith(QStringLiteral(";Login Prompt=False"))) << after.toStdString();
}

TEST_F(TConnectorTest, ConnectionOutlivingItsConnectorIsNotCompleted)
{
    TConnection conn;
    {
        TKorvinConnector connector(conn);
        connector.SetConnectionFile(Config({{"ProviderName", "MSACCESS"}, {"Database", "vnh.mdb"}}));
    }
    QString before = conn.ConnectString();
    // The hook stays set on conn after the connector is gone, but calling it must leave the
    // connect string as it was.
    ASSERT_TRUE(conn.BeforeConnect);
    conn.BeforeConnect(conn);
    EXPECT_EQ(conn.ConnectString(), before);
}

// ---- Opening real databases -------------------------------------------------------------------

class TConnectorSQLiteTest : public TConnectorTest {
protected:
    /// Creates an SQLite database file with a version table.
    QString CreateDatabase(const QString& name)
    {
        QString path = FDir.filePath(name);
        TConnection conn;
        conn.ProviderName = QStringLiteral("SQLite");
        conn.Database = path;
        // Lets Open create the missing file; the row 42 tells later queries that they reached this
        // database.
        conn.SetSpecificOption(QStringLiteral("SQLite.CreateDatabase"), QStringLiteral("True"));
        conn.Open();
        conn.ExecSQL(QStringLiteral("create table VNH_Version (Version integer)"));
        conn.ExecSQL(QStringLiteral("insert into VNH_Version values (42)"));
        conn.Close();
        return path;
    }
};

TEST_F(TConnectorSQLiteTest, OpensPlainFileWithAndWithoutDirect)
{
    QString db = CreateDatabase(QStringLiteral("vnh.db"));
    // Direct 1 and Direct 0 must both open an unencrypted file.
    for (const char* direct : {"1", "0"}) {
        SCOPED_TRACE(direct);
        TConnection conn;
        TKorvinConnector connector(conn);
        connector.SetConnectionFile(
            Config({{"ProviderName", "SQLITE"}, {"Database", db}, {"Direct", direct}}));
        ASSERT_TRUE(connector.Connect()) << connector.ErrorMessage().toStdString();
        EXPECT_EQ(connector.ErrorMessage(), QString());
        EXPECT_TRUE(conn.Connected());
        TQuery query(conn);
        query.SetSQL(QStringLiteral("select Version from VNH_Version"));
        query.Open();
        EXPECT_EQ(query.FieldByName(QStringLiteral("Version")).AsInteger(), 42);
        query.Close();
        // Whatever the keyed attempt did, the plain one ran last.
        EXPECT_EQ(conn.SpecificOption(QStringLiteral("SQLite.EncryptionKey")), QString());
        // With Direct 0 the algorithm leBlowfish remains on the connection, and with Direct 1
        // nothing does; the key is empty in both cases.
        EXPECT_EQ(conn.SpecificOption(QStringLiteral("SQLite.EncryptionAlgorithm")),
                  QString::fromLatin1(direct) == QLatin1String("0") ? QStringLiteral("leBlowfish")
                                                                    : QString());

        // A second opening adds nothing to the connection string.
        QString connectString = conn.ConnectString();
        EXPECT_EQ(connectString.count(QStringLiteral("Use Unicode=True"), Qt::CaseInsensitive), 1);
        EXPECT_EQ(connectString.count(QStringLiteral("Login Prompt=False"), Qt::CaseInsensitive), 1);
        // Connecting again on the open connection must succeed and leave the connect string
        // unchanged.
        ASSERT_TRUE(connector.Connect()) << connector.ErrorMessage().toStdString();
        EXPECT_EQ(conn.ConnectString(), connectString);
    }
}

TEST_F(TConnectorSQLiteTest, FailureGivesThePlainAttemptsText)
{
    // A file in a folder that does not exist can be neither opened nor created, so every attempt
    // fails.
    QString db = FDir.filePath(QStringLiteral("no-such-folder/vnh.db"));
    for (const char* direct : {"1", "0"}) {
        SCOPED_TRACE(direct);
        TConnection conn;
        TKorvinConnector connector(conn);
        connector.SetConnectionFile(
            Config({{"ProviderName", "SQLITE"}, {"Database", db}, {"Direct", direct}}));
        EXPECT_FALSE(connector.Connect());
        EXPECT_FALSE(connector.ErrorMessage().isEmpty());
        EXPECT_FALSE(conn.Connected());

        // The plain attempt alone gives the same text.
        TConnection plain;
        // A connection set up by hand, without the connector, yields the error text of a plain
        // open for comparison.
        plain.ProviderName = QStringLiteral("SQLite");
        plain.Database = db;
        // If the plain open does not throw, there is nothing to compare and the test fails.
        try {
            plain.Open();
            ADD_FAILURE() << "opening a file in a missing folder succeeded";
        } catch (const EDatabaseError& e) {
            // The connector's message must be the plain open's, whichever Direct value was used.
            EXPECT_EQ(connector.ErrorMessage(), e.Message());
        }
    }
}

TEST_F(TConnectorTest, OpensAccessFixture)
{
    QString dir = AccessFixtureDir();
    // Skipped rather than failed where AccessFixtureDir finds no fixtures.
    if (dir.isEmpty())
        GTEST_SKIP() << "no Access fixtures in ../shared/fixtures/access";
    TConnection conn;
    TKorvinConnector connector(conn);
    connector.SetConnectionFile(
        Config({{"ProviderName", "MSACCESS"}, {"Database", dir + QStringLiteral("/ace-test.accdb")}}));
    ASSERT_TRUE(connector.Connect()) << connector.ErrorMessage().toStdString();
    TQuery query(conn);
    query.SetSQL(QStringLiteral("select * from Table1"));
    query.Open();
    EXPECT_FALSE(query.Eof());
    query.Close();
    QString connectString = conn.ConnectString();
    EXPECT_TRUE(connectString.endsWith(QStringLiteral(";Use Unicode=True;Login Prompt=False")))
        << connectString.toStdString();
    // A second Connect must not append the parameters again.
    ASSERT_TRUE(connector.Connect()) << connector.ErrorMessage().toStdString();
    EXPECT_EQ(conn.ConnectString(), connectString);
}

TEST_F(TConnectorTest, ConnectWithoutProviderReportsTheLayersText)
{
    TConnection conn;
    TKorvinConnector connector(conn);
    // DB2 sets no provider name, so the failure text comes from below the connector; the test
    // checks only that there is one.
    connector.SetConnectionFile(Config({{"ProviderName", "DB2"}, {"Server", "127.0.0.1"}}));
    EXPECT_FALSE(connector.Connect());
    EXPECT_FALSE(connector.ErrorMessage().isEmpty());
}

namespace {

/// A database of its own on the test server, with a version table; dropped again at the end.
class TScratchPostgres {
public:
    // The database is named from the process id and a static counter, so parallel runs and several
    // instances in one run do not clash. "drop if exists" first clears a leftover of the same
    // name. The database is created over a connection to the postgres database and then filled
    // over a second connection to the new one.
    explicit TScratchPostgres(const TServerParams& server) : FServer(server)
    {
        static int counter = 0;
        FName = QStringLiteral("vnh_conn_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        TConnection admin;
        AdminSetup(admin, QStringLiteral("postgres"));
        admin.Open();
        admin.ExecSQL(QStringLiteral("drop database if exists %1").arg(FName));
        admin.ExecSQL(QStringLiteral("create database %1").arg(FName));
        admin.Close();

        TConnection conn;
        AdminSetup(conn, FName);
        conn.Open();
        conn.ExecSQL(QStringLiteral("create table VNH_Version (Version integer)"));
        conn.ExecSQL(QStringLiteral("insert into VNH_Version values (7)"));
        conn.Close();
    }
    // "with (force)" ends sessions still connected to the scratch database so the drop can go
    // ahead. Database errors are swallowed, since an exception leaving a destructor would
    // terminate the program.
    ~TScratchPostgres()
    {
        try {
            TConnection admin;
            AdminSetup(admin, QStringLiteral("postgres"));
            admin.Open();
            admin.ExecSQL(QStringLiteral("drop database if exists %1 with (force)").arg(FName));
        } catch (const EDatabaseError&) {
        }
    }
    QString Name() const { return FName; }

private:
    // Fills conn with the server's parameters and the given database, replacing whatever it held.
    void AdminSetup(TConnection& conn, const QString& database) const
    {
        conn.ProviderName = QStringLiteral("PostgreSQL");
        conn.Server = FServer.Host;
        conn.Port = FServer.Port;
        conn.Username = FServer.User;
        conn.Password = FServer.Password;
        conn.Database = database;
    }

    TServerParams FServer;
    QString FName;
};

} // namespace

TEST_F(TConnectorTest, ConnectsToPostgres)
{
    VNH_REQUIRE_POSTGRES();
    TServerParams server = *TestPostgres();
    TScratchPostgres db(server);
    // Builds a file for the given password; all other keys are the same in both files.
    auto config = [&](const QString& password) {
        return Config({{"ProviderName", "POSTGRESQL"},
                       {"ProviderType", "POSTGRESQL"},
                       {"Server", server.Host},
                       {"Port", QString::number(server.Port)},
                       {"Database", db.Name()},
                       {"Username", server.User},
                       {"Password", Encrypted(password)},
                       {"Direct", "0"},
                       {"Schema", "public"}});
    };

    TConnection conn;
    TKorvinConnector connector(conn);
    // A wrong password comes first: Connect fails, ErrorMessage carries the server's
    // authentication text, and conn stays closed.
    connector.SetConnectionFile(config(QStringLiteral("wrong-") + server.Password));
    EXPECT_FALSE(connector.Connect());
    EXPECT_TRUE(connector.ErrorMessage().contains(QStringLiteral("password authentication failed")))
        << connector.ErrorMessage().toStdString();
    EXPECT_FALSE(conn.Connected());

    // The same connector then takes the right file and must connect with an empty ErrorMessage, so
    // an earlier failure does not stick.
    connector.SetConnectionFile(config(server.Password));
    ASSERT_TRUE(connector.Connect()) << connector.ErrorMessage().toStdString();
    EXPECT_EQ(connector.ErrorMessage(), QString());
    EXPECT_EQ(connector.DBFormat(), QStringLiteral("POSTGRESQL"));
    TQuery query(conn);
    query.SetSQL(QStringLiteral("select Version from VNH_Version"));
    query.Open();
    EXPECT_EQ(query.FieldByName(QStringLiteral("Version")).AsInteger(), 7);
    query.Close();
    // PostgreSQL is among the formats that BeforeConnect leaves alone.
    EXPECT_FALSE(conn.ConnectString().contains(QStringLiteral("Use Unicode"), Qt::CaseInsensitive));
    conn.Close();
}
