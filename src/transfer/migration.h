#pragma once

#include "config/korvin_connector.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/row_value.h"
#include "transfer/compare/refused_rows.h"
#include "transfer/copy_lane.h"
#include "transfer/database_identity.h"
#include "transfer/insert_values.h"
#include "transfer/lane_pool.h"
#include "transfer/run_lock.h"
#include "transfer/run_state.h"
#include "transfer/sql_upd_ins.h"
#include "transfer/table_list.h"
#include "transfer/table_precheck.h"
#include "transfer/transaction_handler.h"
#include "transfer/transfer_log.h"
#include "transfer/transfer_summary.h"
#include "transfer/transfer_view.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct TDatabaseSystem;

/// The lines that name the source columns a run left out because the target lacks them, after a
/// line break; "" when it left none out.
QString LeftOutText(const TTransferSummary& summary);

/// The transfer program's state and work without widgets: both connections and their connectors,
/// the table list, the collected messages, the cancel flag and the failed-row counter, and each step
/// of a run. The run object (transfer_run.h) takes the steps in their order for the window and the
/// headless mode alike; both show what it reports through ITransferView. The tables are copied by
/// lanes (copy_lane.h): one on the run's own connections, or several with their own (SetJobs).
/// Its members marked override are the lanes' side of ILaneHost and are described there.
class TMigration : public ILaneHost {
public:
    explicit TMigration(ITransferView& view);
    ~TMigration() override;

    TConnection& SrcConnection() { return FConSrc; }
    TConnection& DstConnection() { return FConDst; }
    TKorvinConnector& SrcConnector() { return *FSrcConnector; }
    TKorvinConnector& DstConnector() { return *FDstConnector; }

    QStringList TableList() const { return FTblList; }
    void SetTableList(const QStringList& lines)
    {
        FTblList = lines;
        FChecks.clear();
    }
    QString ErrDir() const { return FErrDir; }
    void SetErrDir(const QString& dir) { FErrDir = dir; }
    TTransferLog& Log() { return FLog; }
    /// The error log's lines so far.
    QStringList Messages() const { return FLog.Lines(); }
    int ErrCnt() const { return FErrCnt; }
    bool Aborted() const override { return FAborted || FStopLanes; }
    ITransferView& View() { return FView; }
    /// The statement builder's rules, as every table is copied with them.
    const TSQLUpdIns& Builder() const { return FMainLane->Builder(); }
    /// The rows the copy refused, per table, for the comparison after each table.
    TRefusedRows& RefusedRows() { return FRefusedRows; }
    /// The user confirmed cancelling: the current row is finished, the table committed.
    void Abort() { FAborted = true; }
    /// Whether every row is written by its own statement. Otherwise tables copied by statements go
    /// in batches where the target's provider can write several rows with the same outcome
    /// (batch_copy.h); the environment variable VNH_ROW_BY_ROW=1 sets it at construction.
    bool RowByRow() const { return FRowByRow; }
    void SetRowByRow(bool value) { FRowByRow = value; }
    /// Most rows in one batch; of rows passed on as COPY text lines (batch_copy.h), which are small
    /// and cost a statement's set-up per batch, more unless set.
    void SetBatchRows(int value) { FBatchRows = FCopyTextBatchRows = std::max(2, value); }
    /// Tables copied at once, each on connections of its own (1..kMaxJobs). Tables joined by a foreign
    /// key in the target are still copied one after the other, in the list's order; a source or
    /// target whose sessions cannot work at once copies one table at a time.
    int Jobs() const { return FJobs; }
    void SetJobs(int jobs) { FJobs = std::clamp(jobs, 1, kMaxJobs); }
    static constexpr int kMaxJobs = 16;

    /// Tests both configuration files; "" on success, else the text for the error box.
    QString TestConnections(const QString& srcFile, const QString& dstFile, const QString& errDir);

    /// Keeps every other run out of the target database and the log folder of SetErrDir until this run
    /// ends. "" when held, else why not.
    QString LockRun();
    void UnlockRun() { FRunLock.Release(); }

    /// Continues the unfinished run kept in the log folder: tables done are neither emptied nor copied again,
    /// the interrupted one goes on after its last committed row where it is read in key order, every other is
    /// emptied and copied. The kept state is checked against the target first; a table that does not hold
    /// what the state says (its count of rows, no row after the last one saved) is copied again, and it says
    /// so in the log. Reject data the state counts on that is missing refuses the resume unless
    /// `confirmMissingRejects`, told the files, says to go on. "" when the run can be continued, else why
    /// not.
    QString PrepareResume(const std::function<bool(const QStringList& missing)>& confirmMissingRejects = {});
    bool Resuming() const { return FResume; }
    /// Whether `folder` holds an unfinished run of these configuration files and table list.
    static bool HasUnfinishedRun(const QString& folder, const QString& sourceFile, const QString& targetFile,
                                 const QStringList& tableList);
    /// The unfinished run of these files and table list kept in `folder`, if there is one.
    static std::optional<TUnfinishedRun> UnfinishedRun(const QString& folder, const QString& sourceFile,
                                                       const QString& targetFile,
                                                       const QStringList& tableList);
    /// The tables the next EmptyTargetTables empties, in the list's order: every listed table, but
    /// those a prepared resume keeps or continues.
    QStringList TablesToEmpty() const;

