#pragma once
// Transactions and savepoints of the target held by objects: whatever leaves a scope without
// committing takes its writes back, also when an error is on its way up.

#include <QString>

class TConnection;

/// A transaction on `connection`, begun by the constructor, rolled back by the destructor unless
/// committed. Commit and Restart raise the database's error; after a failed commit no transaction is
/// open.
class TTransactionGuard {
public:
    explicit TTransactionGuard(TConnection& connection);
    ~TTransactionGuard();
    TTransactionGuard(const TTransactionGuard&) = delete;
    TTransactionGuard& operator=(const TTransactionGuard&) = delete;

    void Commit();
    /// Takes back everything since the transaction began.
    void Rollback();
    /// A new transaction after Commit or Rollback (or a failed commit).
    void Begin();
    bool Open() const;

private:
    TConnection& FConnection;
};

/// A savepoint inside the open transaction: rolled back to (and released) by the destructor unless
/// released before.
class TSavepointGuard {
public:
    TSavepointGuard(TConnection& connection, const QString& name);
    ~TSavepointGuard();
    TSavepointGuard(const TSavepointGuard&) = delete;
    TSavepointGuard& operator=(const TSavepointGuard&) = delete;

    /// Keeps what was written since the savepoint.
    void Release();
    /// Takes back what was written since the savepoint; the savepoint stays set.
    void RollbackTo();
    /// The transaction ended (a commit takes its savepoints with it): nothing more to do.
    void Dismiss() { FSet = false; }

private:
    TConnection& FConnection;
    QString FName;
    bool FSet = true;
};

/// Rolls back what is open on `connection` without raising: for a connection whose state is already
/// in doubt, where the error that got us here is the one to report.
void RollbackQuietly(TConnection& connection);
