#pragma once
// The interface every provider implements. Only the access layer and the providers include this.

#include "db/connect_limit.h"
#include "db/field.h"
#include "db/keyed_read.h"
#include "db/row_value.h"

#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <vector>

/// What a connection is opened with.
struct TConnectParams {
    QString ProviderName;
    QString Server;
    QString Database;
    int Port = 0;
    QString Username;
    QString Password;
    bool AutoCommit = true;
    /// Seconds the opening may take (TConnection::ConnectTimeout).
    int ConnectTimeout = kDefaultConnectTimeout;
    /// Set by whoever may cancel the opening; may be empty.
    TCancelFlag Cancel;
    /// Provider options by full name ("SQL Server.Provider"); names compare without regard to case.
    QMap<QString, QString> SpecificOptions;
    /// Extra name=value pairs of the connection string that are not one of the properties above.
    QMap<QString, QString> ExtraParams;

    QString Option(const QString& name, const QString& fallback = {}) const;
};

/// Questions a caller may ask a provider instead of testing the system by name.
enum TDbFeature {
    dfAbortsTransactionOnError, // a failed statement spoils the open transaction (PostgreSQL)
    dfSavepoints,               // SetSavepoint / RollbackToSavepoint / ReleaseSavepoint work
    dfWritable,                 // the driver can write (false for read-only drivers)
};

/// A forward-only stream of rows. Holds at most one fetch block in memory.
class TCursor {
public:
    virtual ~TCursor() = default;
    virtual const std::vector<TFieldDef>& Fields() const = 0;
    /// Loads the next row into `row` (one canonical QVariant per field); false at the end.
    virtual bool Fetch(std::vector<QVariant>& row) = 0;
};

/// A query's rows in the text form of the system's COPY, one line per row, for a bulk writer of the
/// same system that takes the same form (TBulkInsert::AddCopyText): rows pass between two such
/// databases without being taken apart. Next is for one thread; Value may be called from another.
class TCopyTextSource {
public:
    virtual ~TCopyTextSource() = default;
    /// Per column, its type as the writer's CopyTextTypes names it; "" for a type that never compares
    /// equal to another database's.
    virtual const QStringList& ColumnTypes() const = 0;
    /// The next row's line with its line end; false after the last. Raises as a cursor does.
    virtual bool Next(QByteArray& line) = 0;
    /// A column's value from its field of a line, exactly as the system's cursor gives it.
    virtual QVariant Value(QByteArrayView field, int column) const = 0;
};

/// How a column's values are laid out in the binary form of the system's COPY (TCopyBinarySource);
/// cyNone for a type whose layout is not read here.
enum TCopyBinaryForm : unsigned char {
    cyNone,
    cyBool,
    cyInt2,
    cyInt4,
    cyInt8,
    cyFloat4,
    cyFloat8,
    cyNumeric,
    cyText,
    cyBytes,
    cyDate,
    cyTimestamp
};

/// A query's rows in the binary form of the system's COPY, one tuple per row (its field count and
/// fields as the server wrote them, without the stream's header and trailer), for a bulk writer of
/// the same system (TBulkInsert::AddCopyBinary). Next is for one thread; Value may be called from
/// another.
class TCopyBinarySource {
public:
    virtual ~TCopyBinarySource() = default;
    /// Per column, its type as TCopyTextSource::ColumnTypes names it.
    virtual const QStringList& ColumnTypes() const = 0;
    /// Per column, the layout of its fields.
    virtual const std::vector<TCopyBinaryForm>& Forms() const = 0;
    /// The next row's tuple; false after the last. Raises as a cursor does.
    virtual bool Next(QByteArray& tuple) = 0;
    /// A column's value from its field of a tuple (a null view for NULL), exactly as the system's
    /// cursor gives it.
    virtual QVariant Value(QByteArrayView field, int column) const = 0;
};

/// How a bulk writer hands its rows to the database.
enum TBulkForm : unsigned char {
    bkCopy,             // the system's COPY
    bkPrepared,         // a prepared INSERT, executed once per row
    bkTypedValuesLists, // the rows' typed values as literals of multi-row INSERT statements
    bkValuesLists,      // the rows' literals joined into multi-row INSERT statements
};

