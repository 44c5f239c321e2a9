/*
 * Maps the Korvinconnection section of an INI file to a TConnectionConfig, back to the file, and
 * onto a TConnection. The TDatabaseSystem found from ProviderName decides which keys Load reads,
 * Save writes and ApplyTo sets. File systems use the database and, when the system has a direct
 * option, Direct. Server systems also use server, port, login, Direct and a schema. Port and time
 * limit stay as the file's text: ProfileInteger and WholeNumber turn them into numbers only when
 * they are used, and Problem reports values those readings would silently replace with a default.
 */
#include "config/connection_config.h"

#include "config/credentials.h"
#include "config/helpers.h"
#include "config/ini_file.h"
#include "config/korvin_connector.h"
#include "config/password.h"
#include "db/connect_limit.h"
#include "db/connection.h"
#include "db/database_system.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// Every key is read from and written to this one section; Save erases it before rewriting.
const QString kSection = QStringLiteral("Korvinconnection");

const QString kConnectTimeoutKey = QStringLiteral("ConnectTimeout");

QString Read(const TIniFile& ini, const QString& key, const QString& defaultValue = QString())
{
    return ini.ReadString(kSection, key, defaultValue);
}

QString InFile(const QString& fileName)
{
    // An empty file name adds nothing, so messages without a file end right after the value.
    return fileName.isEmpty() ? QString() : QStringLiteral(" in \"%1\"").arg(fileName);
}

// A whole number in decimal digits or "0x" and hexadecimal digits; -1 for anything else.
qint64 WholeNumber(const QString& text)
{
    // The digit limits keep any match within qint64, so conversion cannot overflow. Examples:
    // "0x1F" gives 31, while "+5", " 7", "12a" and "" give -1, because callers trim first.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,10}$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9A-Fa-f]{1,8}$"));
    if (decimal.match(text).hasMatch())
        return text.toLongLong();
    if (hex.match(text).hasMatch())
        return text.mid(2).toLongLong(nullptr, 16);
    return -1;
}

} // namespace

TConnectionConfig TConnectionConfig::Load(const QString& fileName)
{
    const TIniFile ini(fileName);
    TConnectionConfig config;
    // Upper-casing lets the system lookup ignore the case the file uses.
    config.ProviderName = Read(ini, QStringLiteral("ProviderName")).toUpper();
    config.ProviderType = Read(ini, QStringLiteral("ProviderType")).toUpper();
    // The system is found first because it decides which of the keys below are read.
    const TDatabaseSystem& system = config.System();
    config.Database = Read(ini, QStringLiteral("Database"));
    if (system.IsFile) {
        if (!system.DirectOption.isEmpty())
            config.Direct = ini.ReadBool(kSection, QStringLiteral("Direct"), false);
    } else {
        config.Server = Read(ini, QStringLiteral("Server"));
        config.Port = Read(ini, QStringLiteral("Port"), QStringLiteral("0"));
        config.Username = Read(ini, QStringLiteral("Username"));
        config.Password = Read(ini, QStringLiteral("Password"));
        // An empty password stays empty instead of going through DecryptPassword.
        if (!config.Password.isEmpty())
            config.Password = DecryptPassword(config.Password, QString());
        config.Direct = ini.ReadBool(kSection, QStringLiteral("Direct"), false);
        if (system.HasSchema)
            config.Schema = Read(ini, QStringLiteral("Schema"));
    }
    // No default is filled in here: an empty value means the default limit, applied by
    // ConnectTimeoutSeconds.
    config.ConnectTimeout = Read(ini, kConnectTimeoutKey);
    // Only keys present in the file enter the map. A missing key stays absent, so Save does not
    // write it and ApplyTo sets it to "".
    for (const QString& key : system.FileOptions) {
        if (ini.ValueExists(kSection, key))
            config.FileOptions.insert(key, Read(ini, key));
    }
    return config;
}

void TConnectionConfig::Save(const QString& fileName) const
{
    const TDatabaseSystem& system = System();
    TIniFile ini(fileName);
    // One write of the whole file: a save that fails half-way leaves the old file as it was. The
    // section is erased first, so that no key of an earlier format survives.
    ini.BeginUpdate();
    ini.EraseSection(kSection);
    ini.WriteString(kSection, QStringLiteral("ProviderName"), ProviderName);
    ini.WriteString(kSection, QStringLiteral("ProviderType"), ProviderType);
    if (system.IsFile) {
        ini.WriteString(kSection, QStringLiteral("Database"), Database);
        if (!system.DirectOption.isEmpty())
            ini.WriteBool(kSection, QStringLiteral("Direct"), Direct);
    } else {
        ini.WriteString(kSection, QStringLiteral("Server"), Server);
        ini.WriteString(kSection, QStringLiteral("Port"), Port);
        ini.WriteString(kSection, QStringLiteral("Database"), Database);
        ini.WriteString(kSection, QStringLiteral("Username"), Username);
        // Mirrors Load, where an empty stored password is not decrypted.
        ini.WriteString(kSection, QStringLiteral("Password"),
                        Password.isEmpty() ? QString() : EncryptPassword(Password, QString()));
        ini.WriteBool(kSection, QStringLiteral("Direct"), Direct);
        if (system.HasSchema)
            ini.WriteString(kSection, QStringLiteral("Schema"), Schema);
        // Written only for server systems, and only when set.
        if (TANVServerURL)
            ini.WriteString(kSection, QStringLiteral("TANVServerURL"), *TANVServerURL);
    }
    if (!ConnectTimeout.isEmpty())
        ini.WriteString(kSection, kConnectTimeoutKey, ConnectTimeout);
    // Keys the user added by hand for this format stay with it.
    for (const QString& key : system.FileOptions) {
        if (FileOptions.contains(key))
            ini.WriteString(kSection, key, FileOptions.value(key));
    }
    ini.EndUpdate();
}

