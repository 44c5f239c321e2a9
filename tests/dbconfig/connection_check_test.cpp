// "Verbindungstest": the window's values against real databases, and the set-up per format.

#include "form_fixture.h"

#include "config/credentials.h"
#include "config/korvin_connector.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// Every error box of the connection test starts with this prefix; success is the exact kSuccess
// text.
const QString kFailure = QStringLiteral("Fehler beim Verbindungsaufbau zur Datenbank: ");
const QString kSuccess = QStringLiteral("Verbindung zur Datenbank erfolgreich hergestellt");

/// A database of its own on the test server: VNH_Version in schema "vnh", nothing in "public".
class TScratchPostgres {
public:
    // The name joins the process id and a per-process counter; for example, pid 4711's second
    // instance is vnh_cfgtest_4711_2. This keeps parallel test processes and several instances
    // apart. A leftover database of the same name is dropped before creating. Administrative
    // statements go through the "postgres" database; the schema and table are then made inside the
    // new one. Any EDatabaseError here escapes the constructor and fails the test.
    explicit TScratchPostgres(const TServerParams& server) : FServer(server)
    {
        static int counter = 0;
        FName = QStringLiteral("vnh_cfgtest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        TConnection admin;
        Setup(admin, QStringLiteral("postgres"));
        admin.Open();
        admin.ExecSQL(QStringLiteral("drop database if exists %1").arg(FName));
        admin.ExecSQL(QStringLiteral("create database %1").arg(FName));
        admin.Close();

        TConnection conn;
        Setup(conn, FName);
        conn.Open();
        conn.ExecSQL(QStringLiteral("create schema vnh"));
        conn.ExecSQL(QStringLiteral("create table vnh.VNH_Version (Version integer)"));
        conn.Close();
    }
    // The drop uses "with (force)" so sessions still open on the scratch database do not block it.
    // EDatabaseError is swallowed so the destructor does not throw, even while a failed assertion
    // is unwinding.
    ~TScratchPostgres()
    {
        try {
            TConnection admin;
            Setup(admin, QStringLiteral("postgres"));
            admin.Open();
            admin.ExecSQL(QStringLiteral("drop database if exists %1 with (force)").arg(FName));
        } catch (const EDatabaseError&) {
        }
    }
    QString Name() const { return FName; }

private:
    // Only the server and login are set, with no schema or provider options. This is enough for
    // the create and drop statements above.
    void Setup(TConnection& conn, const QString& database) const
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

class ConnectionCheckTest : public FormTest {
protected:
    /// Runs "Verbindungstest" and gives the one message it showed, error texts marked "E:".
    QString RunTest(TForm1& form)
    {
        Boxes.Errors.clear();
        Boxes.Others.clear();
        form.btnConnectClick();
        EXPECT_EQ(Boxes.Errors.size() + Boxes.Others.size(), 1) << Boxes.Errors.join(" | ").toStdString();
        EXPECT_FALSE(form.Connection().Connected());
        if (!Boxes.Errors.isEmpty())
            return QStringLiteral("E:") + Boxes.Errors.first();
        return Boxes.Others.value(0);
    }

    void FillServer(TForm1& form, const TServerParams& server, const QString& database, const QString& schema)
    {
        // The format is chosen before the fields are filled, the same order MSSQL/Oracle cases use
        // below.
        SelectFormat(form, QStringLiteral("POSTGRESQL"));
        form.edServer->setText(server.Host);
        form.edPort->setText(QString::number(server.Port));
        form.edUser->setText(server.User);
        form.edPW->setText(server.Password);
        form.edDatabase->setText(database);
        form.edSchema->setText(schema);
    }
};

} // namespace

TEST_F(ConnectionCheckTest, PostgresNeedsTheVersionTableInTheSchema)
{
    VNH_REQUIRE_POSTGRES();
    TServerParams server = *TestPostgres();
    TScratchPostgres db(server);
    auto form = MakeForm();
    FillServer(*form, server, db.Name(), QStringLiteral("vnh"));
    EXPECT_EQ(RunTest(*form), kSuccess);

    // Changed in the window, not saved: the test takes the new values.
    form->edSchema->setText(QStringLiteral("public"));
    // The message names the missing table, the server's own words follow, then the server it is about.
    EXPECT_EQ(RunTest(*form),
              QStringLiteral("E:") + kFailure +
                  QStringLiteral("Die Tabelle VNH_Version fehlt im Schema \"public\" "
                                 "(relation \"vnh_version\" does not exist) (%1:%2, Datenbank %3)")
                      .arg(server.Host)
                      .arg(server.Port)
                      .arg(db.Name()));

    // After the wrong-schema failure the schema is set back. Only the prefix and the user name are
    // checked, since the server's own text for a bad login is not fixed.
    form->edSchema->setText(QStringLiteral("vnh"));
    form->edPW->setText(QStringLiteral("wrong-") + server.Password);
    QString badLogin = RunTest(*form);
    EXPECT_TRUE(badLogin.startsWith(QStringLiteral("E:") + kFailure)) << badLogin.toStdString();
    EXPECT_TRUE(badLogin.contains(server.User)) << badLogin.toStdString();

    // A test after a failed one starts afresh.
    form->edPW->setText(server.Password);
    EXPECT_EQ(RunTest(*form), kSuccess);

    // The test runs over IPv4 without SSL and waits at most 15 s for the server.
    TConnection& conn = form->Connection();
    // Form's Connection() still holds the options of the last, successful test, so these show how
    // a PostgreSQL test was configured.
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("PostgreSQL.IPVersion")), QStringLiteral("ivIPv4"));
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("PostgreSQL.SSLMode")), QStringLiteral("smDisable"));
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("PostgreSQL.ConnectionTimeout")), QStringLiteral("15"));
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("PostgreSQL.Schema")), QStringLiteral("vnh"));

    // Without a chosen format the values reach no provider, not even the one of the last test.
    form->cbxDBFormat->setCurrentIndex(-1);
    QString noFormat = RunTest(*form);
    EXPECT_TRUE(noFormat.startsWith(QStringLiteral("E:") + kFailure)) << noFormat.toStdString();
}

