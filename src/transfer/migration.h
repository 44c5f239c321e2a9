#pragma once

#include "config/korvin_connector.h"
#include "db/connection.h"
#include "db/query.h"
#include "transfer/database_identity.h"
#include "transfer/run_lock.h"
#include "transfer/run_state.h"
#include "db/row_value.h"
#include "transfer/table_list.h"
#include "transfer/transfer_log.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ITransferView;
struct TDatabaseSystem;

/// How a transfer run ended.
enum TTransferOutcome { toSuccess, toSuccessWithFailedRows, toCancelled, toFailed };

struct TTransferSummary {
    TTransferOutcome Outcome = toSuccess;
    int Tables = 0;            // tables whose rows were read
    qint64 RowsCopied = 0;
    qint64 RowsFailed = 0;     // every failed row, with or without the table's error flag
    int TablesNotOpened = 0;   // tables that could not be opened and so were not copied
    QString Error;             // what ended a failed run
    QString ErrorLog;          // the error log the run wrote, "" when it wrote none
    double Seconds = 0;
};

/// The transfer program's state and work without widgets: both connections and their connectors,
/// the table list, the collected messages, the cancel flag and the failed-row counter. The window
/// and the headless mode drive it and show what it reports through ITransferView.
class TMigration {
public:
    explicit TMigration(ITransferView& view);
    ~TMigration();

    TConnection& SrcConnection() { return FConSrc; }
    TConnection& DstConnection() { return FConDst; }
    TKorvinConnector& SrcConnector() { return *FSrcConnector; }
    TKorvinConnector& DstConnector() { return *FDstConnector; }

    QStringList TableList() const { return FTblList; }
    void SetTableList(const QStringList& lines) { FTblList = lines; }
    QString ErrDir() const { return FErrDir; }
    void SetErrDir(const QString& dir) { FErrDir = dir; }
    /// What the run has to report; its lines go to the error log.
    TTransferLog& Log() { return FLog; }
    /// The error log's lines so far.
    QStringList Messages() const { return FLog.Lines(); }
    int ErrCnt() const { return FErrCnt; }
    bool Aborted() const { return FAborted; }
    ITransferView& View() { return FView; }
    /// The source query, open on the table being copied, and the target query opened on the same table.
    TQuery& SourceQuery() { return FQrySrc; }
    TQuery& TargetQuery() { return FQryDst; }
    /// The user confirmed cancelling: the current row is finished, the table committed.
    void Abort() { FAborted = true; }
    /// Whether every row is written by its own statement. Otherwise tables copied by statements go
    /// in batches where the target's provider can write several rows with the same outcome
    /// (batch_copy.h); the environment variable VNH_ROW_BY_ROW=1 sets it at construction.
    bool RowByRow() const { return FRowByRow; }
    void SetRowByRow(bool value) { FRowByRow = value; }
    /// Most rows in one batch; of rows passed on as COPY text lines (batch_copy.h), which are small
    /// and cost a statement's set-up per batch, more unless set.
    int BatchRows() const { return FBatchRows; }
    int CopyTextBatchRows() const { return FCopyTextBatchRows; }
    void SetBatchRows(int value) { FBatchRows = FCopyTextBatchRows = std::max(2, value); }

    /// Tests both configuration files; "" on success, else the text for the error box.
    QString TestConnections(const QString& srcFile, const QString& dstFile, const QString& errDir);

    /// Keeps every other run out of the target database and the log folder until this run ends (call
    /// after TestConnections and SetErrDir, before PrepareResume and EmptyTargetTables). "" when held,
    /// else why not.
    QString LockRun();
    void UnlockRun() { FRunLock.Release(); }

    /// Continues the unfinished run kept in the log folder (call after TestConnections and
    /// SetErrDir, before EmptyTargetTables): tables done are neither emptied nor copied again, the
    /// interrupted one goes on after its last committed row where it is read in key order, every
    /// other is emptied and copied. The kept state is checked against the target first; a table
    /// that does not hold what the state says (its count of rows, no row after the last one saved) is
    /// copied again, and it says so in the log. Reject data the state counts on that is missing refuses
    /// the resume unless `confirmMissingRejects`, told the files, says to go on. "" when the run can be
    /// continued, else why not.
    QString PrepareResume(const std::function<bool(const QStringList& missing)>& confirmMissingRejects = {});
    bool Resuming() const { return FResume; }
    /// Whether `folder` holds an unfinished run of these configuration files and table list.
    static bool HasUnfinishedRun(const QString& folder, const QString& sourceFile, const QString& targetFile,
                                 const QStringList& tableList);

    /// Opens every listed table in source and target as the copy will; then empties every listed
    /// target table that opened, last line first. Failures to empty show a plain box each; tables
    /// that did not open are logged, and neither emptied nor copied by the next RunTransfer.
    void EmptyTargetTables();
    bool EmptyTable(const QString& tableName);
    /// Copies every listed table, first line first, and writes the error log.
    TTransferSummary RunTransfer();

