#include "db/database_system.h"

namespace {

// On Windows the client library ships next to the program; elsewhere it is the system's.
#ifdef Q_OS_WIN
const QString kFirebirdClientLibrary = QStringLiteral("fbclient.dll");
constexpr bool kFirebirdClientBesideProgram = true;
#else
const QString kFirebirdClientLibrary = QStringLiteral("libfbclient.so.2");
constexpr bool kFirebirdClientBesideProgram = false;
#endif

const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

std::vector<TDatabaseSystem> MakeSystems()
{
    std::vector<TDatabaseSystem> rows;

    rows.push_back({
        .Type = dbpAccess,
        .Format = QStringLiteral("MSACCESS"),
        .ProviderName = QStringLiteral("Access"),
        .IsFile = true,
        .BuiltInLogin = true,
        .CompletesConnectString = true,
        .DefaultOptions = {{QStringLiteral("Access.ConnectionTimeout"), QStringLiteral("15")},
                           {QStringLiteral("Access.UseUnicode"), kFalse},
                           {QStringLiteral("Access.ExtendedAnsiSQL"), kFalse},
                           {QStringLiteral("Access.ExclusiveLock"), kFalse},
                           {QStringLiteral("Access.ForceCreateDatabase"), kFalse}},
        .OfferedByConfigTool = true,
        .FileFilter = QStringLiteral("Access-Datenbanken (*.mdb, *.accdb)|*.mdb;*.accdb|"
                                     "Access 2007-Dateien (*.mdb)|*.mdb|"
                                     "Access 2010-Dateien (*.accdb)|*.accdb"),
        .Literals = {.DateForm = dfSerialNumber,
                     .TimeForm = tfSerialNumber,
                     .BinaryForm = bfHexPrefix,
                     .BracketColumns = true},
    });

    rows.push_back({
        .Type = dbpSQLite,
        .Format = QStringLiteral("SQLITE"),
        .ProviderName = QStringLiteral("SQLite"),
        .IsFile = true,
        .TriesDatabaseKey = true,
        .CompletesConnectString = true,
        .DirectOption = QStringLiteral("SQLite.Direct"),
        .DirectOn = kTrue,
        .DirectOff = kFalse,
        // The encoding of stored texts that are not UTF-8, where the user names one for this file.
        .FileOptions = {QStringLiteral("SQLite.TextEncoding")},
        .OfferedByConfigTool = true,
        .ConfigToolShowsDirect = true,
        .FileFilter = QStringLiteral("SQLite-Datenbanken (*.db, *.sqlite, *.sqlite3)|*.db;*.sqlite;*.sqlite3|"
                                     "Alle Dateien (*)|*"),
        .Literals = {.BinaryFloats = true, .TextDates = true, .RawTextBytes = true},
    });

    rows.push_back({
        .Type = dbpMSSQL,
        .Format = QStringLiteral("MSSQL"),
        .ProviderName = QStringLiteral("SQL Server"),
        .DirectOption = QStringLiteral("SQL Server.Provider"),
        .DirectOn = QStringLiteral("prDirect"),
        .DirectOff = QStringLiteral("prAuto"),
        .OfferedByConfigTool = true,
        .HasSchema = true,
        .Literals = {.DateForm = dfCompactDate, .BinaryForm = bfHexPrefix, .NationalNonAscii = true},
    });

    rows.push_back({
        .Type = dbpFirebird,
        .Format = QStringLiteral("FIREBIRD"),
        .ProviderName = QStringLiteral("InterBase"),
        .CompletesConnectString = true,
        .ClientLibraryOption = QStringLiteral("Interbase.ClientLibrary"),
        .ClientLibrary = kFirebirdClientLibrary,
        .ClientLibraryBesideProgram = kFirebirdClientBesideProgram,
        // The provider connects in UTF8 whatever the character set option says (see fb_driver.h).
        .FixedOptions = {{QStringLiteral("Interbase.Charset"), QStringLiteral("WIN1252")},
                         {QStringLiteral("Interbase.UseUnicode"), kTrue}},
        .OfferedByConfigTool = true,
        .Literals = {.DateForm = dfIsoDateOnly,
                     .BooleanWords = true,
                     .TinyFloatsAsQuotients = true,
                     .ExponentSignedZero = true,
                     .LongTextsAsBlobs = true},
    });

    rows.push_back({
        .Type = dbpOracle,
        .Format = QStringLiteral("ORACLE"),
        .ProviderName = QStringLiteral("Oracle"),
        .DirectOption = QStringLiteral("Oracle.Direct"),
        .DirectOn = kTrue,
        .DirectOff = kFalse,
        .OfferedByConfigTool = true,
        .ConfigToolShowsDirect = true,
        .DatabaseRequired = false,
        .Literals = {.TimeForm = tfDateTime, .BinaryForm = bfHexToRawCall},
        .SessionSetUp = {{QStringLiteral("ALTER SESSION SET nls_date_format = 'YYYY-MM-DD HH24:MI:SS'"),
                          false}},
    });

    rows.push_back({
        .Type = dbpMySQL,
        .Format = QStringLiteral("MYSQL"),
        .ProviderName = QStringLiteral("MySQL"),
        .CompletesConnectString = true,
        .OfferedByConfigTool = true,
        .Literals = {.EscapeBackslash = true},
        .SessionSetUp = {{QStringLiteral("SET UNIQUE_CHECKS=0"), true}},
        .SessionTearDown = {{QStringLiteral("SET UNIQUE_CHECKS=1"), true}},
    });

    rows.push_back({
        .Type = dbpNexusDB,
        .Format = QStringLiteral("NEXUSDB"),
        .ProviderName = QStringLiteral("NexusDB"),
        .Literals = {.DateForm = dfIsoDateTime, .BinaryForm = bfNone},
    });

    rows.push_back({
        .Type = dbpPostgreSQL,
        .Format = QStringLiteral("POSTGRESQL"),
        .ProviderName = QStringLiteral("PostgreSQL"),
        .DefaultOptions = {{QStringLiteral("PostgreSQL.ConnectionTimeout"), QStringLiteral("15")},
                           {QStringLiteral("PostgreSQL.IPVersion"), QStringLiteral("ivIPv4")},
                           {QStringLiteral("PostgreSQL.SSLMode"), QStringLiteral("smDisable")},
                           {QStringLiteral("PostgreSQL.UseHttp"), kFalse},
                           {QStringLiteral("PostgreSQL.HttpTrustServerCertificate"), kFalse},
                           {QStringLiteral("PostgreSQL.ProxyPort"), QStringLiteral("0")},
                           {QStringLiteral("PostgreSQL.ProtocolVersion"), QStringLiteral("pvAuto")},
                           {QStringLiteral("PostgreSQL.UseUnicode"), kTrue},
                           {QStringLiteral("PostgreSQL.MultipleConnections"), kTrue},
                           {QStringLiteral("PostgreSQL.UuidWithBraces"), kTrue}},
        .OfferedByConfigTool = true,
        .HasSchema = true,
        .SchemaOption = QStringLiteral("PostgreSQL.Schema"),
        .SchemaRequired = true,
        .ChecksVersionTable = true,
        .Literals = {.BinaryForm = bfByteaHex, .QuotedSignedZero = true},
    });

    return rows;
}

const TDatabaseSystem& UnknownSystem()
{
    static const TDatabaseSystem unknown;
    return unknown;
}

} // namespace

const std::vector<TDatabaseSystem>& DatabaseSystems()
{
    static const std::vector<TDatabaseSystem> rows = MakeSystems();
    return rows;
}

const TDatabaseSystem& DatabaseSystem(TDBProviderType type)
{
    for (const TDatabaseSystem& system : DatabaseSystems()) {
        if (system.Type == type)
            return system;
    }
    return UnknownSystem();
}

const TDatabaseSystem& SystemOfFormat(const QString& format)
{
    for (const TDatabaseSystem& system : DatabaseSystems()) {
        if (format == system.Format)
            return system;
    }
    return UnknownSystem();
}

const TDatabaseSystem& SystemOfProvider(const QString& providerName)
{
    for (const TDatabaseSystem& system : DatabaseSystems()) {
        if (providerName.compare(system.ProviderName, Qt::CaseInsensitive) == 0)
            return system;
    }
    return UnknownSystem();
}