// What each server format puts on the connection; nothing listens on port 1, so each test fails.
TEST_F(ConnectionCheckTest, ServerFormatsSetUpTheConnection)
{
    // Direct drives chbxDirect. Port is the field's text and ExpectedPort what must land on the
    // connection; in the second Oracle case an empty field gives 0. OptionName/OptionValue is one
    // provider-specific option per format.
    struct TCase {
        const char* Format;
        bool Direct;
        const char* Port;
        int ExpectedPort;
        const char* ProviderName;
        const char* OptionName;
        const char* OptionValue;
    };
    const TCase cases[] = {
        {"MSSQL", true, "1", 1, "SQL Server", "SQL Server.Provider", "prAuto"},
        {"ORACLE", true, "1", 1, "Oracle", "Oracle.Direct", "True"},
        {"ORACLE", false, "", 0, "Oracle", "Oracle.Direct", "False"},
        {"POSTGRESQL", false, "1", 1, "PostgreSQL", "PostgreSQL.Schema", "vnh"},
    };
    // One form serves all cases, so each case also shows that switching format replaces the
    // previous provider's set-up.
    auto form = MakeForm();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Format);
        SelectFormat(*form, QString::fromLatin1(c.Format));
        form->edServer->setText(QStringLiteral("127.0.0.1"));
        form->edPort->setText(QString::fromLatin1(c.Port));
        form->edUser->setText(QStringLiteral("vnh"));
        // The password holds ';' and '=', which are connection-string separators; the check below
        // shows it arrives on the connection unchanged.
        form->edPW->setText(QStringLiteral("pw;x="));
        form->edDatabase->setText(QStringLiteral("vnhdb"));
        form->edSchema->setText(QStringLiteral("vnh"));
        form->chbxDirect->setChecked(c.Direct);

        QString message = RunTest(*form);
        EXPECT_TRUE(message.startsWith(QStringLiteral("E:") + kFailure)) << message.toStdString();
        // "E:" plus the prefix is 2 + kFailure.size() characters; a longer message means the
        // database's own text followed.
        EXPECT_GT(message.size(), 2 + kFailure.size()) << "the database's text is missing";
        TConnection& conn = form->Connection();
        EXPECT_EQ(conn.ProviderName, QString::fromLatin1(c.ProviderName));
        EXPECT_EQ(conn.Server, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(conn.Port, c.ExpectedPort);
        EXPECT_EQ(conn.Database, QStringLiteral("vnhdb"));
        EXPECT_EQ(conn.Username, QStringLiteral("vnh"));
        EXPECT_EQ(conn.Password, QStringLiteral("pw;x="));
        EXPECT_EQ(conn.SpecificOption(QString::fromLatin1(c.OptionName)), QString::fromLatin1(c.OptionValue));
    }
}

