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

/// How a system's sequences are found and moved past rows written with values of their own. The texts
/// hold placeholders that the transfer fills: {table} the table as statements name it, {tableText}
/// that name as a text literal, {tableName} the catalog's spelling of the table (the quoted name
/// unquoted, an unquoted one folded as the system folds it) as a text literal, {column},
/// {sequence} and {clause} as the catalog answered them, {sequenceText} the sequence as a text
/// literal, {highest} the column's highest value, {next} one past it, {delta} the distance from
/// the sequence's value to {highest}. Empty where the system has no sequences, or where its
/// counters follow the rows written by themselves (AUTO_INCREMENT, AUTOINCREMENT, IDENTITY).
struct TSequenceForms {
    /// A query giving, per column of the table that draws from an ascending sequence: the column and
    /// the sequence as statements name them, "I" for an identity column (moved by the identity
    /// statements) or "S" for a sequence of its own, and the identity's clause.
    QString Catalog{};
    /// A query giving one number: the last value the sequence gave (or the one before its first).
    QString LastValue{};
    /// Statements that make the sequence give values past {highest}; queries are read to the end.
    QStringList Advance{};
    /// The same for an identity column, where the system moves it through its table.
    QStringList AdvanceIdentity{};
    /// The system folds an unquoted name to capitals (else to small letters).
    bool FoldsToUpper = false;

    bool Known() const { return !Catalog.isEmpty(); }
};

/// How two database names compare.
enum TNameCase {
    ncIgnored,              // the letter case alone never tells two databases apart
    ncKept,                 // names differing in letter case alone are two databases
    ncKeptUnlessDriveLetter // kept, but a name with a drive letter is a Windows path, whose case is ignored
};

/// A query that names something a session is connected to, with the kind of name it gives.
struct TIdentityQuery {
    QString Kind{};
    QString Sql{};
};

/// How a transfer tells whether two configurations lead to one server database, whatever alias,
/// address or path each names (a file database is known by its file).
struct TIdentityForms {
    /// Queries whose answers name the server itself (its own identifier, its data folder), the most
    /// reliable first.
    std::vector<TIdentityQuery> ServerKeys{};
    /// Answers the name of the database the session is on; "" where the configured name is taken.
    QString DatabaseSql{};
    TNameCase DatabaseCase = ncIgnored;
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

    /// What a name is enclosed in so that the statement means exactly it, whatever its letters,
    /// blanks or quotes; empty for a system whose names go into statements as written.
    QString NameQuoteOpen{};
    QString NameQuoteClose{};
    /// Lists the tables a statement can name without a schema, as the catalog spells them; "" when
    /// the programs read no catalog of the system, whose list names then go into statements as written.
    QString TableCatalogSql{};

    TLiteralTraits Literals{};

    TSequenceForms Sequences{};
    /// Its floating-point columns keep the sign of a zero.
    bool KeepsNegativeZero = false;

    /// Run on a transfer's target before the first table, and after the last one, also when the run fails.
    std::vector<TSessionStatement> SessionSetUp{};
    std::vector<TSessionStatement> SessionTearDown{};
    /// Held on a session of its own for a transfer's whole run, so that no second run writes into the
    /// same database: answers 1 when the lock was got, 0 when another session holds it. "" where the
    /// system has none (a file database is locked by a file beside it).
    QString RunLockStatement{};
    /// Set on the lock's session before it connects: where the server has no named locks, what marks
    /// that session for the statement above to find.
    std::vector<TProviderOption> RunLockSessionOptions{};
    /// Answers the largest statement the server takes, in bytes (a longer one ends the session); ""
    /// where there is no such limit. The setting's name, for the message of a row that is too large.
    QString StatementLimitQuery{};
    QString StatementLimitName{};

    /// The server's port when the configuration names none; 0 where there is no server.
    int DefaultPort = 0;
    TIdentityForms Identity{};
    /// Answers the columns of a table's primary key in key order; {tableText} stands for the table's
    /// name as the list spells it, as a text literal. "" where the programs read no key (Access).
    QString PrimaryKeySql{};
    /// The table list's skip columns do not apply to a target of this system: every column is written.
    bool IgnoresSkipList = false;
    /// Several sessions of one run may read from it at once, and write into it at once, each on a
    /// thread of its own, without waiting for each other's locks (tables copied in parallel).
    bool ParallelReads = false;
    bool ParallelWrites = false;
    /// Lists the foreign keys between tables a statement can name without a schema: per key the
    /// referencing table and the referenced one, as the catalog spells them. "" where the programs
    /// read none; tables are then copied one after the other.
    QString ForeignKeysSql{};
};

/// `name` as a statement of the system names it: quoted, with a closing quote inside doubled.
QString QuotedName(const TDatabaseSystem& system, const QString& name);
/// Each of `names` as a statement of the system names it: spelled as one of `columns` spells it (exactly
/// so, else the only one that differs in letter case alone) and quoted; a name that fits none of them
/// goes as written, as a name the database folds itself did before names were quoted.
QStringList QuotedColumns(const TDatabaseSystem& system, const QStringList& names,
                          const QStringList& columns);

/// The known systems, in the order of TDBProviderType.
const std::vector<TDatabaseSystem>& DatabaseSystems();
/// The row of a type; the row of unknown words for dbpUndefined.
const TDatabaseSystem& DatabaseSystem(TDBProviderType type);
/// The row of a format word, compared exactly; the row of unknown words for anything else.
const TDatabaseSystem& SystemOfFormat(const QString& format);
/// The row of a provider name, compared without regard to case; the row of unknown words for any
/// other name.
const TDatabaseSystem& SystemOfProvider(const QString& providerName);
