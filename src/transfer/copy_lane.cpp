/*
 * Copies one table per Copy call on a source and target connection pair and returns the outcome
 * rather than raising. CopyTable opens the source in primary-key order (after the saved position
 * on a resume) and the target, builds the value rules and counts rows. It then hands the rows to
 * TTableCopy and TBatchCopy and afterwards advances sequences. Meanwhile the lane is the row
 * loop's ICopyContext: RowsRead throttles progress, RowFailed counts through the host, and
 * TableCommitted passes state plus unsaved log events, FEventsSaved marking how many are on disk.
 */
#include "transfer/copy_lane.h"

#include "config/product_tables.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "transfer/batch_copy.h"
#include "transfer/db_utils.h"
#include "transfer/get_db_format.h"
#include "transfer/identity_insert.h"
#include "transfer/sequence_sync.h"
#include "transfer/table_copy.h"
#include "transfer/table_order.h"
#include "transfer/target_columns.h"

#include <algorithm>

TCopyLane::TCopyLane(TConnection& source, TConnection& target, ILaneHost& host, ITransferView& view)
    : FSrc(source), FDst(target), FHost(host), FView(view), FQrySrc(FSrc), FQryCntSrc(FSrc), FQryDst(FDst)
{
    // Rich text in source columns is written as plain text, as the window's rich-edit control did.
    FBuilder.SetRichEdit(true);
}

// FOwnSrc and FOwnDst are declared before FSrc and FDst, so the connections exist when the
// references and queries bind to them.
TCopyLane::TCopyLane(ILaneHost& host, ITransferView& view)
    : FOwnSrc(std::make_unique<TConnection>()), FOwnDst(std::make_unique<TConnection>()), FSrc(*FOwnSrc),
      FDst(*FOwnDst), FHost(host), FView(view), FQrySrc(FSrc), FQryCntSrc(FSrc), FQryDst(FDst)
{
    FBuilder.SetRichEdit(true);
}

TCopyLane::~TCopyLane()
{
    FQrySrc.Close();
    FQryCntSrc.Close();
    FQryDst.Close();
}

void TCopyLane::Prepare()
{
    // With AutoCommit off, rows reach the target only when the row loop commits, where
    // TableCommitted records the resume position.
    FDst.AutoCommit = false;
    FQrySrc.SetUniDirectional(true);
    FSrc.SetSpecificOption(QStringLiteral("SQL Server.FetchAll"), QStringLiteral("False"));
    FBuilder.SetDefaultMode(uiInsert);
    FBuilder.SetConnection(FDst);
    FTransactions.SetConnection(FDst);
    FTransactions.SetActive(false);
}

TLaneResult TCopyLane::Copy(const TLaneJob& job, const TTableResult& before)
{
    // A lane copies many tables in turn, so per-table state starts empty; FEventsSaved counts only
    // this table's events.
    FLog.Clear();
    FEventsSaved = 0;
    FRefusedRows.Clear();
    TLaneResult result;
    result.Index = job.Index;
    // The earlier result for this line is the only entry, which the catch below marks at index 0.
    result.Part.TableResults.append(before);
    try {
        CopyTable(job, result.Part);
    } catch (...) {
        // Any exception, including a failed state write from TableCommitted, is carried back in
        // the result.
        result.Error = std::current_exception();
        TTableResult& broken = result.Part.TableResults[0];
        broken.Outcome = tcCutShort;
        broken.Seconds = FTableClock.isValid() ? FTableClock.elapsed() / 1000.0 : 0;
    }
    // What came after the last commit (sequences, a lost commit's rows) is on disk before the run
    // takes the table's report.
    try {
        if (FEventsSaved < FLog.Events().size())
            FHost.SaveEvents(UnsavedEvents());
    } catch (...) {
        // Only the first error is kept; a failure saving events after an earlier error does not
        // replace it.
        if (!result.Error)
            result.Error = std::current_exception();
    }
    result.Events = FLog.Events();
    result.Refused = FRefusedRows.Take(job.Settings.TableName);
    FQrySrc.Close();
    FQryDst.Close();
    return result;
}

