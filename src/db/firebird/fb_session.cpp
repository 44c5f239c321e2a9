#include "db/firebird/fb_session.h"

#include <ibase.h>

#include <QStringList>
#include <cstdlib>
#include <mutex>
#include <type_traits>
#include <vector>

static_assert(std::is_same_v<TFbHandle, FB_API_HANDLE>, "the client library's handles are integers");

namespace {

// A lost server answers with one of these anywhere in the status vector.
bool IsConnectionLost(ISC_STATUS code)
{
    switch (code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_net_connect_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_att_shutdown:
        return true;
    default:
        return false;
    }
}

void AddParameter(std::vector<char>& dpb, char tag, const QByteArray& value)
{
    dpb.push_back(tag);
    dpb.push_back(static_cast<char>(value.size()));
    dpb.insert(dpb.end(), value.begin(), value.end());
}

// The client library runs threads of its own; left running when the process ends they die while the
// exit handlers run. Stopping the library first ends them in order, once, after the last attach.
void ShutDownClientAtExit()
{
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit([] { fb_shutdown(5000, fb_shutrsn_app_stopped); }); });
}

QByteArray QuotedLiteral(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return (u'\'' + quoted + u'\'').toUtf8();
}

} // namespace

EDatabaseError FbError(const void* statusVector)
{
    const auto* status = static_cast<const ISC_STATUS*>(statusVector);
    char sqlState[6] = {};
    fb_sqlstate(sqlState, status);
    const int code = status[0] == 1 ? static_cast<int>(status[1]) : 0;
    bool lost = false;
    for (const ISC_STATUS* item = status; item[0] != isc_arg_end;) {
        if (item[0] == isc_arg_gds && IsConnectionLost(item[1]))
            lost = true;
        item += item[0] == isc_arg_cstring ? 3 : 2;
    }
    QStringList lines;
    char line[1024];
    const ISC_STATUS* cursor = status;
    while (fb_interpret(line, sizeof line, &cursor) > 0)
        lines << QString::fromUtf8(line);
    if (lines.isEmpty())
        lines << QStringLiteral("Unbekannter Fehler der Firebird-Client-Bibliothek");
    return EDatabaseError(lines.join(u'\n'), QString::fromLatin1(sqlState), code, lost);
}

QString FbAttachmentString(const TFbAttachParams& params)
{
    if (params.Server.isEmpty())
        return params.Database;
    QString host = params.Server;
    if (params.Port > 0)
        host += u'/' + QString::number(params.Port);
    return host + u':' + params.Database;
}

TFbSession::~TFbSession()
{
    Detach();
}

TFbHandle* TFbSession::Db()
{
    if (!FDb)
        throw EDatabaseError(QStringLiteral("Die Verbindung ist nicht geöffnet"));
    return &FDb;
}

void TFbSession::Attach(const TFbAttachParams& params)
{
    Detach();
    ShutDownClientAtExit();
    const QByteArray name = FbAttachmentString(params).toUtf8();
    // Every text passes in UTF8, whatever the columns' own character sets: the server converts, and
    // a character a column cannot hold is refused instead of replaced.
    std::vector<char> dpb{isc_dpb_version1};
    dpb.push_back(isc_dpb_utf8_filename);
    dpb.push_back(0);
    AddParameter(dpb, isc_dpb_lc_ctype, QByteArrayLiteral("UTF8"));
    if (!params.Username.isEmpty())
        AddParameter(dpb, isc_dpb_user_name, params.Username.toUtf8());
    if (!params.Password.isEmpty())
        AddParameter(dpb, isc_dpb_password, params.Password.toUtf8());
    if (!params.ProcessName.isEmpty())
        AddParameter(dpb, isc_dpb_process_name, params.ProcessName.toUtf8());

    ISC_STATUS_ARRAY status{};
    FB_API_HANDLE db = 0;
    if (isc_attach_database(status, 0, name.constData(), &db, static_cast<short>(dpb.size()), dpb.data())) {
        if (!params.Create)
            throw FbError(status);
        // CREATE DATABASE attaches in the character set NONE: detach and attach again as above.
        QByteArray sql = "CREATE DATABASE " + QuotedLiteral(QString::fromUtf8(name));
        if (!params.Username.isEmpty())
            sql += " USER " + QuotedLiteral(params.Username);
        if (!params.Password.isEmpty())
            sql += " PASSWORD " + QuotedLiteral(params.Password);
        sql += " DEFAULT CHARACTER SET UTF8";
        FB_API_HANDLE transaction = 0;
        db = 0;
        if (isc_dsql_execute_immediate(status, &db, &transaction, 0, sql.constData(), SQL_DIALECT_V6,
                                       nullptr))
            throw FbError(status);
        isc_detach_database(status, &db);
        db = 0;
        if (isc_attach_database(status, 0, name.constData(), &db, static_cast<short>(dpb.size()), dpb.data()))
            throw FbError(status);
    }
    FDb = db;
    FEpoch = 0;
}

