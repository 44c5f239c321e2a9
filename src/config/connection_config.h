#pragma once

#include <QMap>
#include <QString>
#include <optional>

class TConnection;
struct TDatabaseSystem;

/// The section Korvinconnection of a connection configuration file: what the file says about
/// reaching one database. VNH_DBConfig loads and saves it, the connector and the configuration
/// tool's connection test put it on a connection.
class TConnectionConfig {
public:
    /// The format word that decides how to connect, in upper case, whatever the file holds.
    QString ProviderName;
    /// The format the configuration tool shows, in upper case; "" in a file that has none.
    QString ProviderType;
    QString Database;
    QString Server;
    /// The port as the file holds it; read as the profile functions read an integer.
    QString Port = QStringLiteral("0");
    QString Username;
    /// In plain; stored encrypted.
    QString Password;
    bool Direct = false;
    QString Schema;
    /// Written only when set; never read back.
    std::optional<QString> TANVServerURL;
    /// Seconds a connection attempt may take, as the file holds it; "" when it sets none (the
    /// default limit). Written only when set.
    QString ConnectTimeout;
    /// Keys of the system's FileOptions that the file holds, by key.
    QMap<QString, QString> FileOptions;

    /// Reads the keys the file's ProviderName uses; a missing file, section or key gives the defaults.
    static TConnectionConfig Load(const QString& fileName);
    /// Replaces the file's section with the keys of this configuration's format, in one write; other
    /// sections stay. Raises EIniWriteError when the file cannot be written.
    void Save(const QString& fileName) const;

    /// The system of ProviderName.
    const TDatabaseSystem& System() const;
    /// ProviderType, or ProviderName when the file names no type.
    QString ShownFormat() const;
    /// The port as a number: decimal or "0x" hexadecimal, 0 for anything else.
    int PortNumber() const;
    /// The limit of a connection attempt in seconds.
    int ConnectTimeoutSeconds() const;
    /// Why this configuration must not be used to connect ("" when it may): a port or a time limit
    /// that would be read as something else than the file says. `fileName` is named in the text
    /// when given.
    QString Problem(const QString& fileName = {}) const;
    /// "" when `port` is empty, 0, or a whole number 1..65535 in decimal or "0x" hexadecimal; else
    /// the refusal naming the value (and `fileName` when given).
    static QString PortProblem(const QString& port, const QString& fileName = {});
    /// "" when `value` is empty or a whole number of seconds 1..kMaxConnectTimeout; else the refusal.
    static QString ConnectTimeoutProblem(const QString& value, const QString& fileName = {});

    /// Sets up the connection for this configuration without opening it. Only what the system uses
    /// is set; everything else on the connection keeps its earlier value, and a configuration of an
    /// unknown format leaves the provider as it was.
    void ApplyTo(TConnection& conn) const;
};