void TCopyLane::CopyTable(const TLaneJob& job, TTransferSummary& part)
{
    const TTableSettings& settings = job.Settings;
    const QString& tableName = settings.TableName;
    FIndex = job.Index;
    const bool identityMode = ProductTable(tableName).WritesIdentityOn(DstSystem().Type);
    const TIdentityInsert identityInsert(FTransactions, settings.TargetTable, identityMode);

    // Read in the order of the primary key where there is one, so that a resume can go on after the
    // last committed row.
    TTableResult& result = part.TableResults[0];
    // Read before the table starts, so a cancel already pending gives tcNotCopied instead of
    // tcCutShort.
    const bool cancelledBefore = Aborted();
    FTableClock.start();
    FOrderKey = OrderKeyColumns(FSrc, SrcSystem(), settings.SourceName);
    FBase = TTableState{};
    QString after;
    // Named once per table; a resumed run named it in its interrupted part.
    if (!settings.LeftOut.isEmpty() && !job.Continued)
        FLog.Add(TLogEventKind::ColumnsLeftOut, tableName,
                 QStringLiteral("Spalten der Quelle ohne Spalte im Ziel, nicht kopiert: ") +
                     settings.LeftOut.join(QStringLiteral(", ")));
    // On a resume the source reads only rows after the last committed key, and the totals start
    // from the earlier run's figures.
    if (job.Continued) {
        FBase = job.Base;
        after = AfterPositionCondition(FOrderKey, FBase.Position, GetDBProviderType(FSrc));
        part.RowsCopied += FBase.Committed;
        part.RowsFailed += FBase.Failed;
    }
    // The reason shown is the text OpenTablePair just logged.
    if (!OpenTablePair(settings, after)) {
        ++part.TablesNotOpened;
        result.Outcome = tcNotOpened;
        result.Reason = FLog.Events().empty() ? QString() : FLog.Events().back().Text;
        return;
    }
    QSet<QString> keepBlankColumns;
    try {
        keepBlankColumns =
            ColumnsWithoutFallback(FDst, GetDBProviderType(FDst),
                                   settings.TargetName.isEmpty() ? tableName : settings.TargetName, FQryDst);
    } catch (const EDatabaseError&) {
        keepBlankColumns.clear(); // blanks go to the target as the rules say; it names what it refuses
    }
    FBuilder.SetTableName(settings.TargetTable);
    FInsertValues = TInsertValues(FBuilder, std::move(keepBlankColumns),
                                  FSettings.NullSourceDates ? ProductTable(tableName).NotCarriedFromAccess
                                                            : QStringList{});
    FView.SetMessage(tableName);
    FView.SetProgress(0);

    // The count only sizes progress and the table copy, so a failed count falls back to 1000
    // instead of stopping the table.
    int sourceRows = 1000;
    try {
        sourceRows = CountSourceRows();
    } catch (const EDatabaseError&) {
        sourceRows = 1000;
    }
    const qint64 resumedRows = FBase.Committed + FBase.Failed;
    // Example: 500 committed and 2 failed before, 300 rows left: SourceRows 802, Copied starts at
    // 500.
    result.SourceRows = resumedRows + sourceRows;
    result.Copied = FBase.Committed;
    result.Failed = FBase.Failed;
    result.Outcome = cancelledBefore ? tcNotCopied : tcCopied;
    // With no rows left the table is still recorded as done, with no position and rejectBytes -1
    // so the earlier reject size stays.
    if (sourceRows == 0) {
        TableCommitted(0, 0, {}, true, -1);
        if (FBase.Committed > 0) // every row went in before the interruption
            AdvanceTableSequences(FDst, DstSystem(), settings, part, FLog);
        return;
    }

    FView.SetProgressMax(sourceRows);
    FView.Repaint();
    FView.TableStarted(tableName, sourceRows);
    FProgress = TRunProgress{};
    FProgress.TableNumber = static_cast<int>(job.Index) + 1;
    FProgress.Tables = FSettings.Tables;
    FProgress.Table = tableName;
    FProgress.ResumedRows = resumedRows;
    // RowsDone starts at the resumed rows, so the figures go on where the interrupted run stopped.
    FProgress.RowsDone = resumedRows;
    FProgress.SourceRows = resumedRows + sourceRows;
    FView.RunProgress(FProgress);
    FLastProgressAt = 0;
    const qint64 copiedBefore = part.RowsCopied;
    const qint64 failedBefore = part.RowsFailed;
    TTableCopy table(*this, settings, sourceRows);
    // Statements, several rows at a time where the target can write them with the same outcome; none
    // where the table's path is the record copy.
    table.Run(part, TBatchCopy::Open(*this, table, RowByRow() ? 1 : BatchRows()));
    result.Copied += part.RowsCopied - copiedBefore;
    result.Failed += part.RowsFailed - failedBefore;
    result.Seconds = FTableClock.elapsed() / 1000.0;
    // Cut short only when the cancel came during this table and not every counted row was settled.
    if (!cancelledBefore && Aborted() && result.Copied + result.Failed < result.SourceRows)
        result.Outcome = tcCutShort;
    FView.TableFinished(tableName, part.RowsCopied - copiedBefore, part.RowsFailed - failedBefore,
                        result.Seconds);
    FView.SetProgress(0);
    FQrySrc.Close();
    FQryDst.Close();
    // Sequences move once any row exists from this run or the earlier one.
    if (part.RowsCopied - copiedBefore + FBase.Committed > 0)
        AdvanceTableSequences(FDst, DstSystem(), settings, part, FLog);
}

