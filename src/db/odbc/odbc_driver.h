#pragma once
// The ODBC provider: SQL Server, Oracle, Access and MySQL through the driver manager, each with its
// own driver choice and connection string (odbc_setup.h).

#include "db/driver.h"
#include "db/odbc/odbc_handle.h"
#include "db/odbc/odbc_setup.h"
#include "db/odbc/odbc_types.h"

#include <QStringList>
#include <set>

class TOdbcCursor;

/// One ODBC session. Uses only what every driver offers (SQLDriverConnect, SQLExecDirect,
/// SQLFetch, SQLGetData per column); optional attributes that a driver refuses are left alone.
class TOdbcDriver : public TDriver {
public:
    explicit TOdbcDriver(TOdbcSystem system);
    ~TOdbcDriver() override;

    void Open(const TConnectParams& params) override;
    void Close() override;
    bool IsOpen() const override { return FDbc != nullptr; }

    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    void SetSavepoint(const QString& name) override;
    void RollbackToSavepoint(const QString& name) override;
    void ReleaseSavepoint(const QString& name) override;
    bool HasFeature(TDbFeature feature) const override;

    qint64 Execute(const QString& sql) override;
    /// Runs a statement sent as UTF-8 bytes when the session's character set is utf8mb4 (the
    /// driver's own conversion from UTF-16 costs more than the statement's parse on the server).
    void ExecuteUtf8(const QString& sql);
    std::unique_ptr<TCursor> OpenCursor(const QString& sql) override;
    /// MySQL's driver holds a whole result in memory: its tables are read in slices of their key.
    std::unique_ptr<TCursor> OpenKeyedCursor(const TKeyedRead& read) override;
    void InsertRow(const QString& table, const std::vector<const TField*>& fields) override;
    /// MySQL only, for InnoDB tables without triggers, keys to themselves or counters left to draw.
    std::unique_ptr<TBulkInsert> OpenBulkInsert(const QString& table, const QStringList& columns) override;

    /// A new statement handle of this session (for the provider's writers).
    TOdbcHandlePtr NewStatementHandle() { return NewStatement(); }

    TOdbcDbms Dbms() const { return FDbms; }
    /// The ODBC driver the open session uses.
    QString DriverName() const { return FSetup.Driver; }
    bool WideAccessFile() const { return FWideAccessFile; }
    /// Text is read as UTF-8 bytes, not as UTF-16: the session's character set is utf8mb4 and the
    /// driver's UTF-16 text can come back cut (see TOdbcCursor::ReadText).
    bool Utf8Text() const { return FUtf8Text; }

    // For the cursors of this session.
    void RememberCursor(TOdbcCursor* cursor) { FCursors.insert(cursor); }
    void ForgetCursor(TOdbcCursor* cursor) { FCursors.erase(cursor); }

private:
    void* Dbc() const;
    /// A new statement handle; first moves open results into memory when the driver allows only
    /// one active statement per connection.
    TOdbcHandlePtr NewStatement();
    /// Moves open results into memory before another call when the driver runs one at a time.
    void BufferOpenCursors();
    void SetAutoCommit(bool on);
    void EndTransaction(bool commit);
    void ExecuteSavepointSql(const QString& sqlFormat, const QString& name);
    /// Whether a narrow statement reaches the server as the UTF-8 bytes it holds (asked once).
    bool NarrowStatementsStayUtf8();

    TOdbcSystem FSystem;
    TOdbcSetup FSetup;
    TOdbcHandlePtr FEnv;
    TOdbcHandlePtr FDbc;
    TOdbcDbms FDbms = odOther;
    bool FTransactions = true;     // the driver supports transactions
    bool FAutoCommitWanted = true; // the connection's mode outside explicit transactions
    bool FAutoCommitOn = true;     // the driver's current mode
    bool FSingleActiveStatement = false;
    bool FWideAccessFile = false;
    bool FUtf8Text = false;
    int FNarrowUtf8 = -1; // NarrowStatementsStayUtf8: -1 not yet known
    QString FQuote;       // identifier quote character, "" when the driver has none
    std::set<TOdbcCursor*> FCursors;
};

/// Names of the installed ODBC drivers.
QStringList InstalledOdbcDrivers();
std::unique_ptr<TDriver> CreateOdbcDriver(TOdbcSystem system);
/// Registers "SQL Server", "Oracle", "Access" and "MySQL".
void RegisterOdbcDrivers();