/// Rows of one table written several at a time, with exactly the effect of one INSERT statement per
/// row that carries the same column list and values, run one after the other. The columns are fixed
/// when it is opened; the writer learns their types from the target.
class TBulkInsert {
public:
    virtual ~TBulkInsert() = default;
    virtual TBulkForm Form() const = 0;
    /// Queues a row: one value per column of the opening, rvOmitted for a column the row leaves out
    /// (the target fills it as for an omitted column). False, and nothing queued, when this row
    /// cannot be carried with exactly its statement's effect (a value kind the writer does not
    /// reproduce exactly for its column's type); the caller then writes it by its statement.
    virtual bool Add(const std::vector<TRowValue>& values) = 0;
    /// Rows a batch should hold where the caller sets no size of its own.
    virtual int PreferredBatchRows() const { return 1000; }
    /// Whether the writer takes the statement's literals (rvLiteral) instead of typed values.
    virtual bool TakesLiterals() const { return false; }
    /// Rows queued since the last Write or Clear.
    virtual int Count() const = 0;
    /// Writes the queued rows inside the caller's transaction and forgets them. Raises when a row is
    /// refused; the caller must then take back everything since the batch began (savepoint or
    /// transaction), as part of the rows may have been written.
    void Write()
    {
        Send();
        Finish();
    }
    /// The first half of Write: hands the rows to the database, which may still be working on them
    /// when it returns. Nothing else may use the session until Finish, but the next rows may be
    /// queued (Add) meanwhile. May raise as Write does.
    virtual void Send() = 0;
    /// The second half of Write: waits for the outcome of what Send handed over.
    virtual void Finish() = 0;
    /// After a failed Write: the position of the refused row among the batch's rows, if the database
    /// named it, else -1. Only a hint: the caller still proves it by writing that row alone.
    virtual int FailedRow() const { return -1; }
    /// Forgets the queued rows.
    virtual void Clear() = 0;
    /// The caller's next rows go by their own statements for a while: nothing is to be made ready
    /// for a next batch, which would otherwise be set up and given up again at every commit.
    virtual void NoBatchNext() {}
    /// Per column of the opening, its type in the terms of TCopyTextSource::ColumnTypes; empty when
    /// the writer takes no COPY text lines.
    virtual QStringList CopyTextTypes() const { return {}; }
    /// Queues a row given as a line of a TCopyTextSource whose column types are this writer's: it
    /// stores exactly what the line's fields hold, every column listed. False, and nothing queued,
    /// when the writer cannot take it.
    virtual bool AddCopyText(QByteArrayView /*line*/) { return false; }
    /// Whether AddCopyBinary may be used (with a TCopyBinarySource whose column types are
    /// CopyTextTypes).
    virtual bool TakesCopyBinary() const { return false; }
    /// Queues a row given as a tuple of a TCopyBinarySource, as AddCopyText queues a line.
    virtual bool AddCopyBinary(QByteArrayView /*tuple*/) { return false; }
};

/// One open session with a database. Raises EDatabaseError carrying the database's text on failure.
class TDriver {
public:
    virtual ~TDriver() = default;

    virtual void Open(const TConnectParams& params) = 0;
    /// Whether Open ends by itself within params.ConnectTimeout and soon after params.Cancel is set;
    /// the connection waits for the others on a thread of its own.
    virtual bool BoundsOpen() const { return false; }
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual void StartTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual void SetSavepoint(const QString& name) = 0;
    virtual void RollbackToSavepoint(const QString& name) = 0;
    virtual void ReleaseSavepoint(const QString& name) = 0;
    virtual bool HasFeature(TDbFeature feature) const = 0;
    /// On: this session's commits may return before they are on disk, where the system allows that
    /// for the session alone and a crash still leaves whole transactions. Off, outside a
    /// transaction: the session's own setting again, and every commit so far on the disk. Providers
    /// without such a session setting ignore it.
    virtual void RelaxDurability(bool /*relaxed*/) {}

    /// Runs one statement without result; returns the number of rows it changed (0 when unknown).
    virtual qint64 Execute(const QString& sql) = 0;
    /// Opens a result; the connection must stay usable for other statements while it is open.
    virtual std::unique_ptr<TCursor> OpenCursor(const QString& sql) = 0;
    /// Opens a table's rows in key order. A provider whose client library holds a whole result in
    /// memory reads the rows in slices of bounded size instead, each after the last key of the one
    /// before; the rows are the same. Others run read.Sql().
    virtual std::unique_ptr<TCursor> OpenKeyedCursor(const TKeyedRead& read)
    {
        return OpenCursor(read.Sql());
    }
    /// Inserts one row into `table`, the values bound as parameters in the fields' canonical forms.
    virtual void InsertRow(const QString& table, const std::vector<const TField*>& fields) = 0;
    /// A writer of several rows at a time into `table` (named as in an INSERT statement) with these
    /// columns (as in its column list); nullptr when the provider has none or cannot promise the
    /// same effect as one statement per row for this table.
    virtual std::unique_ptr<TBulkInsert> OpenBulkInsert(const QString& /*table*/,
                                                        const QStringList& /*columns*/)
    {
        return nullptr;
    }
    /// The rows of a query (a SELECT) in COPY's text form, read on a session of their own; nullptr
    /// where the provider has no such form.
    virtual std::unique_ptr<TCopyTextSource> OpenCopyTextSource(const QString& /*sql*/) { return nullptr; }
    /// The same in COPY's binary form; nullptr where the provider has none or the session's settings
    /// make its text form differ from what TCopyBinarySource::Value assumes.
    virtual std::unique_ptr<TCopyBinarySource> OpenCopyBinarySource(const QString& /*sql*/)
    {
        return nullptr;
    }
};

using TDriverFactory = std::function<std::unique_ptr<TDriver>()>;

/// Makes a provider available under a name (compared without regard to case).
void RegisterDriver(const QString& providerName, TDriverFactory factory);
/// The driver for a provider name, or nullptr when none is registered.
std::unique_ptr<TDriver> CreateDriver(const QString& providerName);
