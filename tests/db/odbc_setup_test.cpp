// Driver choice and connection strings of the ODBC provider, for every system, without a server.

#include "db/db_error.h"
#include "db/driver.h"
#include "db/odbc/odbc_setup.h"

#include <gtest/gtest.h>

namespace {

// Names of Microsoft's SQL Server drivers 18 and 17 and of its Access driver; cases add them to
// the installed list to see which driver is chosen.
const QString kMs18 = "ODBC Driver 18 for SQL Server";
const QString kMs17 = "ODBC Driver 17 for SQL Server";
const QString kAccess = "Microsoft Access Driver (*.mdb, *.accdb)";
// The installed drivers in most cases: none of Microsoft's, so FreeTDS, MariaDB Unicode, MDBTools
// and PostgreSQL Unicode are all there is unless a case adds more.
const QStringList kDebian = {"FreeTDS", "MariaDB Unicode", "MDBTools", "PostgreSQL Unicode"};

// Parameters of a server system on port 1433. The password holds ';' and '}', so every expected
// string shows it braced with the '}' doubled, as PWD={p;w}}d}. Options go to SpecificOptions
// under keys that start with the provider's name, as "SQL Server.Provider".
TConnectParams Server(const QString& provider, const QMap<QString, QString>& options = {})
{
    TConnectParams params;
    params.ProviderName = provider;
    params.Server = "db.example";
    params.Port = 1433;
    params.Database = "VNH";
    params.Username = "sa";
    params.Password = "p;w}d";
    params.SpecificOptions = options;
    return params;
}

// Parameters for an Access file: no server or port, and the path in Database ends up as DBQ. The
// password 'x;y' comes out braced, as PWD={x;y}.
TConnectParams AccessFile(const QString& path)
{
    TConnectParams params;
    params.ProviderName = "Access";
    params.Database = path;
    params.Username = "Administrator";
    params.Password = "x;y";
    return params;
}

} // namespace

TEST(OdbcSetup, ConnectionStringPerSystemAndInstalledDrivers)
{
    // One connection string per case, from the system, its parameters and the drivers found
    // installed; what names the case in the failure output.
    struct Case {
        const char* what;
        TOdbcSystem system;
        TConnectParams params;
        QStringList installed;
        QString expected;
    };
    // With Oracle.Direct, a server and port 1521, DBQ gets an easy-connect address,
    // //db.example:1521/VNH; with the server cleared, DBQ gets the database name alone.
    TConnectParams oracleService = Server("Oracle", {{"Oracle.Direct", "True"}});
    oracleService.Port = 1521;
    TConnectParams oracleTns = oracleService;
    oracleTns.Server.clear();
    TConnectParams mysql = Server("MySQL");
    mysql.Port = 3306;
    // Port 0 leaves the Port= pair out entirely instead of writing Port=0.
    TConnectParams noPort = Server("SQL Server", {{"SQL Server.Provider", "prDirect"}});
    noPort.Port = 0;
    // prDirect takes FreeTDS even with driver 18 installed. prAuto, or no Provider option at all,
    // takes driver 18 before 17 whatever the list's order, and FreeTDS only when neither is
    // installed. FreeTDS gets Server and Port as separate pairs; Microsoft's drivers get
    // Server=host,port plus TrustServerCertificate=yes. Access braces DBQ only when the path holds
    // ';', and only Microsoft's driver adds Exclusive=0.
    const Case cases[] = {
        {"direct: FreeTDS with TDS 7.4", osSqlServer,
         Server("SQL Server", {{"SQL Server.Provider", "prDirect"}}), kDebian + QStringList{kMs18},
         "Driver=FreeTDS;Server=db.example;Port=1433;Database=VNH;UID=sa;PWD={p;w}}d};TDS_Version=7.4;"
         "ClientCharset=UTF-8;"},
        {"direct without port", osSqlServer, noPort, kDebian,
         "Driver=FreeTDS;Server=db.example;Database=VNH;UID=sa;PWD={p;w}}d};TDS_Version=7.4;ClientCharset="
         "UTF-8;"},
        {"auto: Microsoft's driver 18 first", osSqlServer,
         Server("SQL Server", {{"SQL Server.Provider", "prAuto"}}), kDebian + QStringList{kMs17, kMs18},
         "Driver=ODBC Driver 18 for SQL Server;Server=db.example,1433;Database=VNH;UID=sa;PWD={p;w}}d};"
         "TrustServerCertificate=yes;"},
        {"auto: driver 17", osSqlServer, Server("SQL Server"), kDebian + QStringList{kMs17},
         "Driver=ODBC Driver 17 for SQL Server;Server=db.example,1433;Database=VNH;UID=sa;PWD={p;w}}d};"
         "TrustServerCertificate=yes;"},
        {"auto falls back to FreeTDS", osSqlServer, Server("SQL Server", {{"SQL Server.Provider", "prAuto"}}),
         kDebian,
         "Driver=FreeTDS;Server=db.example;Port=1433;Database=VNH;UID=sa;PWD={p;w}}d};TDS_Version=7.4;"
         "ClientCharset=UTF-8;"},
        {"installation names its own drivers", osSqlServer,
         Server("SQL Server", {{"SQL Server.Provider", "prDirect"},
                               {"SQL Server.DirectDriver", "TDS (local)"},
                               {"SQL Server.TDSVersion", "8.0"}}),
         kDebian + QStringList{"TDS (local)"},
         "Driver=TDS (local);Server=db.example;Port=1433;Database=VNH;UID=sa;PWD={p;w}}d};TDS_Version=8.0;"
         "ClientCharset=UTF-8;"},
        {"Oracle: easy-connect address", osOracle, oracleService,
         kDebian + QStringList{"Oracle in instantclient_21_12"},
         "Driver=Oracle in instantclient_21_12;DBQ=//db.example:1521/VNH;UID=sa;PWD={p;w}}d};"},
        {"Oracle: net service name without server", osOracle, oracleTns,
         kDebian + QStringList{"Oracle in OraClient19Home1"},
         "Driver=Oracle in OraClient19Home1;DBQ=VNH;UID=sa;PWD={p;w}}d};"},
        {"Access: Microsoft's driver where installed", osAccess, AccessFile("/data/VNH.accdb"),
         kDebian + QStringList{kAccess},
         "Driver=Microsoft Access Driver (*.mdb, *.accdb);DBQ=/data/VNH.accdb;UID=Administrator;PWD={x;y};"
         "Exclusive=0;"},
        {"Access: MDBTools otherwise", osAccess, AccessFile("/data/a;b.mdb"), kDebian,
         "Driver=MDBTools;DBQ={/data/a;b.mdb};UID=Administrator;PWD={x;y};"},
        {"MySQL: MariaDB Connector/ODBC", osMySql, mysql, kDebian,
         "Driver=MariaDB "
         "Unicode;Server=db.example;Port=3306;Database=VNH;UID=sa;PWD={p;w}}d};CHARSET=utf8mb4;CONN_TIMEOUT="
         "16;"},
        {"generic: PostgreSQL through ODBC", osGeneric,
         Server("ODBC", {{"ODBC.Driver", "PostgreSQL Unicode"}}), kDebian,
         "Driver=PostgreSQL "
         "Unicode;Server=db.example;Port=1433;Database=VNH;UID=sa;PWD={p;w}}d};BoolsAsChar=0;"},
    };
    // Besides the exact string, Driver must equal the value of the first pair in Params, so the
    // Driver= pair has to come first.
    for (const Case& c : cases) {
        TOdbcSetup setup = OdbcSetupFor(c.system, c.params, c.installed);
        EXPECT_EQ(setup.ConnectString(), c.expected) << c.what;
        EXPECT_EQ(setup.Driver, setup.Params.front().second) << c.what;
    }
}

