#pragma once
// A connection pair that copies whole tables, one after the other: its source and target sessions
// with the table's queries, statement builder, transaction handler and value rules. A run copies on
// one lane, its own connections, or on several lanes with connections of their own, each on a thread
// of its own (lane_pool.h). A lane reports per table what the copy came to; the run puts the reports
// together in the order of the list, so that the log and the summary do not depend on which table
// finished first.

#include "db/connection.h"
#include "db/query.h"
#include "transfer/compare/refused_rows.h"
#include "transfer/copy_context.h"
#include "transfer/insert_values.h"
#include "transfer/run_state.h"
#include "transfer/sql_upd_ins.h"
#include "transfer/table_list.h"
#include "transfer/transaction_handler.h"
#include "transfer/transfer_log.h"
#include "transfer/transfer_summary.h"
#include "transfer/transfer_view.h"

#include <QElapsedTimer>
#include <QSet>
#include <exception>
#include <memory>
#include <vector>

struct TDatabaseSystem;

/// What a lane asks of the run it copies for; called from the lane's thread.
class ILaneHost {
public:
    virtual ~ILaneHost() = default;
    /// The user confirmed cancelling, or another lane's table ended the run.
    virtual bool Aborted() const = 0;
    /// One more failed row in the run: the count so far.
    virtual int CountFailedRow() = 0;
    /// The table of list line `index` is committed as far as `table` says (its line unchanged); its
    /// log events not yet on disk go with it. Raises std::runtime_error naming the file when the
    /// run's state cannot be written.
    virtual void TableCommitted(qsizetype index, const TTableState& table,
                                const std::vector<TLogEvent>& events) = 0;
    /// Log events of a table after its last commit.
    virtual void SaveEvents(const std::vector<TLogEvent>& events) = 0;

protected:
    ILaneHost() = default;
};

/// The run's settings every lane copies with.
struct TLaneSettings {
    const TDatabaseSystem* SourceSystem = nullptr;
    const TDatabaseSystem* TargetSystem = nullptr;
    bool RowByRow = false;
    int BatchRows = 0;
    int CopyTextBatchRows = 4096;
    qint64 StatementLimit = 0;
    QString StatementLimitName;
    QString ErrDir;
    /// The source is an Access database: the product's measurement dates are read as NULL.
    bool NullSourceDates = false;
    int Tables = 0; // lines of the list, for the progress figures
};

/// One table for a lane.
struct TLaneJob {
    qsizetype Index = -1; // its list line, 0-based
    TTableSettings Settings;
    /// A resumed run goes on after the rows `Base` holds.
    bool Continued = false;
    TTableState Base;
};

/// What a lane's table came to.
struct TLaneResult {
    qsizetype Index = -1;
    /// The table's figures as a run's of this one table: its one result in TableResults.
    TTransferSummary Part;
    std::vector<TLogEvent> Events; // the table's log events, in order
    QSet<qint64> Refused;          // the rows it refused, by their place in the source's order
    std::exception_ptr Error;      // what ended the run inside the table; null when it went through
};

class TCopyLane : public ICopyContext {
public:
    /// A lane on the run's own connections, which outlive it.
    TCopyLane(TConnection& source, TConnection& target, ILaneHost& host, ITransferView& view);
    /// A lane with connections of its own, not yet connected (Source(), Target()).
    TCopyLane(ILaneHost& host, ITransferView& view);
    ~TCopyLane() override;
    TCopyLane(const TCopyLane&) = delete;
    TCopyLane& operator=(const TCopyLane&) = delete;

    void SetSettings(const TLaneSettings& settings) { FSettings = settings; }
    /// The lane's connections; a lane with its own connects them before Prepare.
    TConnection& Source() { return FSrc; }
    TConnection& Target() { return FDst; }
    /// Sets the connections up for a run: the builder and handler on the target, the source read
    /// forward only.
    void Prepare();

    /// Copies one table and reports what it came to; an error that ends the run is in the result,
    /// not raised.
    TLaneResult Copy(const TLaneJob& job, const TTableResult& before);

    // ICopyContext
    TConnection& SrcConnection() override { return FSrc; }
    TConnection& DstConnection() override { return FDst; }
    TQuery& SourceQuery() override { return FQrySrc; }
    TQuery& TargetQuery() override { return FQryDst; }
    TSQLUpdIns& Builder() override { return FBuilder; }
    TTransactionHandler& Transactions() override { return FTransactions; }
    const TInsertValues& InsertValues() const override { return FInsertValues; }
    TRefusedRows& RefusedRows() override { return FRefusedRows; }
    ITransferView& View() override { return FView; }
    TTransferLog& Log() override { return FLog; }
    QString ErrDir() const override { return FSettings.ErrDir; }
    bool Aborted() const override { return FHost.Aborted(); }
    bool RowByRow() const override { return FSettings.RowByRow; }
    int BatchRows() const override { return FSettings.BatchRows; }
    int CopyTextBatchRows() const override { return FSettings.CopyTextBatchRows; }
    qint64 StatementLimit() const override { return FSettings.StatementLimit; }
    QString StatementLimitName() const override { return FSettings.StatementLimitName; }
    const QStringList& OrderKey() const override { return FOrderKey; }
    qint64 ResumedRowsRead() const override { return FBase.Committed + FBase.Failed; }
    qint64 ResumedRejectBytes() const override { return FBase.RejectBytes; }
    void RowsRead(qint64 rowsRead) override;
    void RowFailed(const QString& table, const QString& message, const QString& sqlState) override;
    void TableCommitted(qint64 committed, qint64 failed, const QVariantList& position, bool done,
                        qint64 rejectBytes) override;

private:
    void CopyTable(const TLaneJob& job, TTransferSummary& part);
    bool OpenTablePair(const TTableSettings& settings, const QString& sourceCondition);
    int CountSourceRows();
    std::vector<TLogEvent> UnsavedEvents() const;

    std::unique_ptr<TConnection> FOwnSrc; // a lane with connections of its own
    std::unique_ptr<TConnection> FOwnDst;
    TConnection& FSrc;
    TConnection& FDst;
    ILaneHost& FHost;
    ITransferView& FView;
    TLaneSettings FSettings;
    const TDatabaseSystem& SrcSystem() const { return *FSettings.SourceSystem; }
    const TDatabaseSystem& DstSystem() const { return *FSettings.TargetSystem; }
    TQuery FQrySrc;
    TQuery FQryCntSrc;
    TQuery FQryDst;
    TSQLUpdIns FBuilder;
    TTransactionHandler FTransactions;
    TInsertValues FInsertValues;
    TRefusedRows FRefusedRows;
    TTransferLog FLog; // of the current table
    size_t FEventsSaved = 0;
    qsizetype FIndex = -1;
    QStringList FOrderKey;
    TTableState FBase; // what the current table held before this run continued it
    // Where the current table stands, for the view.
    static constexpr qint64 kProgressIntervalMs = 250;
    QElapsedTimer FTableClock;
    qint64 FLastProgressAt = 0;
    TRunProgress FProgress;
};

/// Moves the sequences the table's columns draw from past the rows it holds now; adds what moved and
/// what failed to `summary`, failures also to `log`.
void AdvanceTableSequences(TConnection& target, const TDatabaseSystem& targetSystem,
                           const TTableSettings& settings, TTransferSummary& summary, TTransferLog& log);
