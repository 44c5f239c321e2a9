#pragma once
// What copying one table asks of the run that copies it: the connections and the table's open
// queries, its value rules, the statement builder and transaction handler, and where its progress,
// refused rows and commits go. The table copy (table_copy.h) and its row loop (batch_copy.h) see the
// run only through this, so they do not depend on the run that drives them.

#include <QString>
#include <QStringList>
#include <QVariantList>

class ITransferView;
class TConnection;
class TInsertValues;
class TQuery;
class TRefusedRows;
class TSQLUpdIns;
class TTransactionHandler;
class TTransferLog;

class ICopyContext {
public:
    virtual ~ICopyContext() = default;

    virtual TConnection& SrcConnection() = 0;
    virtual TConnection& DstConnection() = 0;
    /// The source query, open on the table being copied, and the target query opened on the same table.
    virtual TQuery& SourceQuery() = 0;
    virtual TQuery& TargetQuery() = 0;
    /// The statement builder, set to the current table; for the row loop's thread only.
    virtual TSQLUpdIns& Builder() = 0;
    /// The handler of single statements on the target.
    virtual TTransactionHandler& Transactions() = 0;
    /// The current table's value rules, made when its queries were opened.
    virtual const TInsertValues& InsertValues() const = 0;
    /// The rows the copy refused, for the comparison after the table.
    virtual TRefusedRows& RefusedRows() = 0;
    virtual ITransferView& View() = 0;
    /// What the run has to report; its lines go to the error log.
    virtual TTransferLog& Log() = 0;
    /// The log folder, where the reject data goes.
    virtual QString ErrDir() const = 0;
    /// The user confirmed cancelling: the current row is finished, the table committed.
    virtual bool Aborted() const = 0;

    /// Whether every row is written by its own statement.
    virtual bool RowByRow() const = 0;
    /// Most rows in one batch (0: as many as the target's writer asks for), and of rows passed on as
    /// COPY text lines.
    virtual int BatchRows() const = 0;
    virtual int CopyTextBatchRows() const = 0;
    /// The largest statement the target's server takes, in bytes, and the name of its setting; 0
    /// where there is no such limit.
    virtual qint64 StatementLimit() const = 0;
    virtual QString StatementLimitName() const = 0;

    /// The primary key the current table is read in order of; empty when it is read as it comes.
    virtual const QStringList& OrderKey() const = 0;
    /// The current table's rows settled before a resumed run continued it, and the size of the
    /// reject data that run keeps.
    virtual qint64 ResumedRowsRead() const = 0;
    virtual qint64 ResumedRejectBytes() const = 0;

    /// The current table's rows settled so far in this run (called after every row).
    virtual void RowsRead(qint64 rowsRead) = 0;
    /// A failed row of a table whose failures are shown: counted in the window and logged.
    virtual void RowFailed(const QString& table, const QString& message, const QString& sqlState) = 0;
    /// The current table's transaction is committed: its figures so far (rows copied and failed in
    /// this run) and the key of the last row settled go to the run's state on disk. Raises
    /// std::runtime_error naming the file when the state cannot be written: the run must stop there.
    /// `rejectBytes`: the size of its reject data, -1 when it wrote none in this run.
    virtual void TableCommitted(qint64 committed, qint64 failed, const QVariantList& position, bool done,
                                qint64 rejectBytes) = 0;

protected:
    ICopyContext() = default;
    ICopyContext(const ICopyContext&) = default;
    ICopyContext& operator=(const ICopyContext&) = default;
};
