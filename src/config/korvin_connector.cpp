/*
 * Sets up a TConnection from a configuration file and opens it. SetConnectionFile loads the file,
 * records its provider type and applies the settings without connecting. Connect checks them and
 * opens; for systems that try a database key it tries first with the key and then without.
 * Database errors become the text in FErrMsg instead of being passed on, and the BeforeConnect
 * handler set in the constructor reaches the connector only through a weak pointer.
 */
#include "config/korvin_connector.h"

#include "config/credentials.h"
#include "config/password.h"
#include "db/connection.h"
#include "db/database_system.h"
#include "db/db_error.h"

QString AccessPasswordFor(const QString& databaseFile)
{
    // Only the text from the last dot on counts, so "a.accdb.bak" gives ".bak" and the other
    // password; a name without a dot has an empty extension.
    int dot = databaseFile.lastIndexOf(QLatin1Char('.'));
    QString extension = dot >= 0 ? databaseFile.mid(dot) : QString();
    if (extension.compare(QLatin1String(".accdb"), Qt::CaseInsensitive) == 0)
        return GetAccdbPassword();
    return GetMdbPassword();
}

struct TKorvinConnector::THook {
    TKorvinConnector* Owner;
};

TKorvinConnector::TKorvinConnector(TConnection& aconn)
    : FConn(&aconn), FHook(std::make_shared<THook>(THook{this}))
{
    std::weak_ptr<THook> hook = FHook;
    FConn->BeforeConnect = [hook](TConnection& sender) {
        if (auto alive = hook.lock())
            alive->Owner->ConnBeforeConnect(sender);
    };
}

TKorvinConnector::~TKorvinConnector()
{
    FConn = nullptr;
}

TDBProviderType TKorvinConnector::DBFormatToProviderType(const QString& word)
{
    return SystemOfFormat(word).Type;
}

void TKorvinConnector::SetSpecificOption(const QString& name, const QString& value)
{
    FConn->SetSpecificOption(name, value);
}

const TDatabaseSystem& TKorvinConnector::System() const
{
    return DatabaseSystem(FDBProviderType);
}

void TKorvinConnector::SetConnectionFile(const QString& value)
{
    FConnectionFile = value;
    // The login prompt goes off even when reading the file raises.
    struct TPromptOff {
        TConnection* Conn;
        ~TPromptOff() { Conn->LoginPrompt = false; }
    } promptOff{FConn};

    FConfig = TConnectionConfig::Load(value);
    // The type is recorded before ApplyTo runs, so System() already answers for the new file even
    // when applying the settings raises.
    FDBProviderType = FConfig.System().Type;
    FConfig.ApplyTo(*FConn);
}

QString TKorvinConnector::OpenCaught()
{
    try {
        FConn->Open();
        return QString();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
}

QString TKorvinConnector::ConnectSQLitePlain()
{
    SetSpecificOption(QStringLiteral("SQLite.EncryptionKey"), QString());
    return OpenCaught();
}

QString TKorvinConnector::ConnectSQLiteEncrypted()
{
    SetSpecificOption(QStringLiteral("SQLite.EncryptionAlgorithm"), QStringLiteral("leBlowfish"));
    SetSpecificOption(QStringLiteral("SQLite.EncryptionKey"), GetDatabaseKey());
    // An empty text means the keyed open worked; any error leads to a second try with the key
    // cleared, and only that try's error is returned.
    if (OpenCaught().isEmpty())
        return QString();
    return ConnectSQLitePlain();
}

bool TKorvinConnector::Connect()
{
    FConn->LoginPrompt = false;
    // Open returns at once on a connection that is already open, so closing first makes the
    // current settings take effect.
    FConn->Close();
    // A port read as 0 would reach the client's default port, perhaps another server's.
    FErrMsg = FConfig.Problem(FConnectionFile);
    if (!FErrMsg.isEmpty())
        return false;

    if (System().TriesDatabaseKey) {
        FErrMsg = FConfig.Direct ? ConnectSQLitePlain() : ConnectSQLiteEncrypted();
        return FErrMsg.isEmpty();
    }

    FErrMsg = OpenCaught();
    return FErrMsg.isEmpty() && FConn->Connected();
}

void TKorvinConnector::ConnBeforeConnect(TConnection& sender)
{
    if (!System().CompletesConnectString)
        return;
    QString connectString = sender.ConnectString();
    // A parameter is appended only when its text is not already present in any letter case, and
    // the string is set back only when it changed, so repeated openings do not grow it.
    if (!connectString.contains(QLatin1String("Use Unicode=True"), Qt::CaseInsensitive))
        connectString += QLatin1String(";Use Unicode=True");
    if (!connectString.contains(QLatin1String("Login Prompt=False"), Qt::CaseInsensitive))
        connectString += QLatin1String(";Login Prompt=False");
    if (connectString != sender.ConnectString())
        sender.SetConnectString(connectString);
}
