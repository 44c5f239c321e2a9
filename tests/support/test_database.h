#pragma once
// The database systems the tests run against, and a database of its own for one test on each.

#include "db/connection.h"
#include "db/database_system.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

/// esFirebird is a database on the Firebird test server, esFirebirdFile a file the client library
/// opens itself (embedded).
enum TE2ESystem { esSQLite, esPostgreSQL, esMySQL, esFirebird, esFirebirdFile };

/// True for both ways of reaching Firebird.
inline bool IsFirebird(TE2ESystem system)
{
    return system == esFirebird || system == esFirebirdFile;
}

QString SystemName(TE2ESystem system);
/// The systems table's row of a system.
const TDatabaseSystem& DatabaseSystemOf(TE2ESystem system);
/// The system's name as a parameterised test's name.
std::string SystemParamName(const ::testing::TestParamInfo<TE2ESystem>& info);
/// Why a system cannot be used here, or "" when it can.
QString UnavailableReason(TE2ESystem system);

/// A database of its own for one test: an SQLite or Firebird file in a temporary folder, or a
/// database with a unique name on the PostgreSQL, MariaDB or Firebird test server, dropped at the end. Its
/// configuration file is written as the configuration tool writes it.
class TE2EDatabase {
public:
    explicit TE2EDatabase(TE2ESystem system);
    ~TE2EDatabase();
    TE2EDatabase(const TE2EDatabase&) = delete;
    TE2EDatabase& operator=(const TE2EDatabase&) = delete;

    TE2ESystem System() const { return FSystem; }
    /// Gives a connection what it needs to reach this database, without opening it.
    void SetUp(TConnection& connection) const;
    /// A new, open connection with automatic commit.
    std::unique_ptr<TConnection> Connect() const;
    /// The connection configuration file of this database.
    QString ConfigFile() const { return FConfigFile; }
    /// The server database's name; "" for a file.
    QString Name() const { return FName; }
    /// The database file (SQLite, Firebird); "" for a server database.
    QString File() const { return FFile; }
    /// Writes a configuration file for this database that names another format word.
    QString ConfigFileAs(const QString& formatWord) const;
    /// Writes the configuration file of this database at `fileName` (with another format word when
    /// one is given) and returns `fileName`.
    QString WriteConfig(const QString& fileName, const QString& formatWord = {}) const;

    /// Runs statements one after the other on a fresh connection.
    void Exec(const QStringList& statements) const;
    void Exec(const QString& statement) const { Exec(QStringList{statement}); }
    /// Runs statements in one transaction on a fresh connection.
    void ExecInTransaction(const QStringList& statements) const;
    qint64 Count(const QString& table) const;

private:
    QString OwnFormatWord() const;

    TE2ESystem FSystem;
    QTemporaryDir FDir;
    QString FFile; // SQLite, Firebird
    QString FName; // server database
    QString FConfigFile;
};

/// Writes the configuration file of an Access database file.
void WriteAccessConfig(const QString& fileName, const QString& databaseFile);
