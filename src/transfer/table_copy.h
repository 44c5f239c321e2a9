#pragma once
// One table's copy: the rows of the opened source query into the target, by one of two row loops
// (TBatchCopy for tables written by INSERT statements, the record copy for BLOB tables), with the
// steps every row goes through kept here: counting, progress, commit points, failed rows in the log.
//
// A row only counts as copied once its transaction is committed. Commits fall after every N + 1
// written rows (N the transaction buffer, read after every row) and after every failed row, so each
// transaction is whole and the rows before a refused one are kept.

#include "db/row_value.h"
#include "transfer/reject_file.h"
#include "transfer/transaction_guard.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

class EDatabaseError;
class ITransferView;
class ICopyContext;
class TQuery;
struct TTableSettings;
struct TTransferSummary;

/// A loop that writes a table's rows by statements, opened for the table before its transaction
/// starts (the batch loop of batch_copy.h).
class IStatementLoop {
public:
    virtual ~IStatementLoop() = default;
    /// Copies the source rows from the current one on, inside the table's open transaction.
    virtual void Run(TTransferSummary& summary) = 0;
};

class TTableCopy {
public:
    /// For the table whose queries `context` has just opened, with `sourceRows` counted.
    TTableCopy(ICopyContext& context, const TTableSettings& settings, int sourceRows);
    ~TTableCopy();
    TTableCopy(const TTableCopy&) = delete;
    TTableCopy& operator=(const TTableCopy&) = delete;

    /// Copies the rows and adds the table's figures to `summary`, also when an error ends the run:
    /// rows in committed transactions are in the target and count as copied. Raises when the target
    /// connection broke or a transaction cannot be begun. `statements` writes the rows; without one
    /// they go by the record copy.
    void Run(TTransferSummary& summary, std::unique_ptr<IStatementLoop> statements);

    // The row loops' side of the steps.
    const TTableSettings& Settings() const { return FSettings; }
    ITransferView& View();
    bool Cancelled() const;
    /// Rows written in the open transaction.
    int RowsInTransaction() const { return FInTransaction; }
    /// Rows the open transaction still takes before its commit point (at least 1).
    int RoomBeforeCommit() const;
    /// True once the open transaction holds more than the buffer's rows.
    bool PastCommitPoint() const;
    /// The source columns of the key the table is read in order of, where every one of them holds
    /// whole numbers or texts; empty otherwise (then no position is kept for a resume).
    const std::vector<int>& KeyColumns() const { return FKeyColumns; }
    /// Counts the row read, moves the progress bar and shows the row's boxes. `key`: the row's values
    /// of KeyColumns.
    void StartRow(const QStringList& boxes, const QVariantList& key = {});
    /// A row written into the open transaction.
    void RowWritten();
    /// The columns a refused row's values stand for in the reject data, and the source fields' types.
    void SetRejectColumns(const QStringList& columns, std::vector<TFieldType> types)
    {
        FRejectColumns = columns;
        FRejectTypes = std::move(types);
    }
    /// The rest of a single row's steps after its statement: counts, commits, the log line of a
    /// failed row (message and SQLSTATE as the database gave them) and its source values as reject
    /// data, progress, pending events.
    void FinishRow(bool written, const QString& message, const QString& sqlState = {},
                   const std::vector<QVariant>& source = {});
    /// Progress figure and pending events after a row; false when the user cancelled meanwhile.
    bool EndRow();
    /// Commits the open transaction and begins the next. A failed commit loses its rows: they are
    /// counted as failed and logged; a broken connection raises, and so does a file of the run that
    /// cannot be written (std::runtime_error naming it).
    void CommitAndRestart();
    /// Runs the statement the builder holds for the current row, inside the open transaction; false
    /// with the database's text when the row is refused. Raises when the connection broke.
    bool WriteStatement(QString& message, QString& sqlState);
    /// Takes back the open transaction and begins it anew.
    void RestartTransaction();
    /// Reading the source failed: the table ends, and the run must not look complete.
    void SourceBroken(const EDatabaseError& error, TTransferSummary& summary);

private:
    void CopyRecords(TTransferSummary& summary);
    void StepProgress();
    void FindKeyColumns();
    void Reject(const std::vector<QVariant>& source, const QString& message);
    void FlushRejects();
    /// Why the statement the builder holds is larger than the target's server takes; "" when it fits.
    QString StatementTooLarge() const;
    /// The same for the record the record copy is about to post.
    QString RecordTooLarge(TQuery& target) const;
    void Committed(bool done);
    void AddTo(TTransferSummary& summary, qint64 lost);

    ICopyContext& FContext;
    const TTableSettings& FSettings;
    int FProgressMax;
    std::optional<TTransactionGuard> FTransaction;
    int FRowCounter = 0; // rows since the last progress step
    int FRowsRead = 0;
    int FInTransaction = 0;
    qint64 FCopied = 0; // written, committed or in the open transaction
    qint64 FFailed = 0;
    qint64 FCommitted = 0;
    std::vector<int> FKeyColumns;
    QStringList FRejectColumns;
    std::vector<TFieldType> FRejectTypes;
    std::optional<TRejectFile> FRejects;
    qint64 FRejectBytes = -1; // the reject data's size at the last commit; -1 before any
    QVariantList FRowKey;     // of the row seen last
};