void AdvanceTableSequences(TConnection& target, const TDatabaseSystem& targetSystem,
                           const TTableSettings& settings, TTransferSummary& summary, TTransferLog& log)
{
    const QString& tableName = settings.TableName;
    // Only moved sequences and those with an error are reported; an outcome with neither adds
    // nothing.
    for (const TSequenceOutcome& outcome :
         AdvanceSequences(target, targetSystem.Sequences, settings.TargetTable)) {
        if (outcome.Moved) {
            summary.SequencesMoved << SequenceMovedText(tableName, outcome);
        } else if (!outcome.Error.isEmpty()) {
            ++summary.SequencesFailed;
            log.Add(TLogEventKind::SequenceFailed, tableName, SequenceFailedText(outcome), outcome.SqlState);
        }
    }
}

// The target is not tried when the source fails; either failure is logged as TableNotOpened and
// returns false instead of raising.
bool TCopyLane::OpenTablePair(const TTableSettings& settings, const QString& sourceCondition)
{
    const QString& tableName = settings.TableName;
    try {
        FQrySrc.Close();
        FQryDst.Close();
        FQrySrc.SetKeyedRead({settings.SourceSelect, sourceCondition, FOrderKey,
                              KeyInStatements(FOrderKey, GetDBProviderType(FSrc))});
        FQrySrc.Open();
        FQryDst.Close();
    } catch (const EDatabaseError& e) {
        FLog.Add(TLogEventKind::TableNotOpened, tableName, e.Message(), e.SqlState());
        return false;
    }
    try {
        FQryDst.SetSQL(settings.TargetSelect);
        FQryDst.Open();
        return true;
    } catch (const EDatabaseError& e) {
        FLog.Add(TLogEventKind::TableNotOpened, tableName, e.Message(), e.SqlState());
        return false;
    }
}

int TCopyLane::CountSourceRows()
{
    // The same rows, without the order, which a count does not take.
    QString sql = FQrySrc.SQL();
    // Drops the trailing ORDER BY, relying on the SQL ending with exactly OrderByClause's text for
    // the same key. It then swaps the first '*' for the count. A resume's condition stays, so only
    // the rows left are counted.
    sql.chop(OrderByClause(FOrderKey, GetDBProviderType(FSrc)).size());
    qsizetype star = sql.indexOf(u'*');
    if (star >= 0)
        sql.replace(star, 1, QStringLiteral("Count(*) as Anzahl"));
    FQryCntSrc.Close();
    FQryCntSrc.SetSQL(sql);
    FQryCntSrc.Open();
    int count = FQryCntSrc.FieldByName(QStringLiteral("Anzahl")).AsInteger();
    FQryCntSrc.Close();
    return count;
}

void TCopyLane::RowsRead(qint64 rowsRead)
{
    // The row counter moves with every row; the fuller figures only every kProgressIntervalMs.
    FView.RowDone(static_cast<int>(rowsRead));
    // Figures a few times a second: measuring the clock costs the row loop next to nothing.
    const qint64 now = FTableClock.elapsed();
    if (now - FLastProgressAt < kProgressIntervalMs)
        return;
    FLastProgressAt = now;
    FProgress.RowsDone = FProgress.ResumedRows + rowsRead;
    const double seconds = now / 1000.0;
    // Example: 4000 rows in 2 s give 2000 rows per second; with 10000 source rows and none
    // resumed, 6000 remain and SecondsLeft is 3.
    FProgress.RowsPerSecond = seconds > 0 ? rowsRead / seconds : 0;
    // A rate from less than a second or a few rows says little about the rest.
    FProgress.SecondsLeft =
        seconds >= 1 && rowsRead >= 10 && FProgress.RowsPerSecond > 0
            ? std::max<qint64>(0, FProgress.SourceRows - FProgress.RowsDone) / FProgress.RowsPerSecond
            : -1;
    FView.RunProgress(FProgress);
}

void TCopyLane::RowFailed(const QString& table, const QString& message, const QString& sqlState)
{
    // The host's count spans every lane of the run.
    FView.SetErrorCount(QString::number(FHost.CountFailedRow()));
    FLog.Add(TLogEventKind::RowFailed, table, message, sqlState);
}

void TCopyLane::TableCommitted(qint64 committed, qint64 failed, const QVariantList& position, bool done,
                               qint64 rejectBytes)
{
    // Starting from FBase carries over the fields this run does not set; counts add this run's
    // figures to the earlier run's.
    TTableState table = FBase;
    table.Committed = FBase.Committed + committed;
    table.Failed = FBase.Failed + failed;
    table.Position = position;
    table.Done = done;
    if (rejectBytes >= 0)
        table.RejectBytes = rejectBytes;
    FHost.TableCommitted(FIndex, table, UnsavedEvents());
    // Set only after the host returns: if writing the state throws, those events stay unsaved and
    // Copy sends them through SaveEvents.
    FEventsSaved = FLog.Events().size();
}

std::vector<TLogEvent> TCopyLane::UnsavedEvents() const
{
    const std::vector<TLogEvent>& events = FLog.Events();
    // min keeps the start inside the log should FEventsSaved exceed its size.
    return {events.begin() + static_cast<qsizetype>(std::min(FEventsSaved, events.size())), events.end()};
}
