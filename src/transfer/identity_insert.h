#pragma once
// SQL Server's identity inserts for one table, held by an object.

#include <QString>

class TTransactionHandler;

/// SET IDENTITY_INSERT of a table: ON when made, OFF when it goes, however the table's copy ends (an
/// early return, a refused statement, an error on its way up). A session takes ON for one table
/// at a time, so an OFF left out makes the next table's ON fail and every row of that table with it.
/// Both statements go through the handler, which logs nothing and keeps the run going when the
/// server refuses one.
class TIdentityInsert {
public:
    /// Does nothing, now and at the end, unless `active`.
    TIdentityInsert(TTransactionHandler& handler, const QString& table, bool active);
    ~TIdentityInsert();
    TIdentityInsert(const TIdentityInsert&) = delete;
    TIdentityInsert& operator=(const TIdentityInsert&) = delete;

private:
    TTransactionHandler& FHandler;
    QString FTable;
    bool FActive;
};