void TFbSession::Detach()
{
    // Statements first: the library must not be left holding one when the process ends.
    while (!FOwners.empty()) {
        TFbStatementOwner* owner = *FOwners.begin();
        FOwners.erase(FOwners.begin());
        owner->Release();
    }
    if (!FDb)
        return;
    ISC_STATUS_ARRAY status{};
    if (FTransaction)
        RollbackOwn(FTransaction);
    FTransaction = 0;
    ++FEpoch;
    if (isc_detach_database(status, &FDb))
        FDb = 0; // a lost connection cannot be detached cleanly; its handle is gone all the same
}

TFbHandle TFbSession::StartOwnTransaction()
{
    // Read committed, so that a long read sees what other sessions committed as a single statement
    // would; waiting for locks as the other systems do.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_wait};
    ISC_STATUS_ARRAY status{};
    FB_API_HANDLE transaction = 0;
    if (isc_start_transaction(status, &transaction, 1, Db(), static_cast<unsigned short>(sizeof tpb), tpb))
        throw FbError(status);
    return transaction;
}

void TFbSession::CommitOwn(TFbHandle& transaction)
{
    ISC_STATUS_ARRAY status{};
    if (isc_commit_transaction(status, &transaction)) {
        EDatabaseError error = FbError(status);
        // A refused commit (a check deferred to it) leaves the transaction open: end it.
        RollbackOwn(transaction);
        throw error;
    }
    transaction = 0;
}

void TFbSession::RollbackOwn(TFbHandle& transaction) noexcept
{
    if (!transaction)
        return;
    ISC_STATUS_ARRAY status{};
    isc_rollback_transaction(status, &transaction);
    transaction = 0;
}

void TFbSession::StartTransaction()
{
    if (FTransaction)
        throw EDatabaseError(QStringLiteral("Es ist bereits eine Transaktion geöffnet"));
    FTransaction = StartOwnTransaction();
}

void TFbSession::Commit()
{
    if (!FTransaction)
        throw EDatabaseError(QStringLiteral("Es ist keine Transaktion geöffnet"));
    ++FEpoch;
    CommitOwn(FTransaction);
}

void TFbSession::Rollback()
{
    if (!FTransaction)
        return;
    ++FEpoch;
    ISC_STATUS_ARRAY status{};
    if (isc_rollback_transaction(status, &FTransaction)) {
        EDatabaseError error = FbError(status);
        FTransaction = 0;
        throw error;
    }
    FTransaction = 0;
}

void TFbSession::CommitOwnQuietly(TFbHandle& transaction) noexcept
{
    if (!transaction)
        return;
    ISC_STATUS_ARRAY status{};
    if (isc_commit_transaction(status, &transaction))
        RollbackOwn(transaction);
    transaction = 0;
}

qint64 TFbSession::RunInTransaction(const std::function<qint64(TFbHandle)>& work)
{
    if (FTransaction)
        return work(FTransaction);
    TFbHandle own = StartOwnTransaction();
    qint64 result = 0;
    try {
        result = work(own);
    } catch (...) {
        RollbackOwn(own);
        throw;
    }
    CommitOwn(own);
    return result;
}