TEST_F(ConnectionCheckTest, AccessUsesTheBuiltInCredentialsAndCreatesNoFile)
{
    // The bool selects the expected built-in password. Only "missing.ACCDB" expects the accdb one,
    // so the extension check ignores case. "missing.mdb", a bare "missing" and "missing.accdb.bak"
    // all expect the mdb password, so only the final extension counts.
    const std::pair<const char*, bool> cases[] = {
        {"missing.ACCDB", true}, {"missing.mdb", false}, {"missing", false}, {"missing.accdb.bak", false}};
    auto form = MakeForm();
    SelectFormat(*form, QStringLiteral("MSACCESS"));
    for (const auto& [name, accdb] : cases) {
        SCOPED_TRACE(name);
        QString file = Path(QString::fromLatin1(name));
        form->edDBFile->setText(file);
        QString message = RunTest(*form);
        EXPECT_TRUE(message.startsWith(QStringLiteral("E:") + kFailure)) << message.toStdString();
        // ForceCreateDatabase is "False", and the file must still not exist after the failed test.
        EXPECT_FALSE(QFileInfo::exists(file));
        TConnection& conn = form->Connection();
        EXPECT_EQ(conn.ProviderName, QStringLiteral("Access"));
        EXPECT_EQ(conn.Database, file);
        EXPECT_EQ(conn.Username, QStringLiteral("Administrator"));
        EXPECT_EQ(conn.Password, accdb ? GetAccdbPassword() : GetMdbPassword());
        EXPECT_EQ(conn.SpecificOption(QStringLiteral("Access.ExclusiveLock")), QStringLiteral("False"));
        EXPECT_EQ(conn.SpecificOption(QStringLiteral("Access.ForceCreateDatabase")), QStringLiteral("False"));
    }
}

TEST_F(ConnectionCheckTest, OpensAccessFixtures)
{
    // An empty directory means the fixtures were not found; the test is skipped instead of
    // failing.
    QString dir = AccessFixtureDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no Access fixtures in ../shared/fixtures/access";
    auto form = MakeForm();
    SelectFormat(*form, QStringLiteral("MSACCESS"));
    for (const char* name : {"ace-test.accdb", "jet3-test.mdb"}) {
        SCOPED_TRACE(name);
        form->edDBFile->setText(dir + QLatin1Char('/') + QString::fromLatin1(name));
        EXPECT_EQ(RunTest(*form), kSuccess);
    }
}

// The file the window saves is what the connector opens: same keys, same password protection.
TEST_F(ConnectionCheckTest, ConnectorOpensWhatTheWindowSaved)
{
    VNH_REQUIRE_POSTGRES();
    TServerParams server = *TestPostgres();
    TScratchPostgres db(server);
    auto form = MakeForm();
    FillServer(*form, server, db.Name(), QStringLiteral("vnh"));
    QString file = Path(QStringLiteral("saved.vdbcfg"));
    // The window writes the file, then a separate connector reads it and connects. Matching
    // passwords show the saved password is read back correctly.
    form->WriteConfigFile(file);

    TConnection conn;
    TKorvinConnector connector(conn);
    connector.SetConnectionFile(file);
    EXPECT_EQ(connector.DBFormat(), QStringLiteral("POSTGRESQL"));
    ASSERT_TRUE(connector.Connect()) << connector.ErrorMessage().toStdString();
    EXPECT_EQ(conn.Password, server.Password);
    conn.Close();
}

// SQLite as the transfer program opens it: an existing file answers, a missing one is named and not
// made; what the window saves, the connector opens.
TEST_F(ConnectionCheckTest, SQLiteFileIsTestedAndSavedForTheConnector)
{
    const QString database = Path(QStringLiteral("vnh.db"));
    {
        // The creator lives in its own block, so it goes out of scope before the form tests the
        // same file.
        TConnection creator;
        creator.ProviderName = QStringLiteral("SQLite");
        creator.Database = database;
        creator.SetSpecificOption(QStringLiteral("SQLite.CreateDatabase"), QStringLiteral("True"));
        creator.Open();
        creator.ExecSQL(QStringLiteral("create table VNH_Version (Version integer)"));
    }
    auto form = MakeForm();
    SelectFormat(*form, QStringLiteral("SQLITE"));
    form->edDBFile->setText(Path(QStringLiteral("fehlt.db")));
    // A missing SQLite file must fail the test and must not be created by it.
    EXPECT_TRUE(RunTest(*form).startsWith(QStringLiteral("E:") + kFailure));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("fehlt.db"))));

    form->edDBFile->setText(database);
    EXPECT_EQ(RunTest(*form), kSuccess);

    const QString file = Path(QStringLiteral("sqlite.vdbcfg"));
    form->WriteConfigFile(file);
    TConnection conn;
    TKorvinConnector connector(conn);
    connector.SetConnectionFile(file);
    EXPECT_EQ(connector.DBFormat(), QStringLiteral("SQLITE"));
    ASSERT_TRUE(connector.Connect()) << connector.ErrorMessage().toStdString();
    // Querying VNH_Version through the connector's connection shows it opened the file made above,
    // not a new empty one.
    conn.ExecSQL(QStringLiteral("select * from VNH_Version"));
}

