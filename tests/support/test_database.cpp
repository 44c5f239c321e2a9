/*
 * Creates one throwaway database per test and writes its connection configuration file. The
 * TE2EDatabase constructor makes the database first: an SQLite or Firebird file through a
 * connection opened with a create option, or a server database through an admin connection. It
 * then writes the configuration. SetUp fills a connection the same way for Connect, WriteConfig
 * and the Exec helpers, so all of them reach the same database. The destructor drops server
 * databases and deletes Firebird files, while SQLite files go with the temporary folder.
 */
#include "support/test_database.h"

#include "config/ini_file.h"
#include "config/password.h"
#include "db/db_error.h"
#include "db/query.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <optional>

namespace {

// Every configuration file written here puts its keys under this one section, which is erased
// first, so a rewritten file keeps no keys from an earlier write.
const QString kSection = QStringLiteral("Korvinconnection");

// Only the three server systems have environment parameters; SQLite and the embedded Firebird file
// give nothing.
std::optional<TServerParams> ServerOf(TE2ESystem system)
{
    switch (system) {
    case esPostgreSQL:
        return TestPostgres();
    case esMySQL:
        return TestMariaDb();
    case esFirebird:
        return TestFirebird();
    default:
        return std::nullopt;
    }
}

// The Firebird database file of a test: on the server in the folder it may write to, or embedded.
void SetUpFirebird(TConnection& connection, TE2ESystem system, const QString& file)
{
    connection.ProviderName = QStringLiteral("InterBase");
    connection.Database = file;
    // The embedded file needs no server, port or password, only the user name.
    if (system == esFirebirdFile) {
        connection.Username = QStringLiteral("SYSDBA");
        return;
    }
    // Dereferenced unchecked: reaching here relies on TestFirebird() having a value, which
    // UnavailableReason requires.
    const TServerParams server = *TestFirebird();
    connection.Server = server.Host;
    connection.Port = server.Port;
    connection.Username = server.User;
    connection.Password = server.Password;
}

void SetUpServer(TConnection& connection, TE2ESystem system, const QString& database)
{
    TServerParams server = *ServerOf(system);
    // Every system other than PostgreSQL is set up as MySQL; only esMySQL reaches here besides
    // PostgreSQL, since SQLite and Firebird branch off before.
    connection.ProviderName = system == esPostgreSQL ? QStringLiteral("PostgreSQL") : QStringLiteral("MySQL");
    connection.Server = server.Host;
    connection.Port = server.Port;
    connection.Username = server.User;
    connection.Password = server.Password;
    connection.Database = database;
}

// The server's own database for creating and dropping ours.
std::unique_ptr<TConnection> AdminConnection(TE2ESystem system)
{
    auto connection = std::make_unique<TConnection>();
    // The admin connection needs a database of the server's own: PostgreSQL gets postgres, and
    // MySQL gets no name at all.
    SetUpServer(*connection, system, system == esPostgreSQL ? QStringLiteral("postgres") : QString());
    connection->Open();
    return connection;
}

} // namespace

QString SystemName(TE2ESystem system)
{
    switch (system) {
    case esSQLite:
        return QStringLiteral("SQLite");
    case esPostgreSQL:
        return QStringLiteral("PostgreSQL");
    case esMySQL:
        return QStringLiteral("MySQL");
    case esFirebird:
        return QStringLiteral("Firebird");
    case esFirebirdFile:
        return QStringLiteral("FirebirdFile");
    }
    return {};
}

// Gives gtest a readable name per parameter, for example esFirebirdFile becomes FirebirdFile.
std::string SystemParamName(const ::testing::TestParamInfo<TE2ESystem>& info)
{
    return SystemName(info.param).toStdString();
}

QString UnavailableReason(TE2ESystem system)
{
    if (system == esPostgreSQL && !TestPostgres())
        return QStringLiteral("no PostgreSQL test server: run the tests through scripts/test");
    if (system == esMySQL && !TestMariaDb())
        return QStringLiteral(
            "no MariaDB test server (VNH_TEST_MYSQL_* unset; scripts/services.sh start_mariadb)");
    // The server Firebird also needs its Folder, because the constructor places the database file
    // there; SQLite and the embedded file always give an empty reason.
    if (system == esFirebird && (!TestFirebird() || TestFirebird()->Folder.isEmpty()))
        return QStringLiteral(
            "no Firebird test server (VNH_TEST_FB_* unset; scripts/services.sh start_firebird)");
    return {};
}