    /// Checks every listed table in source and target as the copy will use it (table_precheck.h).
    /// The result stands for the next EmptyTargetTables, RunTransfer and comparison.
    const std::vector<TTableCheck>& CheckTables();
    /// The result of the last check; empty before one.
    const std::vector<TTableCheck>& Checks() const { return FChecks; }
    /// Checks the list (CheckTables); a list naming a table twice is refused with the text why, and
    /// nothing is emptied; so is a run whose further connections (SetJobs) cannot be opened.
    /// Otherwise empties every listed target table that opened, last line first, and returns "". A
    /// failure to empty also shows a plain box. Tables that did not open or could not be emptied are
    /// logged with the database's text, and not copied by the next RunTransfer.
    QString EmptyTargetTables();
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
    /// Called by RunTransfer after each list line: the line, and whether its table was opened and copied.
    void SetAfterTable(std::function<void(const QString& line, bool copied)> hook)
    {
        FAfterTable = std::move(hook);
    }
    /// Called by RunTransfer once the run is over, however it ended, before the view hears of it.
    void SetRunEnding(std::function<void()> hook) { FRunEnding = std::move(hook); }

    /// The largest transaction buffer: rows committed at once.
    static constexpr int kMaxTransactionBuffer = 100000;
    /// Clamps the text of the buffer edit: 1..kMaxTransactionBuffer, empty = 1.
    static int TransactionBufferValue(const QString& text);
    /// The list file "VNH_Tables.txt": next to the program, else in the current folder, else in
    /// $XDG_CONFIG_HOME/VNH (see FindTableList).
    static QString DefaultTableListPath();

    // ILaneHost
    int CountFailedRow() override;
    void TableCommitted(qsizetype index, const TTableState& table,
                        const std::vector<TLogEvent>& events) override;
    void SaveEvents(const std::vector<TLogEvent>& events) override;

private:
    enum TResumeStep { rsCopy, rsSkip, rsContinue };
    /// A lane with connections of its own, and the view it shows through.
    struct TOwnLane {
        std::unique_ptr<TKorvinConnector> SrcConnector;
        std::unique_ptr<TKorvinConnector> DstConnector;
        std::unique_ptr<TLaneView> View;
        std::unique_ptr<TCopyLane> Lane;
    };
    /// Opens the lanes the next RunTransfer copies on, beside the run's own connections; "" when
    /// they are open, else the database's text.
    QString OpenLanes();
    /// The listed tables a foreign key of the target joins, as pairs of list indices, the earlier
    /// first; nothing where the catalog cannot tell.
    std::optional<std::vector<std::pair<qsizetype, qsizetype>>> JoinedTables();
    void CopyTables(TTransferSummary& summary);
    TLaneJob JobOf(qsizetype index) const;
    /// Adds a table's report to the run's, in the list's order, and hands it to the comparison.
    void TakeResult(TLaneResult& result, TTransferSummary& summary, bool compare);
    /// The list line's work that needs no lane (not opened, kept), and what follows every line.
    bool CopiesOnLane(qsizetype index) const;
    void SettleWithoutLane(qsizetype index, TTransferSummary& summary);
    void AfterLine(qsizetype index, TTransferSummary& summary, int notOpenedBefore, bool compare);
    /// "" when the table is emptied, else the database's text.
    QString EmptyTable(const TTableSettings& settings);
    /// The settings of a list line: as checked, or read from the line where no check ran.
    TTableSettings SettingsOf(qsizetype index) const;
    qint64 TargetRows(const QString& quotedTable, const QString& condition = {});
    /// The names of the target table's columns, as its catalog spells them; raises with the database's text.
    QStringList TargetColumns(const QString& quotedTable);
    void ReadStatementLimit(const TDatabaseSystem& system);
    TResumeStep ResumeStep(const TTableState& table, const TTableSettings& settings);
    /// Writes the state with the log events not yet on disk; the lanes' own events go by `more`.
    void SaveState(const std::vector<TLogEvent>& more = {});
    void WriteErrorLog();

    ITransferView& FView;
    TConnection FConSrc;
    TConnection FConDst;
    std::unique_ptr<TKorvinConnector> FSrcConnector;
    std::unique_ptr<TKorvinConnector> FDstConnector;
    QStringList FTblList;
    TTransferLog FLog;
    std::vector<TTableCheck> FChecks; // per list line, from the check before emptying
    QStringList FNotOpened;           // per list line: why it cannot be copied (not opened, not emptied)
    QString FErrDir;
    std::atomic<bool> FAborted = false;
    std::atomic<bool> FStopLanes = false; // a lane's table ended the run: the others stop as on a cancel
    std::atomic<int> FErrCnt = 0;
    QString FCurrentTable;
    // The run's state on disk, and what a resume does with each table. Lanes write it from their
    // threads: every use after the emptying holds FStateMutex.
    QString FSrcFile;
    QString FDstFile;
    TDatabaseIdentity FSrcIdentity;
    TDatabaseIdentity FDstIdentity;
    std::optional<TRunState> FState;
    mutable std::mutex FStateMutex;
    QString FStateError; // the state could not be written before the first table
    bool FResume = false;
    std::vector<TResumeStep> FResumeSteps;
    size_t FEventsSaved = 0;
    qsizetype FCurrentIndex = -1;
    bool FNullSourceDates = false; // the source is an Access database
    TRefusedRows FRefusedRows;     // the lanes' reports, taken by the comparison after each table
    bool FRowByRow = false;
    int FBatchRows = 0; // 0: as many as the target's writer asks for
    int FCopyTextBatchRows = 4096;
    int FJobs = 1;
    // The lane on the run's own connections, and those opened for tables in parallel.
    std::unique_ptr<TCopyLane> FMainLane;
    std::vector<TOwnLane> FLanes;
    std::vector<std::pair<qsizetype, qsizetype>> FJoined;
    TViewQueue FViewQueue;
    std::atomic<int> FBufferNow = 0; // the view's transaction buffer, for the lanes' threads
    std::function<void(const QString& line, bool copied)> FAfterTable;
    std::function<void()> FRunEnding;
    TRunLock FRunLock;
    qint64 FStatementLimit = 0;
    QString FStatementLimitName;
};
