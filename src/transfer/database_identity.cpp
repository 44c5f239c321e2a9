#include "transfer/database_identity.h"

#include "db/connection.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "db/query.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace {

/// The first column of the first row of a query, or nothing when the database refuses it.
std::optional<QString> AskValue(TConnection& connection, const QString& sql)
{
    try {
        TQuery query(connection);
        query.SetSQL(sql);
        query.Open();
        if (query.Eof() || query.FieldCount() == 0 || query.Fields(0).IsNull())
            return std::nullopt;
        QString value = query.Fields(0).AsString();
        query.Close();
        return value;
    } catch (const EDatabaseError&) {
        return std::nullopt;
    }
}

/// Device and inode of the file a path leads to, after following links; "" when it has none.
QString FileIdentity(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        return {};
#ifdef _WIN32
    // No inode here: the resolved path, in the letter case the file system ignores.
    return resolved.toLower();
#else
    struct stat info {};
    if (::stat(QFile::encodeName(resolved).constData(), &info) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
#endif
}

/// Every address the server name stands for, each with the port: "127.0.0.1:5432".
QStringList ServerAddresses(const QString& server, int port)
{
    const QString portText = QString::number(port);
    // No host: the client library's local default (a socket on this machine).
    if (server.isEmpty() || server.startsWith(u'/'))
        return {QStringLiteral("local") + server + u':' + portText};
    QStringList values;
    QHostAddress literal;
    if (literal.setAddress(server)) {
        values << literal.toString() + u':' + portText;
    } else {
        const QHostInfo info = QHostInfo::fromName(server);
        for (const QHostAddress& address : info.addresses())
            values << address.toString() + u':' + portText;
    }
    // The loopback names of both families reach the same local server.
    const bool loopback = std::any_of(values.cbegin(), values.cend(), [](const QString& value) {
        return value.startsWith(QLatin1String("127.")) || value.startsWith(QLatin1String("::1:")) ||
               value.startsWith(QLatin1String("::ffff:127."));
    });
    if (loopback)
        values << QStringLiteral("loopback:") + portText;
    if (values.isEmpty())
        values << server.toLower() + u':' + portText;
    return values;
}

void AddKey(TDatabaseIdentity& identity, const QString& kind, const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        identity.Keys.push_back({kind, {*value}});
}

// Database names on a server that names its files with a drive letter (Windows) ignore letter case.
bool CaseSensitive(TNameCase nameCase, const QString& database)
{
    switch (nameCase) {
    case ncKept:
        return true;
    case ncKeptUnlessDriveLetter:
        return !(database.size() > 1 && database.at(1) == u':');
    case ncIgnored:
        break;
    }
    return false;
}

} // namespace

TDatabaseIdentity DatabaseIdentityOf(TConnection& connection, const TDatabaseSystem& system)
{
    TDatabaseIdentity identity;
    identity.Provider = connection.ProviderName.toLower();

    if (system.IsFile) {
        AddKey(identity, QStringLiteral("file"), FileIdentity(connection.Database));
        return identity;
    }

    for (const TIdentityQuery& key : system.Identity.ServerKeys)
        AddKey(identity, key.Kind, AskValue(connection, key.Sql));
    identity.Database = system.Identity.DatabaseSql.isEmpty()
                            ? connection.Database
                            : AskValue(connection, system.Identity.DatabaseSql).value_or(connection.Database);
    identity.DatabaseCaseSensitive = CaseSensitive(system.Identity.DatabaseCase, identity.Database);
    const int port = connection.Port > 0 ? connection.Port : system.DefaultPort;
    identity.Keys.push_back({QStringLiteral("address"), ServerAddresses(connection.Server, port)});
    return identity;
}

bool SameDatabase(const TDatabaseIdentity& a, const TDatabaseIdentity& b)
{
    if (a.Provider != b.Provider)
        return false;
    for (const TDatabaseIdentity::TKey& keyA : a.Keys) {
        for (const TDatabaseIdentity::TKey& keyB : b.Keys) {
            if (keyA.Kind != keyB.Kind)
                continue;
            bool shared = false;
            for (const QString& value : keyA.Values)
                shared = shared || keyB.Values.contains(value);
            if (!shared)
                return false;
            const Qt::CaseSensitivity sensitivity =
                a.DatabaseCaseSensitive && b.DatabaseCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
            return a.Database.compare(b.Database, sensitivity) == 0;
        }
    }
    return false;
}