    /// Forgets the messages, and a resume prepared before: the next run starts anew unless
    /// PrepareResume follows.
    void ClearMessages()
    {
        FLog.Clear();
        FResume = false;
    }
    QString ErrorLogPath() const;
    /// A failed row of a table whose failures are shown: counted in the window and logged.
    void RowFailed(const QString& table, const QString& message, const QString& sqlState);
    /// True for the two measurement dates of VNH_MSStamm read from an Access source: they are read as NULL.
    bool NulledSourceColumn(const QString& fieldName) const;
    /// The primary key the current table is read in order of; empty when it is read as it comes.
    const QStringList& OrderKey() const { return FOrderKey; }
    /// The current table's transaction is committed: its figures so far (rows copied and failed
    /// in this run) and the key of the last row settled go to the run's state on disk. Raises
    /// std::runtime_error naming the file when the state cannot be written: the run must stop there.
    /// `rejectBytes`: the size of its reject data, -1 when it wrote none in this run.
    void TableCommitted(qint64 committed, qint64 failed, const QVariantList& position, bool done,
                        qint64 rejectBytes);
    /// The size of the current table's reject data that a resumed run keeps.
    qint64 ResumedRejectBytes() const { return FBase.RejectBytes; }
    /// The largest statement the target's server takes, in bytes, and the name of its setting; 0
    /// where there is no such limit.
    qint64 StatementLimit() const { return FStatementLimit; }
    QString StatementLimitName() const { return FStatementLimitName; }
    /// The current table's rows settled before a resumed run continued it.
    qint64 ResumedRowsRead() const { return FBase.Committed + FBase.Failed; }
    /// Called by RunTransfer after each list line: the line, and whether its table was opened and copied.
    void SetAfterTable(std::function<void(const QString& line, bool copied)> hook)
    {
        FAfterTable = std::move(hook);
    }

    /// The largest transaction buffer: rows committed at once.
    static constexpr int kMaxTransactionBuffer = 100000;
    /// Clamps the text of the buffer edit: 1..kMaxTransactionBuffer, empty = 1.
    static int TransactionBufferValue(const QString& text);
    /// The list file "VNH_Tables.txt": next to the program, else in the current folder, else in
    /// $XDG_CONFIG_HOME/VNH (see FindTableList).
    static QString DefaultTableListPath();

private:
    friend class TBatchCopy; // the value functions below
    enum TResumeStep { rsCopy, rsSkip, rsContinue };
    void CopyTable(qsizetype index, TTransferSummary& summary);
    void ReadStatementLimit(const TDatabaseSystem& system);
    bool OpenTablePair(const QString& tableName, const QString& keyColumns, const QString& sourceCondition);
    qint64 TargetRows(const QString& tableName, const QString& condition = {});
    TResumeStep ResumeStep(const TTableState& table);
    void SaveState();
    int CountSourceRows();
    /// The log message of a row with a value that cannot be read: the row's number in the table, its key
    /// where the table line names key columns, the column, the value as read and why.
    /// `findField` finds a field of the row by name (nullptr when there is none).
    static QString UnreadableValueMessage(const std::function<const TField*(const QString&)>& findField,
                                          const QString& keyColumns, int rowNumber, const TField& field,
                                          const QString& reason);
    /// The target field of a source field whose column the INSERT statements list, else nullptr.
    const TField* InsertTarget(const TField& field, TQuery& dst, const QString& skipList) const;
    /// What the INSERT statement states for a listed column of the current row; rvOmitted when the
    /// row leaves the column to the target.
    TRowValue InsertRowValue(const TField& field, const TField& target) const;
    /// The value list text of a listed column for the current row appended to `out`; false (and
    /// nothing appended) when the row leaves the column to the target (an empty value, a date outside
    /// the limits).
    bool AppendInsertValue(const TField& field, const TField& target, QString& out) const;
    void WriteErrorLog();

    ITransferView& FView;
    TConnection FConSrc;
    TConnection FConDst;
    TQuery FQrySrc;
    TQuery FQryCntSrc;
    TQuery FQryDst;
    std::unique_ptr<TKorvinConnector> FSrcConnector;
    std::unique_ptr<TKorvinConnector> FDstConnector;
    QStringList FTblList;
    TTransferLog FLog;
    QStringList FNotOpened; // per list line: why the check before emptying could not open it
    QString FErrDir;
    bool FAborted = false;
    int FErrCnt = 0;
    QString FCurrentTable;
    // The run's state on disk, and what a resume does with each table.
    QString FSrcFile;
    QString FDstFile;
    TDatabaseIdentity FSrcIdentity;
    TDatabaseIdentity FDstIdentity;
    std::optional<TRunState> FState;
    QString FStateError; // the state could not be written before the first table
    bool FResume = false;
    std::vector<TResumeStep> FResumeSteps;
    size_t FEventsSaved = 0;
    qsizetype FCurrentIndex = -1;
    QStringList FOrderKey;
    TTableState FBase; // what the current table held before this run continued it
    bool FNullSourceDates = false;  // VNH_MSStamm read from an Access source
    bool FRowByRow = false;
    int FBatchRows = 0; // 0: as many as the target's writer asks for
    int FCopyTextBatchRows = 4096;
    std::function<void(const QString& line, bool copied)> FAfterTable;
    TRunLock FRunLock;
    qint64 FStatementLimit = 0;
    QString FStatementLimitName;
};
