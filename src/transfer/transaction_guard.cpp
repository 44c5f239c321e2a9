/*
 * Each guard begins a transaction or sets a savepoint when built, and takes back whatever is still
 * open when it goes; the destructors swallow database errors, so an error already on its way up
 * stays the one reported, while the named methods pass errors to the caller.
 */
#include "transfer/transaction_guard.h"

#include "db/connection.h"
#include "db/db_error.h"

void RollbackQuietly(TConnection& connection)
{
    try {
        if (connection.InTransaction())
            connection.Rollback();
    } catch (const EDatabaseError&) {
        // Nothing more to take back: the server gave up the transaction, or the connection is gone.
    }
}

TTransactionGuard::TTransactionGuard(TConnection& connection) : FConnection(connection)
{
    FConnection.StartTransaction();
}

TTransactionGuard::~TTransactionGuard()
{
    // After Commit no transaction is open, so this does nothing.
    RollbackQuietly(FConnection);
}

void TTransactionGuard::Commit()
{
    FConnection.Commit();
}

void TTransactionGuard::Rollback()
{
    FConnection.Rollback();
}

void TTransactionGuard::Begin()
{
    FConnection.StartTransaction();
}

bool TTransactionGuard::Open() const
{
    return FConnection.InTransaction();
}

TSavepointGuard::TSavepointGuard(TConnection& connection, const QString& name)
    : FConnection(connection), FName(name)
{
    FConnection.SetSavepoint(FName);
}

TSavepointGuard::~TSavepointGuard()
{
    // Release and Dismiss clear FSet; without an open transaction the savepoint is already gone.
    if (!FSet || !FConnection.InTransaction())
        return;
    try {
        FConnection.RollbackToSavepoint(FName);
        // Rolling back leaves the savepoint set, so it is released too.
        FConnection.ReleaseSavepoint(FName);
    } catch (const EDatabaseError&) {
        // The transaction is spoilt anyway; whoever holds it rolls it back.
    }
}

void TSavepointGuard::Release()
{
    FConnection.ReleaseSavepoint(FName);
    FSet = false;
}

void TSavepointGuard::RollbackTo()
{
    FConnection.RollbackToSavepoint(FName);
}
