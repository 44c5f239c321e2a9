/*
 * Keeps a connection's properties, builds and parses its connection string, and opens a driver
 * session through CreateDriver. Known properties live in public fields; other parameters are kept
 * in FExtraParams, and FParamOrder keeps the order of the last SetConnectString so that
 * ConnectString writes them back in that order. Open builds TConnectParams and, for drivers that
 * do not bound their own open, runs it under RunWithinLimit. Attached queries are closed before
 * the session and flagged when the connection is destroyed, and FInTransaction tracks the one open
 * transaction.
 */
#include "db/connection.h"

#include "db/connect_limit.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "db/query.h"

#include <algorithm>

namespace {

// The properties that the connection string names, in the order they are written.
enum class TKnown { None, ProviderName, LoginPrompt, Server, Port, Database, UserId, Password };

const QStringList& KnownNames()
{
    // Indexed by int(TKnown), so the empty first entry stands for None and the order here must
    // follow the enum.
    static const QStringList names = {QString(),
                                      QStringLiteral("Provider Name"),
                                      QStringLiteral("Login Prompt"),
                                      QStringLiteral("Server"),
                                      QStringLiteral("Port"),
                                      QStringLiteral("Database"),
                                      QStringLiteral("User ID"),
                                      QStringLiteral("Password")};
    return names;
}

TKnown KnownParam(const QString& name)
{
    static const QList<QPair<QString, TKnown>> aliases = {
        {QStringLiteral("provider name"), TKnown::ProviderName},
        {QStringLiteral("providername"), TKnown::ProviderName},
        {QStringLiteral("login prompt"), TKnown::LoginPrompt},
        {QStringLiteral("loginprompt"), TKnown::LoginPrompt},
        {QStringLiteral("server"), TKnown::Server},
        {QStringLiteral("port"), TKnown::Port},
        {QStringLiteral("database"), TKnown::Database},
        {QStringLiteral("user id"), TKnown::UserId},
        {QStringLiteral("username"), TKnown::UserId},
        {QStringLiteral("user name"), TKnown::UserId},
        {QStringLiteral("password"), TKnown::Password},
    };
    // Names are trimmed and lower-cased first, so " User ID " and "USERNAME" both give UserId.
    QString key = name.trimmed().toLower();
    for (const auto& alias : aliases) {
        if (alias.first == key)
            return alias.second;
    }
    return TKnown::None;
}

QString QuoteValue(const QString& value)
{
    // A value is quoted when it holds ";" or a quote, or starts or ends with white space, which
    // parsing would otherwise split or trim; inner quotes are doubled, so a"b;c becomes "a""b;c".
    bool needsQuotes = value.contains(u';') || value.contains(u'"') ||
                       (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needsQuotes)
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Splits "a=1;b=\"x;y\"" into its pairs; a quoted value may hold ";" and doubled quotes.
QList<QPair<QString, QString>> ParseConnectString(const QString& text)
{
    QList<QPair<QString, QString>> pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype eq = -1;
        qsizetype start = i;
        // The name runs to the first "=" or ";"; a piece without "=" that is not blank raises,
        // while empty pieces such as ";;" are skipped.
        while (i < n && text.at(i) != u';' && text.at(i) != u'=')
            ++i;
        if (i < n && text.at(i) == u'=')
            eq = i;
        if (eq < 0) {
            QString piece = text.mid(start, i - start).trimmed();
            if (!piece.isEmpty())
                throw EDatabaseError(
                    QStringLiteral("Ungültiger Eintrag \"%1\" in der Verbindungszeichenfolge").arg(piece));
            ++i;
            continue;
        }
        QString name = text.mid(start, eq - start).trimmed();
        i = eq + 1;
        // Blanks before the value are skipped so that a quote after them still opens a quoted
        // value.
        while (i < n && text.at(i).isSpace() && text.at(i) != u';')
            ++i;
        QString value;
        if (i < n && text.at(i) == u'"') {
            ++i;
            for (;;) {
                if (i >= n)
                    throw EDatabaseError(
                        QStringLiteral("Nicht geschlossenes Anführungszeichen beim Wert von \"%1\" in der "
                                       "Verbindungszeichenfolge")
                            .arg(name));
                if (text.at(i) == u'"') {
                    // Two quotes in a row stand for one quote inside the value; a single quote
                    // ends it, so Server= "a;b" gives the value a;b.
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        value += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text.at(i++);
            }
            // Text after the closing quote, up to the next ";", is dropped.
            while (i < n && text.at(i) != u';')
                ++i;
        } else {
            qsizetype valueStart = i;
            while (i < n && text.at(i) != u';')
                ++i;
            value = text.mid(valueStart, i - valueStart).trimmed();
        }
        // Also steps past the end when no ";" followed, which ends the outer loop.
        ++i; // the ";"
        if (name.isEmpty())
            throw EDatabaseError(QStringLiteral("Eintrag ohne Namen in der Verbindungszeichenfolge"));
        pairs.append({name, value});
    }
    return pairs;
}

bool ParseBool(const QString& name, const QString& value)
{
    // An empty value counts as false; any word not listed here raises.
    QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("no") || v.isEmpty())
        return false;
    throw EDatabaseError(
        QStringLiteral("Ungültiger Wert \"%1\" für \"%2\" in der Verbindungszeichenfolge").arg(value, name));
}

} // namespace