TE2EDatabase::TE2EDatabase(TE2ESystem system) : FSystem(system)
{
    FConfigFile = FDir.filePath(QStringLiteral("database.vdbcfg"));
    // The file is created by opening a connection once with the create option, so later
    // connections find it.
    if (system == esSQLite) {
        FFile = FDir.filePath(QStringLiteral("e2e.db"));
        TConnection creator;
        SetUp(creator);
        creator.SetSpecificOption(QStringLiteral("SQLite.CreateDatabase"), QStringLiteral("True"));
        creator.Open();
    } else if (IsFirebird(system)) {
        // One counter for both Firebird kinds in this process. Together with the pid it keeps
        // files of parallel test processes and of earlier tests apart: for pid 4321, the second
        // database gives vnh_e2e_4321_2.fdb.
        static int counter = 0;
        const QString folder = system == esFirebird ? TestFirebird()->Folder : FDir.path();
        FFile = QStringLiteral("%1/vnh_e2e_%2_%3.fdb")
                    .arg(folder)
                    .arg(QCoreApplication::applicationPid())
                    .arg(++counter);
        // Removes a file left under the same name, so the create starts from nothing.
        QFile::remove(FFile);
        TConnection creator;
        SetUp(creator);
        creator.SetSpecificOption(QStringLiteral("Interbase.CreateDatabase"), QStringLiteral("True"));
        creator.Open();
    } else {
        static int counter = 0;
        FName = QStringLiteral("vnh_e2e_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        auto admin = AdminConnection(system);
        // Dropping first clears a database of the same name left by an earlier process with the
        // same pid.
        admin->ExecSQL(QStringLiteral("drop database if exists ") + FName);
        admin->ExecSQL(QStringLiteral("create database ") + FName);
    }
    // Written last, because WriteConfig builds its values through SetUp, which needs FFile or
    // FName set above.
    WriteConfig(FConfigFile);
}

TE2EDatabase::~TE2EDatabase()
{
    // The SQLite file lies in FDir and goes when the temporary folder is removed.
    if (FSystem == esSQLite)
        return;
    if (IsFirebird(FSystem)) {
        QFile::remove(FFile);
        return;
    }
    // Database errors are swallowed so a failed drop does not leave the destructor by an
    // exception; with (force) lets PostgreSQL drop the database while test connections are still
    // open.
    try {
        auto admin = AdminConnection(FSystem);
        admin->ExecSQL(QStringLiteral("drop database if exists ") + FName +
                       (FSystem == esPostgreSQL ? QStringLiteral(" with (force)") : QString()));
    } catch (const EDatabaseError&) {
    }
}

void TE2EDatabase::SetUp(TConnection& connection) const
{
    if (FSystem == esSQLite) {
        connection.ProviderName = QStringLiteral("SQLite");
        connection.Database = FFile;
    } else if (IsFirebird(FSystem)) {
        SetUpFirebird(connection, FSystem, FFile);
    } else {
        SetUpServer(connection, FSystem, FName);
    }
}

std::unique_ptr<TConnection> TE2EDatabase::Connect() const
{
    auto connection = std::make_unique<TConnection>();
    SetUp(*connection);
    connection->Open();
    return connection;
}

QString TE2EDatabase::ConfigFileAs(const QString& formatWord) const
{
    // The file is named after the word in lower case: "MySQL" gives mysql.vdbcfg in FDir, beside
    // database.vdbcfg.
    return WriteConfig(FDir.filePath(formatWord.toLower() + QStringLiteral(".vdbcfg")), formatWord);
}

const TDatabaseSystem& DatabaseSystemOf(TE2ESystem system)
{
    switch (system) {
    case esSQLite:
        return DatabaseSystem(dbpSQLite);
    case esPostgreSQL:
        return DatabaseSystem(dbpPostgreSQL);
    case esMySQL:
        return DatabaseSystem(dbpMySQL);
    case esFirebird:
    case esFirebirdFile:
        return DatabaseSystem(dbpFirebird);
    }
    return DatabaseSystem(dbpUndefined);
}

QString TE2EDatabase::OwnFormatWord() const
{
    return DatabaseSystemOf(FSystem).Format;
}

QString TE2EDatabase::WriteConfig(const QString& fileName, const QString& formatWord) const
{
    // An empty word means this database's own format word, as in the file the constructor writes.
    const QString word = formatWord.isEmpty() ? OwnFormatWord() : formatWord;
    TIniFile ini(fileName);
    ini.EraseSection(kSection);
    ini.WriteString(kSection, QStringLiteral("ProviderName"), word);
    ini.WriteString(kSection, QStringLiteral("ProviderType"), word);
    if (FSystem == esSQLite) {
        ini.WriteString(kSection, QStringLiteral("Database"), FFile);
        ini.WriteBool(kSection, QStringLiteral("Direct"), true);
        return fileName;
    }
    // Server and Firebird values come from SetUp, so the file names exactly what Connect reaches.
    TConnection connection;
    SetUp(connection);
    ini.WriteString(kSection, QStringLiteral("Server"), connection.Server);
    ini.WriteString(kSection, QStringLiteral("Port"), QString::number(connection.Port));
    ini.WriteString(kSection, QStringLiteral("Database"), connection.Database);
    ini.WriteString(kSection, QStringLiteral("Username"), connection.Username);
    // An empty password is written empty, not encrypted.
    ini.WriteString(kSection, QStringLiteral("Password"),
                    connection.Password.isEmpty() ? QString()
                                                  : EncryptPassword(connection.Password, QString()));
    ini.WriteBool(kSection, QStringLiteral("Direct"), false);
    if (FSystem == esPostgreSQL)
        ini.WriteString(kSection, QStringLiteral("Schema"), QStringLiteral("public"));
    return fileName;
}

void TE2EDatabase::Exec(const QStringList& statements) const
{
    auto connection = Connect();
    for (const QString& statement : statements)
        connection->ExecSQL(statement);
}

void TE2EDatabase::ExecInTransaction(const QStringList& statements) const
{
    auto connection = Connect();
    connection->StartTransaction();
    for (const QString& statement : statements)
        connection->ExecSQL(statement);
    connection->Commit();
}

qint64 TE2EDatabase::Count(const QString& table) const
{
    auto connection = Connect();
    TQuery query(*connection);
    // The table name is appended as given, and the count is read from the first field as a 64-bit
    // integer.
    query.SetSQL(QStringLiteral("select count(*) as n from ") + table);
    query.Open();
    return query.Fields(0).AsLargeInt();
}

void WriteAccessConfig(const QString& fileName, const QString& databaseFile)
{
    TIniFile ini(fileName);
    ini.EraseSection(kSection);
    ini.WriteString(kSection, QStringLiteral("ProviderName"), QStringLiteral("MSACCESS"));
    ini.WriteString(kSection, QStringLiteral("ProviderType"), QStringLiteral("MSACCESS"));
    ini.WriteString(kSection, QStringLiteral("Database"), databaseFile);
}