// Only SQLite3 is installed, so no system finds its driver. Each case must throw EDatabaseError
// whose message holds every listed part: the option to set where no name is known
// (Oracle.OdbcDriver), the quoted name where one was given, or the names of the drivers looked
// for.
TEST(OdbcSetup, MissingDriverIsNamedInTheError)
{
    struct Case {
        TOdbcSystem system;
        TConnectParams params;
        QStringList mustMention;
    };
    const Case cases[] = {
        {osOracle, Server("Oracle"), {"Oracle", "Oracle.OdbcDriver"}},
        {osOracle,
         Server("Oracle", {{"Oracle.OdbcDriver", "Oracle in XE"}}),
         {"\"Oracle in XE\"", "nicht installiert"}},
        {osSqlServer,
         Server("SQL Server", {{"SQL Server.Provider", "prDirect"}, {"SQL Server.DirectDriver", "TDS"}}),
         {"\"TDS\""}},
        {osAccess, AccessFile("/x.mdb"), {kAccess, "MDBTools"}},
        {osMySql, Server("MySQL"), {"MariaDB Unicode"}},
        {osGeneric, Server("ODBC"), {"ODBC.Driver"}},
    };
    for (const Case& c : cases) {
        try {
            OdbcSetupFor(c.system, c.params, {"SQLite3"});
            // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining systems.
            ADD_FAILURE() << "no error for " << OdbcProviderName(c.system).toStdString();
        } catch (const EDatabaseError& e) {
            for (const QString& part : c.mustMention)
                EXPECT_TRUE(e.Message().contains(part)) << e.Message().toStdString();
        }
    }
}

TEST(OdbcSetup, LoginTimeoutEndsJustAfterTheConnectionsLimit)
{
    // The connection stops waiting at its limit; the driver gives up a second later by itself.
    TConnectParams params = AccessFile("/x.mdb");
    // With no time-out set, the login time-out is 16; ConnectTimeout 3 gives 4, one second more.
    EXPECT_EQ(OdbcSetupFor(osAccess, params, kDebian).LoginTimeout, 16);
    params.ConnectTimeout = 3;
    EXPECT_EQ(OdbcSetupFor(osAccess, params, kDebian).LoginTimeout, 4);
    // ConnectTimeout goes back to 0 so that only the Access.ConnectionTimeout option decides; its
    // 3 is taken as it stands, without the added second.
    params.ConnectTimeout = 0;
    params.SpecificOptions["Access.ConnectionTimeout"] = "3";
    EXPECT_EQ(OdbcSetupFor(osAccess, params, kDebian).LoginTimeout, 3);

    // MariaDB's login time-out does not cover the wait for the server's greeting; CONN_TIMEOUT does.
    TConnectParams mysql;
    // Only Server and ConnectTimeout are set. A limit of 7 seconds shows up as CONN_TIMEOUT=8; the
    // failure message builds the string again to show it.
    mysql.Server = QStringLiteral("db");
    mysql.ConnectTimeout = 7;
    EXPECT_TRUE(
        OdbcSetupFor(osMySql, mysql, kDebian).ConnectString().contains(QStringLiteral("CONN_TIMEOUT=8")))
        << OdbcSetupFor(osMySql, mysql, kDebian).ConnectString().toStdString();
}