TEST_F(ConnectionCheckTest, MySQLServerIsTestedAndSavedForTheConnector)
{
    VNH_REQUIRE_MARIADB();
    // VNH_REQUIRE_MARIADB comes first, so the optional is dereferenced below without a check.
    const std::optional<TServerParams> server = TestMariaDb();
    auto form = MakeForm();
    SelectFormat(*form, QStringLiteral("MYSQL"));
    form->edServer->setText(server->Host);
    form->edPort->setText(QString::number(server->Port));
    form->edUser->setText(server->User);
    form->edPW->setText(server->Password);
    form->edDatabase->setText(QStringLiteral("vnh_gibt_es_nicht"));
    // A database that does not exist on the server must fail; "mysql" then serves as one that
    // does.
    EXPECT_TRUE(RunTest(*form).startsWith(QStringLiteral("E:") + kFailure));

    form->edDatabase->setText(QStringLiteral("mysql"));
    EXPECT_EQ(RunTest(*form), kSuccess);

    const QString file = Path(QStringLiteral("mysql.vdbcfg"));
    form->WriteConfigFile(file);
    TConnection conn;
    TKorvinConnector connector(conn);
    connector.SetConnectionFile(file);
    EXPECT_EQ(connector.DBFormat(), QStringLiteral("MYSQL"));
    ASSERT_TRUE(connector.Connect()) << connector.ErrorMessage().toStdString();
    EXPECT_EQ(conn.Password, server->Password);
}

TEST_F(ConnectionCheckTest, FirebirdServerIsTestedAndSavedForTheConnector)
{
    VNH_REQUIRE_FIREBIRD();
    const std::optional<TServerParams> server = TestFirebird();
    // The pid in the name keeps parallel runs from sharing a database file in the server's folder.
    const QString database =
        QStringLiteral("%1/vnh_dbconfig_%2.fdb").arg(server->Folder).arg(QCoreApplication::applicationPid());
    {
        TConnection creator;
        creator.ProviderName = QStringLiteral("InterBase");
        creator.Server = server->Host;
        creator.Port = server->Port;
        creator.Database = database;
        creator.Username = server->User;
        creator.Password = server->Password;
        // The option prefix is written "Interbase" while the provider is "InterBase"; the read of
        // Interbase.Charset below uses the same spelling.
        creator.SetSpecificOption(QStringLiteral("Interbase.CreateDatabase"), QStringLiteral("True"));
        creator.Open();
    }
    auto form = MakeForm();
    SelectFormat(*form, QStringLiteral("FIREBIRD"));
    form->edServer->setText(server->Host);
    form->edPort->setText(QString::number(server->Port));
    form->edUser->setText(server->User);
    form->edPW->setText(server->Password);
    form->edDatabase->setText(server->Folder + QStringLiteral("/vnh_gibt_es_nicht.fdb"));
    EXPECT_TRUE(RunTest(*form).startsWith(QStringLiteral("E:") + kFailure));

    form->edDatabase->setText(database);
    EXPECT_EQ(RunTest(*form), kSuccess);

    const QString file = Path(QStringLiteral("firebird.vdbcfg"));
    form->WriteConfigFile(file);
    TConnection conn;
    TKorvinConnector connector(conn);
    connector.SetConnectionFile(file);
    EXPECT_EQ(connector.DBFormat(), QStringLiteral("FIREBIRD"));
    ASSERT_TRUE(connector.Connect()) << connector.ErrorMessage().toStdString();
    // The file's character set option stays as described; the text arrives in UTF8 all the same.
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("Interbase.Charset")), QStringLiteral("WIN1252"));
    TQuery query(conn);
    query.SetSQL(
        QStringLiteral("select cast('Grüße € 😀' as varchar(20) character set utf8) from rdb$database"));
    query.Open();
    EXPECT_EQ(query.Fields(0).AsString(), QStringLiteral("Grüße € 😀"));
    query.Close();
    conn.Close();
    // The database was made for this test only and is removed after the connection is closed.
    QFile::remove(database);
}