TConnection::TConnection() = default;

TConnection::~TConnection()
{
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; the session is gone either way.
    }
    // Each attached query is flagged after its Close, as the connection it belongs to is being
    // destroyed.
    for (TQuery* query : FQueries)
        query->FConnectionGone = true;
}

void TConnection::SetSpecificOption(const QString& name, const QString& value)
{
    // Every key equal in any letter case is removed first, so an option keeps a single entry under
    // the latest spelling.
    for (auto it = FOptions.begin(); it != FOptions.end();) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            it = FOptions.erase(it);
        else
            ++it;
    }
    FOptions.insert(name, value);
}

QString TConnection::SpecificOption(const QString& name) const
{
    for (auto it = FOptions.cbegin(); it != FOptions.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

QString TConnection::ConnectString() const
{
    auto knownValue = [this](TKnown known) -> QString {
        switch (known) {
        case TKnown::ProviderName:
            return ProviderName;
        case TKnown::LoginPrompt:
            return LoginPrompt ? QStringLiteral("True") : QStringLiteral("False");
        case TKnown::Server:
            return Server;
        case TKnown::Port:
            return QString::number(Port);
        case TKnown::Database:
            return Database;
        case TKnown::UserId:
            return Username;
        case TKnown::Password:
            return Password;
        case TKnown::None:
            break;
        }
        return {};
    };
    auto isDefault = [this](TKnown known) {
        switch (known) {
        case TKnown::ProviderName:
            return ProviderName.isEmpty();
        case TKnown::LoginPrompt:
            return !LoginPrompt;
        case TKnown::Server:
            return Server.isEmpty();
        case TKnown::Port:
            return Port == 0;
        case TKnown::Database:
            return Database.isEmpty();
        case TKnown::UserId:
            return Username.isEmpty();
        case TKnown::Password:
            return Password.isEmpty();
        case TKnown::None:
            break;
        }
        return true;
    };

    // The known properties that the last parsed string named are written in their place; all
    // others come from writeUnlisted.
    QList<TKnown> listed;
    for (const QString& name : FParamOrder) {
        if (TKnown known = KnownParam(name); known != TKnown::None)
            listed.append(known);
    }
    QStringList parts;
    bool unlistedDone = false;
    // Properties set since the last SetConnectString go in front of the extra parameters.
    auto writeUnlisted = [&] {
        if (unlistedDone)
            return;
        unlistedDone = true;
        // Known properties that are not listed and not at their default are written in enum order,
        // once, before the first extra parameter or at the end.
        for (int k = int(TKnown::ProviderName); k <= int(TKnown::Password); ++k) {
            auto known = TKnown(k);
            if (!listed.contains(known) && !isDefault(known))
                parts.append(KnownNames().at(k) + u'=' + QuoteValue(knownValue(known)));
        }
    };
    QList<QPair<QString, QString>> extras = FExtraParams;
    // Example: after SetConnectString("Server=a;Foo=1") and setting Database to d, the result is
    // Server=a;Database=d;Foo=1; a listed property is written even at its default, such as Port=0.
    for (const QString& name : FParamOrder) {
        TKnown known = KnownParam(name);
        if (known != TKnown::None) {
            parts.append(KnownNames().at(int(known)) + u'=' + QuoteValue(knownValue(known)));
            continue;
        }
        writeUnlisted();
        for (qsizetype i = 0; i < extras.size(); ++i) {
            if (extras.at(i).first.compare(name, Qt::CaseInsensitive) == 0) {
                parts.append(extras.at(i).first + u'=' + QuoteValue(extras.at(i).second));
                // The matched extra is removed, so a name listed twice is written once; extras not
                // in the order follow at the end.
                extras.removeAt(i);
                break;
            }
        }
    }
    writeUnlisted();
    for (const auto& extra : extras)
        parts.append(extra.first + u'=' + QuoteValue(extra.second));
    return parts.join(u';');
}

void TConnection::SetConnectString(const QString& value)
{
    // The whole string is parsed and checked before any field changes, so a bad string raises and
    // leaves the connection as it was.
    QList<QPair<QString, QString>> pairs = ParseConnectString(value);

    // Properties absent from the string are reset to their defaults, not kept.
    QString providerName, server, database, username, password;
    int port = 0;
    bool loginPrompt = false;
    QList<QPair<QString, QString>> extras;
    QStringList order;
    for (const auto& [name, text] : pairs) {
        TKnown known = KnownParam(name);
        // Known names are recorded in their canonical spelling, so "username" is later written as
        // "User ID"; a name seen twice keeps its first position.
        QString orderName = known == TKnown::None ? name : KnownNames().at(int(known));
        bool seen = false;
        for (const QString& o : order)
            seen = seen || o.compare(orderName, Qt::CaseInsensitive) == 0;
        if (!seen)
            order.append(orderName);
        switch (known) {
        case TKnown::ProviderName:
            providerName = text;
            break;
        case TKnown::LoginPrompt:
            loginPrompt = ParseBool(name, text);
            break;
        case TKnown::Server:
            server = text;
            break;
        case TKnown::Database:
            database = text;
            break;
        case TKnown::UserId:
            username = text;
            break;
        case TKnown::Password:
            password = text;
            break;
        case TKnown::Port: {
            bool ok = false;
            // An empty port means 0; text that toInt cannot read, such as "80a", raises.
            port = text.trimmed().isEmpty() ? 0 : text.trimmed().toInt(&ok);
            if (!ok && !text.trimmed().isEmpty())
                throw EDatabaseError(
                    QStringLiteral("Ungültiger Wert \"%1\" für \"%2\" in der Verbindungszeichenfolge")
                        .arg(text, name));
            break;
        }
        case TKnown::None: {
            bool replaced = false;
            // A repeated unknown name overwrites the value kept under its first spelling, so the
            // last value wins.
            for (auto& extra : extras) {
                if (extra.first.compare(name, Qt::CaseInsensitive) == 0) {
                    extra.second = text;
                    replaced = true;
                }
            }
            if (!replaced)
                extras.append({name, text});
            break;
        }
        }
    }
    ProviderName = providerName;
    Server = server;
    Database = database;
    Port = port;
    Username = username;
    Password = password;
    LoginPrompt = loginPrompt;
    FExtraParams = extras;
    FParamOrder = order;
}

QString TConnection::ExtraParam(const QString& name) const
{
    for (const auto& extra : FExtraParams) {
        if (extra.first.compare(name, Qt::CaseInsensitive) == 0)
            return extra.second;
    }
    return {};
}

TConnectParams TConnection::Params() const
{
    TConnectParams params;
    params.ProviderName = ProviderName;
    params.Server = Server;
    params.Database = Database;
    params.Port = Port;
    params.Username = Username;
    params.Password = Password;
    params.AutoCommit = AutoCommit;
    params.ConnectTimeout = ConnectTimeout;
    // This is the flag RunWithinLimit polls while it waits for an open.
    params.Cancel = CancelFlag;
    params.SpecificOptions = FOptions;
    for (const auto& extra : FExtraParams)
        params.ExtraParams.insert(extra.first, extra.second);
    return params;
}

QString TConnection::Location() const
{
    const QString server = Server.trimmed();
    // File-based systems and connections without a server show only the database; otherwise server
    // db1, port 1234 and database x give "db1:1234, Datenbank x".
    if (SystemOfProvider(ProviderName.trimmed()).IsFile || server.isEmpty())
        return Database;
    QString location = server;
    if (Port > 0)
        location += u':' + QString::number(Port);
    if (!Database.isEmpty())
        location += QStringLiteral(", Datenbank ") + Database;
    return location;
}

void TConnection::Open()
{
    // Nothing happens on a connection that is already open; reopening with new settings needs
    // Close first.
    if (Connected())
        return;
    // A session that broke still owns the cursors of open queries: close it properly first.
    if (FDriver)
        Close();
    // BeforeConnect runs before the provider is read and before Params is built, so its changes
    // reach the driver.
    if (BeforeConnect)
        BeforeConnect(*this);
    if (ProviderName.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("Für die Verbindung ist kein Provider angegeben"));
    std::unique_ptr<TDriver> driver = CreateDriver(ProviderName.trimmed());
    if (!driver)
        throw EDatabaseError(
            QStringLiteral("Für den Provider \"%1\" ist kein Datenbanktreiber vorhanden").arg(ProviderName));
    const TConnectParams params = Params();
    if (driver->BoundsOpen()) {
        driver->Open(params);
    } else {
        // A driver that may wait for a silent server for ever opens on a thread of its own; one that
        // is left behind closes what it opened when it ends.
        auto holder = std::make_shared<std::unique_ptr<TDriver>>(std::move(driver));
        // Both lambdas share the holder: when the wait ends early, the left thread resets it and
        // destroys the driver there; on success the driver is moved back out.
        RunWithinLimit([holder, params] { (*holder)->Open(params); }, [holder] { holder->reset(); },
                       params.ConnectTimeout, params.Cancel);
        driver = std::move(*holder);
    }
    // FDriver is set only after a successful open; a raise leaves it empty, so Connected stays
    // false.
    FDriver = std::move(driver);
    FInTransaction = false;
}

void TConnection::Close()
{
    // The queries' cursors belong to the session: they go first.
    for (TQuery* query : std::vector<TQuery*>(FQueries))
        query->Close();
    FInTransaction = false;
    if (!FDriver)
        return;
    // FDriver is emptied before the driver's Close, so the connection counts as closed even when
    // that Close raises.
    std::unique_ptr<TDriver> driver = std::move(FDriver);
    driver->Close();
}

bool TConnection::Connected() const
{
    return FDriver && FDriver->IsOpen();
}

TDriver& TConnection::Driver()
{
    if (!FDriver)
        throw EDatabaseError(QStringLiteral("Die Verbindung ist nicht geöffnet"));
    return *FDriver;
}

void TConnection::StartTransaction()
{
    TDriver& driver = Driver();
    // Nested transactions are refused; savepoint calls go straight to the driver without this
    // check.
    if (FInTransaction)
        throw EDatabaseError(QStringLiteral("Auf der Verbindung ist bereits eine Transaktion geöffnet"));
    driver.StartTransaction();
    FInTransaction = true;
}

void TConnection::Commit()
{
    if (!FInTransaction)
        return;
    // The provider ends the transaction also when the commit fails (it rolls back what is left).
    FInTransaction = false;
    Driver().Commit();
}

void TConnection::Rollback()
{
    if (!FInTransaction)
        return;
    // The flag is cleared before the driver call, as in Commit, so a failing rollback does not
    // leave the connection marked as in a transaction.
    FInTransaction = false;
    Driver().Rollback();
}

void TConnection::SetSavepoint(const QString& name)
{
    Driver().SetSavepoint(name);
}

void TConnection::RollbackToSavepoint(const QString& name)
{
    Driver().RollbackToSavepoint(name);
}

void TConnection::ReleaseSavepoint(const QString& name)
{
    Driver().ReleaseSavepoint(name);
}

bool TConnection::HasFeature(TDbFeature feature) const
{
    // Without a driver this gives false instead of raising like the other driver calls.
    return FDriver && FDriver->HasFeature(feature);
}

void TConnection::RelaxDurability(bool relaxed)
{
    Driver().RelaxDurability(relaxed);
}

void TConnection::ExecSQL(const QString& sql)
{
    // The row count that Execute returns is discarded here.
    Driver().Execute(sql);
}

qint64 TConnection::ExecSQLRows(const QString& sql)
{
    return Driver().Execute(sql);
}

std::unique_ptr<TBulkInsert> TConnection::OpenBulkInsert(const QString& table, const QStringList& columns)
{
    return Driver().OpenBulkInsert(table, columns);
}

std::unique_ptr<TCopyTextSource> TConnection::OpenCopyTextSource(const QString& sql)
{
    return Driver().OpenCopyTextSource(sql);
}

std::unique_ptr<TCopyBinarySource> TConnection::OpenCopyBinarySource(const QString& sql)
{
    return Driver().OpenCopyBinarySource(sql);
}

void TConnection::AttachQuery(TQuery* query)
{
    // Each query must be detached before it is destroyed, because Close and the destructor use
    // every pointer held here.
    FQueries.push_back(query);
}

void TConnection::DetachQuery(TQuery* query)
{
    // Removes every occurrence; detaching a query that is not attached does nothing.
    FQueries.erase(std::remove(FQueries.begin(), FQueries.end(), query), FQueries.end());
}
