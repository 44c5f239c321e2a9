#pragma once
// The database systems the programs know, one row each: everything that differs between them apart
// from what their providers answer themselves.

#include "db/literal_forms.h"
#include "db/provider_type.h"

#include <QString>
#include <QStringList>
#include <vector>

/// A provider option with its value.
struct TProviderOption {
    QString Name{};
    QString Value{};
};

/// A statement of a session's set-up or tear-down.
struct TSessionStatement {
    QString Sql{};
    bool IgnoreErrors = false; // a server that refuses it still takes the rows
};

/// One database system: its names, how a configuration sets up a connection to it, what the
/// configuration tool offers and asks for, its literal forms and the session around a transfer.
struct TDatabaseSystem {
    TDBProviderType Type = dbpUndefined;
    /// The word of the configuration file ("MSSQL"); "" for the row of unknown words.
    QString Format{};
    /// The access layer's provider ("SQL Server"); "" leaves a connection's provider as it was.
    QString ProviderName{};

    bool IsFile = false;                 // a database file, not a server
    bool BuiltInLogin = false;           // fixed user and built-in password chosen by the file name
    bool TriesDatabaseKey = false;       // opened with the database key first, unless Direct
    bool CompletesConnectString = false; // "Use Unicode=True" and "Login Prompt=False" added on opening
    /// The option that the configuration's Direct sets, with its two values; "" when Direct is not used.
    QString DirectOption{};
    QString DirectOn{};
    QString DirectOff{};
    /// Option naming the client library; "" when there is none.
    QString ClientLibraryOption{};
    QString ClientLibrary{};
    /// The client library is the one in the program's folder, not the one the system finds.
    bool ClientLibraryBesideProgram = false;
    /// Set with every configuration of this system.
    std::vector<TProviderOption> FixedOptions{};
    /// Keys of the configuration file handed to the connection as options of the same name.
    QStringList FileOptions{};
    /// Options the configuration tool's connection carries from its creation.
    std::vector<TProviderOption> DefaultOptions{};

    bool OfferedByConfigTool = false;
    bool ConfigToolShowsDirect = false;
    bool HasSchema = false;
    /// The option that gets the schema for the configuration tool's test; "" when the test ignores it.
    QString SchemaOption{};
    bool DatabaseRequired = true;
    bool SchemaRequired = false;
    /// A login alone is no successful test: the product's version table must be readable.
    bool ChecksVersionTable = false;
    /// File dialog filter of the database file ("Description|patterns|…").
    QString FileFilter{};

    TLiteralTraits Literals{};

    /// Run on a transfer's target before the first table, and after the last one, also when the run fails.
    std::vector<TSessionStatement> SessionSetUp{};
    std::vector<TSessionStatement> SessionTearDown{};
};

/// The known systems, in the order of TDBProviderType.
const std::vector<TDatabaseSystem>& DatabaseSystems();
/// The row of a type; the row of unknown words for dbpUndefined.
const TDatabaseSystem& DatabaseSystem(TDBProviderType type);
/// The row of a format word, compared exactly; the row of unknown words for anything else.
const TDatabaseSystem& SystemOfFormat(const QString& format);
/// The row of a provider name, compared without regard to case; the row of unknown words for any
/// other name.
const TDatabaseSystem& SystemOfProvider(const QString& providerName);