const TDatabaseSystem& TConnectionConfig::System() const
{
    // Only ProviderName decides the system; ProviderType affects only what is shown.
    return SystemOfFormat(ProviderName);
}

QString TConnectionConfig::ShownFormat() const
{
    return ProviderType.isEmpty() ? ProviderName : ProviderType;
}

int TConnectionConfig::PortNumber() const
{
    // Trimmed first, so " 3050 " reads as 3050.
    return ProfileInteger(Port.trimmed(), 0);
}

int TConnectionConfig::ConnectTimeoutSeconds() const
{
    const qint64 seconds = WholeNumber(ConnectTimeout.trimmed());
    // Anything unparsable or out of range falls back to the default. Examples: "30" and "0x1E"
    // give 30, while "0" and "abc" give kDefaultConnectTimeout.
    return seconds >= 1 && seconds <= kMaxConnectTimeout ? int(seconds) : kDefaultConnectTimeout;
}

QString TConnectionConfig::PortProblem(const QString& port, const QString& fileName)
{
    // A port read as 0 reaches the client's default port: a value that is no port must not end there.
    const QString text = port.trimmed();
    if (text.isEmpty())
        return {};
    const qint64 value = WholeNumber(text);
    // 0 passes here because it selects the default port. "70000", "-1" and "abc" all fail, since
    // WholeNumber gives -1 for the last two.
    if (value >= 0 && value <= 65535)
        return {};
    // The message quotes the value untrimmed, as the file holds it.
    return QStringLiteral("Ungültiger Port \"%1\"%2: erwartet wird eine ganze Zahl von 1 bis 65535 "
                          "(0 oder leer für den Standardport)")
        .arg(port, InFile(fileName));
}

QString TConnectionConfig::ConnectTimeoutProblem(const QString& value, const QString& fileName)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return {};
    const qint64 seconds = WholeNumber(text);
    // Unlike a port, 0 is refused here.
    if (seconds >= 1 && seconds <= kMaxConnectTimeout)
        return {};
    return QStringLiteral("Ungültiges Zeitlimit %1=\"%2\"%3: erwartet wird eine ganze Zahl von Sekunden "
                          "von 1 bis %4")
        .arg(kConnectTimeoutKey, value, InFile(fileName))
        .arg(kMaxConnectTimeout);
}

QString TConnectionConfig::Problem(const QString& fileName) const
{
    // Only server systems read the port, so file systems skip that check. A port problem is
    // reported before a time-limit problem.
    if (!System().IsFile) {
        if (QString problem = PortProblem(Port, fileName); !problem.isEmpty())
            return problem;
    }
    return ConnectTimeoutProblem(ConnectTimeout, fileName);
}

void TConnectionConfig::ApplyTo(TConnection& conn) const
{
    const TDatabaseSystem& system = System();
    if (system.IsFile) {
        conn.Database = Database;
        // Without BuiltInLogin, a file system sets no port or login, so the connection keeps its
        // earlier values for them.
        if (system.BuiltInLogin) {
            conn.Port = 0;
            conn.Username = AccessUserName();
            conn.Password = AccessPasswordFor(Database);
        }
    } else {
        conn.Server = Server;
        conn.Database = Database;
        conn.Port = PortNumber();
        conn.Username = Username;
        conn.Password = Password;
    }
    // Always set: the default limit when the file names none or names an invalid one.
    conn.ConnectTimeout = ConnectTimeoutSeconds();
    // An unknown format's system has no provider name, so the connection keeps its provider.
    if (!system.ProviderName.isEmpty())
        conn.ProviderName = system.ProviderName;
    if (!system.DirectOption.isEmpty())
        conn.SetSpecificOption(system.DirectOption, Direct ? system.DirectOn : system.DirectOff);
    // With ClientLibraryBesideProgram, the library is looked up in the program's own folder
    // instead of by bare name.
    if (!system.ClientLibraryOption.isEmpty())
        conn.SetSpecificOption(system.ClientLibraryOption,
                               system.ClientLibraryBesideProgram
                                   ? GetExeDir() + QDir::separator() + system.ClientLibrary
                                   : system.ClientLibrary);
    for (const TProviderOption& option : system.FixedOptions)
        conn.SetSpecificOption(option.Name, option.Value);
    // An option left out of this file must not keep the value of an earlier file.
    for (const QString& key : system.FileOptions)
        conn.SetSpecificOption(key, FileOptions.value(key));
}
