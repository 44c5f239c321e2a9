#pragma once
// One attachment to a Firebird database through the client library's C API, and the transactions
// its statements run in. The client library's header stays in the .cpp files: handles are held
// here as the plain integers the library uses for them.

#include "db/db_error.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <set>

using TFbHandle = unsigned int;

/// Where a database is and who opens it.
struct TFbAttachParams {
    QString Server;   // "" opens the file with the client library itself (embedded)
    int Port = 0;     // 0: the client library's default
    QString Database; // the file's path on the server, or an alias
    QString Username;
    QString Password;
    bool Create = false; // a missing database is created (character set UTF8)
    QString ProcessName; // shown to other attachments in MON$REMOTE_PROCESS; "" leaves the library's
};

/// The attachment string "Server/Port:Database", "Server:Database" or, embedded, "Database".
QString FbAttachmentString(const TFbAttachParams& params);

/// A statement handle the session frees before it detaches: a process that ends while a statement
/// whose fetch failed is still allocated can crash in the client library's shutdown.
class TFbStatementOwner {
public:
    virtual ~TFbStatementOwner() = default;
    /// Frees the statement now; the owner must not use it afterwards.
    virtual void Release() = 0;
};

class TFbSession {
public:
    TFbSession() = default;
    ~TFbSession();
    TFbSession(const TFbSession&) = delete;
    TFbSession& operator=(const TFbSession&) = delete;

    void Attach(const TFbAttachParams& params);
    /// Frees every registered statement, ends the open transactions (rolled back) and detaches.
    void Detach();
    bool Attached() const { return FDb != 0; }
    TFbHandle* Db();

    /// The caller's explicit transaction, 0 when none is open.
    TFbHandle Transaction() const { return FTransaction; }
    void StartTransaction();
    void Commit();
    void Rollback();

    /// A transaction of its own (read committed, read-write) for work outside the caller's.
    TFbHandle StartOwnTransaction();
    void CommitOwn(TFbHandle& transaction);
    /// Rolls back without raising (the error that led here matters more).
    void RollbackOwn(TFbHandle& transaction) noexcept;
    /// Ends a transaction that only read, without raising.
    void CommitOwnQuietly(TFbHandle& transaction) noexcept;
    /// Runs `work` in the caller's transaction, or else in one of its own that commits after it.
    qint64 RunInTransaction(const std::function<qint64(TFbHandle)>& work);

    void Register(TFbStatementOwner* owner) { FOwners.insert(owner); }
    void Unregister(TFbStatementOwner* owner) { FOwners.erase(owner); }

    /// The number of transactions ended since attaching: a cursor notes it to tell that its
    /// transaction is gone.
    quint64 TransactionEpoch() const { return FEpoch; }

private:
    TFbHandle FDb = 0;
    TFbHandle FTransaction = 0;
    quint64 FEpoch = 0;
    std::set<TFbStatementOwner*> FOwners;
};

/// The error of a failed call: the library's message lines joined by line ends, unchanged.
/// `status` is the call's status vector.
EDatabaseError FbError(const void* status);
