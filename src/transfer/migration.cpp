/*
 * Copies a list of tables from a source database to a target database and reports progress and a
 * summary to a view. TestConnections opens both sides from connection files and refuses two files
 * that name one database. EmptyTargetTables checks and empties the target tables. RunTransfer then
 * copies each line, either on the main lane or on several lanes that respect the target's foreign
 * keys. A run state in the error folder records per-table progress (emptied, committed rows, key
 * position, reject bytes, events), so PrepareResume can choose per table whether to skip, continue
 * or recopy an interrupted run. FLog collects events, FEventsSaved counts how many are already on
 * disk, and FStateMutex serializes every write of FState.
 */
#include "transfer/migration.h"

#include "config/helpers.h"
#include "config/product_tables.h"
#include "config/text_file.h"
#include "db/database_system.h"
#include "db/date_time.h"
#include "db/db_error.h"
#include "db/session_guard.h"
#include "transfer/batch_copy.h"
#include "transfer/config_file_check.h"
#include "transfer/database_identity.h"
#include "transfer/db_utils.h"
#include "transfer/get_db_format.h"
#include "transfer/identity_insert.h"
#include "transfer/reject_file.h"
#include "transfer/sequence_sync.h"
#include "transfer/table_copy.h"
#include "transfer/table_order.h"
#include "transfer/table_precheck.h"
#include "transfer/target_columns.h"
#include "transfer/transaction_guard.h"
#include "transfer/transfer_view.h"
#include "transfer/truncate_table.h"
#include "transfer/value_rules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMultiHash>
#include <QScopeGuard>
#include <cmath>
#include <stdexcept>
#include <utility>

// Returns an empty string when no column was left out, so the closing message gains nothing;
// otherwise a heading followed by one "table: columns" entry per line.
QString LeftOutText(const TTransferSummary& summary)
{
    if (summary.ColumnsLeftOut.isEmpty())
        return {};
    return QStringLiteral("\nSpalten ohne Spalte im Ziel, nicht kopiert:\n") +
           summary.ColumnsLeftOut.join(u'\n');
}

// The main lane copies over the run's own two connections and reports through this object and the
// view; extra lanes are made later by OpenLanes.
TMigration::TMigration(ITransferView& view)
    : FView(view), FSrcConnector(std::make_unique<TKorvinConnector>(FConSrc)),
      FDstConnector(std::make_unique<TKorvinConnector>(FConDst)),
      FMainLane(std::make_unique<TCopyLane>(FConSrc, FConDst, *this, FView))
{
    // Only the exact value "1" turns row-by-row copying on; unset or any other value leaves it
    // off.
    FRowByRow = qEnvironmentVariable("VNH_ROW_BY_ROW") == QLatin1String("1");
    // Prepared again in RunTransfer, after the run's lane settings are set.
    FMainLane->Prepare();
}

TMigration::~TMigration() = default;

QString TMigration::DefaultTableListPath()
{
    return FindTableList(GetExeDir());
}

// Parses a user-entered buffer size. Examples: "" gives 1, "abc" or a number too large for
// toLongLong gives kMaxTransactionBuffer, "0" or "-5" give 1, and " 250 " gives 250 if that is
// within the maximum.
int TMigration::TransactionBufferValue(const QString& text)
{
    bool ok = false;
    qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return text.trimmed().isEmpty() ? 1 : kMaxTransactionBuffer;
    return static_cast<int>(std::clamp<qlonglong>(value, 1, kMaxTransactionBuffer));
}

// Returns an empty string when both databases are open and distinct, otherwise a message. The run
// lock, lanes and both connections are dropped first, so a failed test leaves nothing open from an
// earlier one.
QString TMigration::TestConnections(const QString& srcFile, const QString& dstFile, const QString& errDir)
{
    FRunLock.Release();
    FLanes.clear();
    FConSrc.Close();
    FConDst.Close();
    FNotOpened.clear();
    FChecks.clear();
    if (srcFile.isEmpty() || dstFile.isEmpty() || errDir.isEmpty())
        return QStringLiteral("Angaben unvollständig");
    // Equal paths are refused at once; different paths that name the same database are caught
    // further down by identity.
    if (srcFile == dstFile)
        return QStringLiteral("Quelle und Ziel identisch");
    const QString srcPrefix = QStringLiteral("Fehler beim Verbindungsaufbau zur Quelldatenbank: ");
    const QString dstPrefix = QStringLiteral("Fehler beim Verbindungsaufbau zur Zieldatenank: ");
    // A file that names no known format would leave the connection with whatever provider an
    // earlier test set, and the user with a text that does not say which file is wrong.
    if (QString problem = ConfigFileProblem(srcFile); !problem.isEmpty())
        return srcPrefix + problem;
    if (QString problem = ConfigFileProblem(dstFile); !problem.isEmpty())
        return dstPrefix + problem;
    FSrcConnector->SetConnectionFile(srcFile);
    FDstConnector->SetConnectionFile(dstFile);
    // The database's text alone does not say which database it is about ("file is not a database").
    auto where = [](const TConnection& conn) {
        const QString location = conn.Location();
        return location.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(location);
    };
    if (!FSrcConnector->Connect())
        return srcPrefix + FSrcConnector->ErrorMessage() + where(FConSrc);
    if (!FDstConnector->Connect())
        return dstPrefix + FDstConnector->ErrorMessage() + where(FConDst);
    // Files and identities are stored only after both connections succeed; a fresh test also
    // cancels any resume prepared before.
    FSrcFile = srcFile;
    FDstFile = dstFile;
    FSrcIdentity = DatabaseIdentityOf(FConSrc, FSrcConnector->System());
    FDstIdentity = DatabaseIdentityOf(FConDst, FDstConnector->System());
    FResume = false;
    // Two files may name one database in different words; emptying the target would then wipe the
    // source.
    if (SameDatabase(FSrcIdentity, FDstIdentity)) {
        // Both sides are closed so that nothing can be emptied after the refusal.
        FConSrc.Close();
        FConDst.Close();
        return QStringLiteral("Quelle und Ziel identisch");
    }
    return QString();
}

bool TMigration::HasUnfinishedRun(const QString& folder, const QString& sourceFile, const QString& targetFile,
                                  const QStringList& tableList)
{
    return UnfinishedRun(folder, sourceFile, targetFile, tableList).has_value();
}

// A saved state counts only if its source path, target path and table list equal the given ones
// exactly. Example: three tables, two Done with 100 and 50 committed rows and one with 20, give
// Tables 3, TablesDone 2 and RowsCommitted 170.
std::optional<TUnfinishedRun> TMigration::UnfinishedRun(const QString& folder, const QString& sourceFile,
                                                        const QString& targetFile,
                                                        const QStringList& tableList)
{
    const std::optional<TRunState> state = TRunState::Load(folder);
    if (!state || state->SourceFile() != sourceFile || state->TargetFile() != targetFile ||
        state->TableList() != tableList)
        return std::nullopt;
    TUnfinishedRun run;
    run.Tables = static_cast<int>(state->Tables.size());
    for (const TTableState& table : state->Tables) {
        run.TablesDone += table.Done ? 1 : 0;
        run.RowsCommitted += table.Committed;
    }
    return run;
}

// Outside a resume this is every listed table; in a resume, only those whose step is rsCopy. It
// relies on FResumeSteps having one entry per line, as PrepareResume makes it.
QStringList TMigration::TablesToEmpty() const
{
    QStringList tables;
    for (qsizetype i = 0; i < FTblList.size(); ++i) {
        if (!FResume || FResumeSteps.at(static_cast<size_t>(i)) == rsCopy)
            tables << TableNameOfLine(FTblList.at(i));
    }
    return tables;
}

QString TMigration::LockRun()
{
    return FRunLock.Acquire(FErrDir, FDstFile, FConDst);
}

QString
TMigration::PrepareResume(const std::function<bool(const QStringList& missing)>& confirmMissingRejects)
{
    const QString refused = QStringLiteral("Die unterbrochene Übertragung kann nicht fortgesetzt werden: ");
    std::optional<TRunState> state = TRunState::Load(FErrDir);
    if (!state)
        return refused + QStringLiteral("%1 fehlt oder ist nicht lesbar").arg(TRunState::StatePath(FErrDir));
    if (state->TableList() != FTblList)
        return refused + QStringLiteral("die Tabellenliste ist nicht dieselbe");
    // Other files may name the same databases; what counts is that they are the same.
    if (!SameDatabase(state->SourceIdentity, FSrcIdentity))
        return refused + QStringLiteral("die Quelle ist nicht dieselbe Datenbank");
    if (!SameDatabase(state->TargetIdentity, FDstIdentity))
        return refused + QStringLiteral("das Ziel ist nicht dieselbe Datenbank");

    // Every table starts as rsCopy; only tables the state shows as emptied or done get a step from
    // ResumeStep, which compares the target's contents.
    FResumeSteps.assign(static_cast<size_t>(FTblList.size()), rsCopy);
    // Fills FChecks so that SettingsOf returns the checked settings instead of reparsing the line.
    CheckTables();
    for (qsizetype i = 0; i < FTblList.size(); ++i) {
        const TTableState& table = state->Tables[static_cast<size_t>(i)];
        if (table.Emptied || table.Done)
            FResumeSteps[static_cast<size_t>(i)] = ResumeStep(table, SettingsOf(i));
    }

    // Reject data the state counts on but that is gone cannot be made again: its rows are in no
    // database. Going on without it is the user's decision.
    QStringList missing;
    for (qsizetype i = 0; i < FTblList.size(); ++i) {
        const TTableState& table = state->Tables[static_cast<size_t>(i)];
        const QFileInfo rejects(TRejectFile::PathFor(FErrDir, TableNameOfLine(table.Line)));
        // Only kept or continued tables matter here, because a recopied table loses its reject
        // data anyway. A file shorter than the recorded byte count counts as missing too.
        if (FResumeSteps[static_cast<size_t>(i)] != rsCopy && table.RejectBytes > 0 &&
            (!rejects.exists() || rejects.size() < table.RejectBytes))
            missing << QDir::toNativeSeparators(rejects.filePath());
    }
    if (!missing.isEmpty()) {
        if (!confirmMissingRejects || !confirmMissingRejects(missing))
            return refused + QStringLiteral("die abgelehnten Zeilen fehlen in %1")
                                 .arg(missing.join(QStringLiteral(", ")));
        // Once the user accepts, each recorded byte count shrinks to what is on disk. Example:
        // recorded 4096, file holds 1000, so 1000; no file gives 0. Later truncation and appends
        // then start from the file's real length.
        for (TTableState& table : state->Tables) {
            const QFileInfo rejects(TRejectFile::PathFor(FErrDir, TableNameOfLine(table.Line)));
            table.RejectBytes = std::min(table.RejectBytes, rejects.exists() ? rejects.size() : 0);
        }
    }

    QStringList again; // tables copied again: their events of the interrupted part go
    for (qsizetype i = 0; i < FTblList.size(); ++i) {
        TTableState& table = state->Tables[static_cast<size_t>(i)];
        const TTableSettings settings = SettingsOf(i);
        const QString name = settings.TableName;
        if (!table.Emptied && !table.Done)
            continue; // not begun: emptied and copied as usual
        const TResumeStep step = FResumeSteps[static_cast<size_t>(i)];
        // The reject data of rows settled before the interruption stays; what came after goes.
        QFile rejects(TRejectFile::PathFor(FErrDir, name));
        // A recopied table loses its whole reject file. A kept or continued one is cut back to the
        // bytes saved with its last commit. Example: saved 2048, file 3000, so the file is resized
        // to 2048.
        if (step == rsCopy)
            rejects.remove();
        else if (rejects.exists() && rejects.size() > table.RejectBytes)
            rejects.resize(table.RejectBytes);
        // The recopied table's state is reset except its line, so counts, position, Done and
        // Emptied start over.
        if (step == rsCopy) {
            again << name;
            TTableState fresh;
            fresh.Line = table.Line;
            table = fresh;
        }
    }
    // Events of recopied tables are dropped. The rest go to OrderCopyEvents with the list's table
    // names and then replace the events on disk.
    std::vector<TLogEvent> kept;
    for (const TLogEvent& event : state->Events) {
        if (!again.contains(event.Table))
            kept.push_back(event);
    }
    QStringList tables;
    for (const QString& line : std::as_const(FTblList))
        tables << TableNameOfLine(line);
    OrderCopyEvents(kept, tables);
    state->Events = kept;
    state->RewriteEvents();
    // The interrupted part's lines first, then what this check found.
    std::vector<TLogEvent> found = FLog.Events();
    FLog.Clear();
    for (const TLogEvent& event : kept)
        FLog.Add(event.Kind, event.Table, event.Text, event.SqlState);
    // Only the interrupted part's events count as saved, so the events this check added are
    // written by the next SaveState.
    FEventsSaved = kept.size();
    for (const TLogEvent& event : found)
        FLog.Add(event.Kind, event.Table, event.Text, event.SqlState);
    // The current identities replace the saved ones, which compare equal by SameDatabase but may
    // be spelled differently.
    state->SourceIdentity = FSrcIdentity;
    state->TargetIdentity = FDstIdentity;
    FState = std::move(state);
    // Set only here, so any refusal above leaves a fresh run.
    FResume = true;
    return {};
}

// The "where 1=0" filter returns no rows but still reports the target's column names in the
// target's own spelling.
QStringList TMigration::TargetColumns(const QString& quotedTable)
{
    TQuery query(FConDst);
    query.SetSQL(SourceSelectSQL(quotedTable) + QStringLiteral(" where 1=0"));
    query.Open();
    QStringList names;
    for (int i = 0; i < query.FieldCount(); ++i)
        names << query.Fields(i).FieldName();
    return names;
}

// Counts the target table's rows, all of them or only those matching the condition; ResumeStep
// catches the database errors this can raise.
qint64 TMigration::TargetRows(const QString& quotedTable, const QString& condition)
{
    TQuery query(FConDst);
    query.SetSQL(QStringLiteral("select count(*) from ") + quotedTable +
                 (condition.isEmpty() ? QString() : QStringLiteral(" where ") + condition));
    query.Open();
    return query.Fields(0).AsLargeInt();
}

// Replaces FChecks with one check per list line, indexed like FTblList.
const std::vector<TTableCheck>& TMigration::CheckTables()
{
    FChecks = ::CheckTables(FConSrc, FConDst, FTblList, FSrcConnector->System(), FDstConnector->System());
    return FChecks;
}

// Before CheckTables has run, or past its end, the line is parsed directly for the target system.
TTableSettings TMigration::SettingsOf(qsizetype index) const
{
    if (index < static_cast<qsizetype>(FChecks.size()))
        return FChecks[static_cast<size_t>(index)].Settings;
    return ParseTableLine(FTblList.at(index), FDstConnector->System());
}

// The count alone misses a row deleted and a foreign one added: the target must also hold nothing
// after the last row the state saw, where the table is read in key order.
TMigration::TResumeStep TMigration::ResumeStep(const TTableState& table, const TTableSettings& settings)
{
    const QString& name = settings.TableName;
    const QStringList orderKey = OrderKeyColumns(FConSrc, FSrcConnector->System(), settings.SourceName);
    const QString after = AfterPositionCondition(orderKey, table.Position, GetDBProviderType(FConSrc));
    // -1 marks a target that could not be counted; it differs from any committed count of zero or
    // more, so such a table is recopied.
    qint64 held = -1;
    qint64 beyond = 0;
    try {
        held = TargetRows(settings.TargetTable);
        // The source's key as the target spells its columns.
        const QString targetAfter = AfterPositionCondition(
            orderKey, table.Position, GetDBProviderType(FConDst), TargetColumns(settings.TargetTable));
        // An empty condition (no order key or no saved position) leaves beyond at 0 and skips the
        // second count.
        if (!targetAfter.isEmpty())
            beyond = TargetRows(settings.TargetTable, targetAfter);
    } catch (const EDatabaseError&) {
        held = -1;
    }
    // Example: 500 rows were committed but the target holds 498, so a mismatch event is logged and
    // the table is copied again.
    if (held != table.Committed) {
        FLog.Add(TLogEventKind::ResumeMismatch, name,
                 QStringLiteral("Die Zieltabelle enthält %1 Zeilen, bestätigt waren %2; die Tabelle wird neu "
                                "kopiert")
                     .arg(held)
                     .arg(table.Committed));
        return rsCopy;
    }
    if (beyond != 0) {
        QStringList position;
        // The logged position pairs each key column with its saved value, for example "id=42".
        for (int k = 0; k < orderKey.size(); ++k)
            position << orderKey.at(k) + u'=' + table.Position.value(k).toString();
        FLog.Add(
            TLogEventKind::ResumeMismatch, name,
            QStringLiteral("Die Zieltabelle enthält %1 Zeilen nach der zuletzt bestätigten Zeile (%2); die "
                           "Tabelle wird neu kopiert")
                .arg(beyond)
                .arg(position.join(QStringLiteral(", "))));
        return rsCopy;
    }
    // A done table that passes both checks is left as it is.
    if (table.Done)
        return rsSkip;
    // Continuing needs committed rows and a key position to restart after; with 0 committed rows
    // the table is simply copied again.
    if (table.Committed > 0 && !after.isEmpty())
        return rsContinue;
    return rsCopy;
}

// Returns a text only for duplicate tables or a lane that cannot connect; a table that fails to
// open or empty is recorded in FNotOpened and is not copied.
QString TMigration::EmptyTargetTables()
{
    FView.SetMessage(QString());
    FView.SetErrorCount(QString());
    // A table that cannot be opened on either side would be emptied and then not filled; one named
    // twice would be emptied once and filled twice.
    CheckTables();
    if (QString problem = DuplicateTableProblem(FChecks); !problem.isEmpty())
        return problem;
    // Lanes connect before anything is deleted, so a connection failure stops the run while the
    // target is still untouched.
    if (QString problem = OpenLanes(); !problem.isEmpty())
        return problem;
    FView.SetMessage(QStringLiteral("Lösche Daten in Zieldatenbank"));
    FView.Repaint();
    FView.SetProgress(0);
    FView.SetProgressMax(static_cast<int>(FTblList.size()));
    FNotOpened.clear();
    for (qsizetype i = 0; i < FTblList.size(); ++i) {
        const TTableCheck& check = FChecks[static_cast<size_t>(i)];
        // One entry per line, empty for a table that opened; later code indexes FNotOpened by
        // line.
        FNotOpened << check.Problem;
        if (!check.Problem.isEmpty())
            FLog.Add(TLogEventKind::TableNotOpened, check.Settings.TableName, check.Problem);
    }
    // A fresh run drops any old state and old reject files. A new state is made only when an error
    // folder is given; without one the run cannot be resumed.
    if (!FResume) {
        FState.reset();
        // Reject data of an earlier run of these tables would mix with this run's.
        for (const QString& line : std::as_const(FTblList)) {
            if (!FErrDir.isEmpty())
                QFile::remove(TRejectFile::PathFor(FErrDir, TableNameOfLine(line)));
        }
        if (!FErrDir.isEmpty()) {
            FState.emplace(FErrDir, FSrcFile, FDstFile, FTblList);
            FState->SourceIdentity = FSrcIdentity;
            FState->TargetIdentity = FDstIdentity;
            FEventsSaved = 0;
        }
    }
    // Tables are emptied in reverse list order, the opposite of the order in which they are
    // copied.
    for (qsizetype i = FTblList.size() - 1; i >= 0; --i) {
        const TTableSettings& settings = FChecks[static_cast<size_t>(i)].Settings;
        FView.SetProgress(FView.Progress() + 1);
        // A resumed run leaves the tables it keeps or continues as they are.
        const bool kept = FResume && FResumeSteps.at(static_cast<size_t>(i)) != rsCopy;
        if (FNotOpened.at(i).isEmpty() && !kept) {
            FView.SetMessage(QStringLiteral("Lösche ") + settings.TableName);
            // Filled on top of the rows it still holds, the table would end up with both.
            FNotOpened[i] = EmptyTable(settings);
            // Emptied is recorded only for a delete that succeeded.
            if (FState)
                FState->Tables[static_cast<size_t>(i)].Emptied = FNotOpened.at(i).isEmpty();
        }
        FView.ProcessEvents();
    }
    FView.SetProgress(0);
    try {
        // A state write that fails is kept in FStateError and thrown at the start of RunTransfer
        // instead of being returned here.
        SaveState();
    } catch (const std::exception& e) {
        // The run fails at its start, naming the file; the folder was checked for room before.
        FStateError = QString::fromUtf8(e.what());
    }
    return {};
}

// Tries TruncateLikeDelete first; if that returns false, runs DELETE in its own transaction,
// committed before returning. On a database error it shows a box, logs the error and returns its
// message.
QString TMigration::EmptyTable(const TTableSettings& settings)
{
    const QString statement = QStringLiteral("DELETE FROM ") + settings.TargetTable;
    try {
        if (TruncateLikeDelete(FConDst, FDstConnector->System().Type, settings.TargetTable))
            return {};
        TTransactionGuard transaction(FConDst);
        FConDst.ExecSQL(statement);
        transaction.Commit();
        return {};
    } catch (const EDatabaseError& e) {
        // The database's text alone does not say which database refused.
        const QString location = FConDst.Location();
        FView.PlainBox(QStringLiteral("%1: %2").arg(e.Message(), statement) +
                       (location.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(location)));
        FLog.Add(TLogEventKind::TableNotOpened, settings.TableName, e.Message(), e.SqlState());
        return e.Message();
    }
}

// Writes only the events added to FLog since the last save, plus those in more. Example:
// FEventsSaved 5 and eight events logged, so events 5 to 7 are saved and FEventsSaved becomes 8.
// The min covers a log holding fewer events than counted. Without a state nothing happens.
void TMigration::SaveState(const std::vector<TLogEvent>& more)
{
    const std::lock_guard lock(FStateMutex);
    if (!FState)
        return;
    const std::vector<TLogEvent>& events = FLog.Events();
    std::vector<TLogEvent> added(
        events.begin() + static_cast<qsizetype>(std::min(FEventsSaved, events.size())), events.end());
    added.insert(added.end(), more.begin(), more.end());
    FState->Save(added);
    FEventsSaved = events.size();
}

int TMigration::CountFailedRow()
{
    // Returns the new count of failed rows, the first failure giving 1.
    return ++FErrCnt;
}

// Copies a table's progress (counts, position, Done, reject bytes) into the run state, keeping its
// Line and Emptied, then saves the given events. A negative index or a run without state does
// nothing.
void TMigration::TableCommitted(qsizetype index, const TTableState& table,
                                const std::vector<TLogEvent>& events)
{
    const std::lock_guard lock(FStateMutex);
    if (!FState || index < 0)
        return;
    TTableState& kept = FState->Tables[static_cast<size_t>(index)];
    kept.Committed = table.Committed;
    kept.Failed = table.Failed;
    kept.Position = table.Position;
    kept.Done = table.Done;
    kept.RejectBytes = table.RejectBytes;
    FState->Save(events);
}

// Takes FStateMutex like the other writers of FState; does nothing without a state.
void TMigration::SaveEvents(const std::vector<TLogEvent>& events)
{
    const std::lock_guard lock(FStateMutex);
    if (FState)
        FState->Save(events);
}

// Sets up the target session and lane settings, copies every line, saves the state and writes the
// log, then finishes the state if the run was complete. Any exception lands in the handler, which
// builds a failed summary, saves what ended the run, writes the log and shows an error. Both paths
// clear the lanes, release the run lock, call FRunEnding and report RunFinished.
TTransferSummary TMigration::RunTransfer()
{
    QElapsedTimer clock;
    clock.start();
    TTransferSummary summary;
    const TDatabaseSystem& dstSystem = FDstConnector->System();

    FView.SetButtons(false, false, true);
    try {
        // Torn down when this block is left, also by an error.
        const TSessionGuard session(FConDst, dstSystem);

        ReadStatementLimit(dstSystem);
        // The source is only read: instead of clearing the two measurement dates of an Access
        // source in place, they are read as NULL while copying.
        FNullSourceDates = FSrcConnector->System().Type == dbpAccess;
        if (FNullSourceDates && FConDst.InTransaction())
            FConDst.Commit();
        // The main lane and every extra lane get the same settings.
        TLaneSettings laneSettings;
        laneSettings.SourceSystem = &FSrcConnector->System();
        laneSettings.TargetSystem = &dstSystem;
        laneSettings.RowByRow = FRowByRow;
        laneSettings.BatchRows = FBatchRows;
        laneSettings.CopyTextBatchRows = FCopyTextBatchRows;
        laneSettings.StatementLimit = FStatementLimit;
        laneSettings.StatementLimitName = FStatementLimitName;
        laneSettings.ErrDir = FErrDir;
        laneSettings.NullSourceDates = FNullSourceDates;
        laneSettings.Tables = static_cast<int>(FTblList.size());
        FMainLane->SetSettings(laneSettings);
        FMainLane->Prepare();
        // Each lane's target session is set up as the run's own, and torn down with it.
        std::vector<std::unique_ptr<TSessionGuard>> laneSessions;
        for (TOwnLane& own : FLanes) {
            own.Lane->SetSettings(laneSettings);
            own.Lane->Prepare();
            laneSessions.push_back(std::make_unique<TSessionGuard>(own.Lane->Target(), dstSystem));
        }

        // Refused rows and the stop flag start afresh for each run.
        FRefusedRows.Clear();
        FStopLanes = false;
        // One result per line in list order, so TableResults is indexed by the same line index as
        // FTblList and FChecks.
        for (const QString& line : std::as_const(FTblList)) {
            TTableResult result;
            result.Table = TableNameOfLine(line);
            summary.TableResults.append(result);
        }
        // A state write that failed while emptying ends the run here, before any copying; exchange
        // clears it so the next run does not meet it again.
        if (!FStateError.isEmpty())
            throw std::runtime_error(std::exchange(FStateError, QString()).toStdString());
        CopyTables(summary);
        // -1 means that an error after copying marks no table as cut short.
        FCurrentIndex = -1;
        // The log first: a run whose log could not be written can be resumed to write it.
        SaveState();
        WriteErrorLog();
        // A run that handled every table leaves nothing to continue.
        if (FState && !FAborted && summary.Error.isEmpty()) {
            FState->Finish();
            FState.reset();
        }

        FView.SetButtons(true, true, false);
        if (!FLog.IsEmpty())
            summary.ErrorLog = ErrorLogPath();
        // Resumable while a state remains, that is after a cancel or an error.
        summary.Resumable = FState.has_value();
    } catch (const std::exception& e) {
        // A database error gives its own message instead of what().
        QString error = dynamic_cast<const EDatabaseError*>(&e)
                            ? static_cast<const EDatabaseError&>(e).Message()
                            : QString::fromUtf8(e.what());
        summary.Outcome = toFailed;
        summary.Error = error;
        summary.Seconds = clock.elapsed() / 1000.0;
        const auto* databaseError = dynamic_cast<const EDatabaseError*>(&e);
        FLog.Add(TLogEventKind::RunFailed, FCurrentTable, error,
                 databaseError ? databaseError->SqlState() : QString());
        summary.Resumable = FState.has_value();
        // The bounds check also covers -1, when no table was being copied.
        if (FCurrentIndex >= 0 && FCurrentIndex < summary.TableResults.size())
            summary.TableResults[FCurrentIndex].Outcome = tcCutShort;
        FView.SetButtons(true, true, false);
        QString text = QStringLiteral("Die Migration wurde wegen eines Fehlers abgebrochen: ") + error;
        // The error may come from either side: both databases are named.
        if (const QString src = FConSrc.Location(), dst = FConDst.Location();
            !src.isEmpty() || !dst.isEmpty())
            text += QStringLiteral(" (Quelle: %1, Ziel: %2)").arg(src, dst);
        try {
            // Only what ended the run: lines of rows after the last commit are not settled, a
            // resume meets those rows again.
            if (FState)
                FState->Save({FLog.Events().back()});
        } catch (const std::exception& stateError) {
            // The state error is added only when its text differs from the run's error, so a run
            // ended by the state write itself is not reported twice.
            if (QString::fromUtf8(stateError.what()) != error)
                text += QStringLiteral("\n") + QString::fromUtf8(stateError.what());
        }
        try {
            WriteErrorLog();
            summary.ErrorLog = ErrorLogPath();
            text += QStringLiteral("\nDie Meldungen stehen in ") + ErrorLogPath();
        } catch (const std::exception& logError) {
            // When the log cannot be written, its lines go into the message box instead.
            text += QStringLiteral("\n") + QString::fromUtf8(logError.what()) + QStringLiteral("\n") +
                    FLog.Lines().join(QStringLiteral("\n"));
        }
        FLanes.clear();
        FRunLock.Release();
        if (FRunEnding)
            FRunEnding();
        FView.RunFinished(summary);
        FView.ErrorBox(text);
        return summary;
    }

    summary.Seconds = clock.elapsed() / 1000.0;
    // An error outranks a cancel, which outranks failed rows, tables or sequences; otherwise the
    // summary keeps its default outcome.
    if (!summary.Error.isEmpty())
        summary.Outcome = toFailed;
    else if (FAborted)
        summary.Outcome = toCancelled;
    else if (summary.RowsFailed > 0 || summary.TablesNotOpened > 0 || summary.SequencesFailed > 0)
        summary.Outcome = toSuccessWithFailedRows;

    // The state is on disk: the next run, also a resume, may begin; the lanes' connections go.
    FLanes.clear();
    FRunLock.Release();
    if (FRunEnding)
        FRunEnding();
    FView.RunFinished(summary);
    if (summary.Outcome == toFailed)
        FView.ErrorBox(QStringLiteral("Die Migration ist unvollständig: ") + summary.Error);
    else
        FView.InformationBox(
            (FAborted ? QStringLiteral("Abbruch durch Benutzer") : QStringLiteral("Migration beendet")) +
            LeftOutText(summary));
    return summary;
}

// A statement above the limit makes the server drop the session; such a row is refused before it
// is sent, so that the rows after it are still copied.
void TMigration::ReadStatementLimit(const TDatabaseSystem& system)
{
    // 0 means no limit. A negative reported value is clamped to 0, and the commit afterwards ends
    // the read's transaction on the target.
    FStatementLimit = 0;
    FStatementLimitName = system.StatementLimitName;
    if (system.StatementLimitQuery.isEmpty())
        return;
    try {
        TQuery query(FConDst);
        query.SetSQL(system.StatementLimitQuery);
        query.Open();
        FStatementLimit = std::max<qint64>(0, query.Fields(0).AsLargeInt());
    } catch (const EDatabaseError&) {
        FStatementLimit = 0; // unknown: every row goes as before
    }
    if (FConDst.InTransaction())
        FConDst.Commit();
}

// Builds a lane's job for one line. A continued table also gets its saved state, copied under the
// mutex, so the lane restarts from its counts and key position.
TLaneJob TMigration::JobOf(qsizetype index) const
{
    TLaneJob job;
    job.Index = index;
    job.Settings = SettingsOf(index);
    job.Continued = FResume && FResumeSteps.at(static_cast<size_t>(index)) == rsContinue;
    if (job.Continued) {
        const std::lock_guard lock(FStateMutex);
        job.Base = FState->Tables[static_cast<size_t>(index)];
    }
    return job;
}

// False for a table that could not be opened or emptied, and for a table a resume skips. The
// bounds check allows calls before FNotOpened is filled.
bool TMigration::CopiesOnLane(qsizetype index) const
{
    if (index < FNotOpened.size() && !FNotOpened.at(index).isEmpty())
        return false;
    return !(FResume && FResumeSteps.at(static_cast<size_t>(index)) == rsSkip);
}

// Fills the result of a line that no lane copies. The branch after the not-opened case is reached
// only for a resume's rsSkip, so FState is set there by PrepareResume.
void TMigration::SettleWithoutLane(qsizetype index, TTransferSummary& summary)
{
    TTableResult& result = summary.TableResults[index];
    // Reported when the check before emptying found it.
    if (index < FNotOpened.size() && !FNotOpened.at(index).isEmpty()) {
        ++summary.TablesNotOpened;
        result.Outcome = tcNotOpened;
        result.Reason = FNotOpened.at(index);
        return;
    }
    // Done before the interruption: its rows count in this run, which is the same run.
    TTableState done;
    {
        const std::lock_guard lock(FStateMutex);
        done = FState->Tables[static_cast<size_t>(index)];
    }
    ++summary.Tables;
    summary.RowsCopied += done.Committed;
    summary.RowsFailed += done.Failed;
    result.Outcome = tcKept;
    result.Copied = done.Committed;
    result.Failed = done.Failed;
    // Source rows are rebuilt as committed plus failed, for example 90 + 10 = 100.
    result.SourceRows = done.Committed + done.Failed;
    // The interrupted run may have ended between the table's last commit and its sequences.
    if (done.Committed > 0)
        AdvanceTableSequences(FConDst, FDstConnector->System(), SettingsOf(index), summary, FLog);
}

// Left-out columns are listed only when this line did not add a table that could not be opened.
// FAfterTable learns whether the table opened.
void TMigration::AfterLine(qsizetype index, TTransferSummary& summary, int notOpenedBefore, bool compare)
{
    if (const QStringList leftOut = SettingsOf(index).LeftOut;
        !leftOut.isEmpty() && summary.TablesNotOpened == notOpenedBefore)
        summary.ColumnsLeftOut << TableNameOfLine(FTblList.at(index)) + QStringLiteral(": ") +
                                      leftOut.join(QStringLiteral(", "));
    if (compare && FAfterTable)
        FAfterTable(FTblList.at(index), summary.TablesNotOpened == notOpenedBefore);
}

// Merges a lane's one-table summary into the run, keeping the first error. The run's own events
// are saved before the lane's are added; the lane's are then marked saved because the lane wrote
// them. AfterLine is skipped for a lane that failed.
void TMigration::TakeResult(TLaneResult& result, TTransferSummary& summary, bool compare)
{
    const int notOpenedBefore = summary.TablesNotOpened;
    const TTransferSummary& part = result.Part;
    summary.Tables += part.Tables;
    summary.RowsCopied += part.RowsCopied;
    summary.RowsFailed += part.RowsFailed;
    summary.TablesNotOpened += part.TablesNotOpened;
    summary.SequencesMoved << part.SequencesMoved;
    summary.SequencesFailed += part.SequencesFailed;
    if (summary.Error.isEmpty())
        summary.Error = part.Error;
    summary.TableResults[result.Index] = part.TableResults.at(0);
    // The lane wrote the table's events to disk itself; the run's own go first.
    SaveState();
    for (const TLogEvent& event : result.Events)
        FLog.Add(event.Kind, event.Table, event.Text, event.SqlState);
    {
        const std::lock_guard lock(FStateMutex);
        FEventsSaved = FLog.Events().size();
    }
    const QString& table = part.TableResults.at(0).Table;
    for (qint64 position : std::as_const(result.Refused))
        FRefusedRows.Record(table, position);
    if (!result.Error)
        AfterLine(result.Index, summary, notOpenedBefore, compare);
}

// Without extra lanes, the main lane copies the lines one after another. A lane error is rethrown
// only after its result is taken, so its partial counts still reach the summary.
void TMigration::CopyTables(TTransferSummary& summary)
{
    const qsizetype lines = FTblList.size();
    if (FLanes.empty()) {
        for (qsizetype i = 0; i < lines; ++i) {
            const int notOpenedBefore = summary.TablesNotOpened;
            if (!CopiesOnLane(i)) {
                SettleWithoutLane(i, summary);
                AfterLine(i, summary, notOpenedBefore, true);
                continue;
            }
            // Saved before each table, so the run's events reach disk before the lane appends its
            // own.
            SaveState();
            FCurrentIndex = i;
            FCurrentTable = summary.TableResults[i].Table;
            TLaneResult result = FMainLane->Copy(JobOf(i), summary.TableResults[i]);
            TakeResult(result, summary, true);
            if (result.Error)
                std::rethrow_exception(result.Error);
        }
        return;
    }

    // Tables on several lanes: each starts once every table before it in the list that a foreign key
    // joins it to is done; their reports are taken in the list's order, whichever finished first.
    std::vector<bool> started(static_cast<size_t>(lines), false);
    std::vector<bool> finished(static_cast<size_t>(lines), false);
    std::vector<std::optional<TLaneResult>> results(static_cast<size_t>(lines));
    // Lines that copy nothing count as finished at once, so they never hold back a table joined to
    // them.
    for (qsizetype i = 0; i < lines; ++i)
        finished[static_cast<size_t>(i)] = !CopiesOnLane(i);
    const auto mayStart = [&](qsizetype index) {
        for (const auto& [before, after] : FJoined) {
            if (after == index && !finished[static_cast<size_t>(before)])
                return false;
        }
        return true;
    };
    std::vector<TCopyLane*> lanes;
    for (TOwnLane& own : FLanes)
        lanes.push_back(own.Lane.get());
    std::exception_ptr error;
    qsizetype errorIndex = -1;
    qsizetype next = 0; // the first line whose report the run has not taken
    // Takes results strictly in list order and stops at the first copied line with no result yet.
    // After an error, lines never started are passed over, and lines without a lane beyond the
    // failed one are not settled.
    const auto takeInOrder = [&] {
        for (; next < lines; ++next) {
            const int notOpenedBefore = summary.TablesNotOpened;
            if (!CopiesOnLane(next)) {
                if (error && next > errorIndex)
                    return; // not reached by a run with one lane either
                SettleWithoutLane(next, summary);
                AfterLine(next, summary, notOpenedBefore, !error);
                continue;
            }
            std::optional<TLaneResult>& result = results[static_cast<size_t>(next)];
            if (!result) {
                if (error && !started[static_cast<size_t>(next)])
                    continue; // never begun: stays "not copied"
                return;
            }
            TakeResult(*result, summary, !error);
            result.reset();
        }
    };
    // Refreshed from the view before the loop and after each round of waiting; the lane views are
    // built with FBufferNow.
    FBufferNow = FView.TransactionBuffer();
    {
        TLanePool pool(lanes);
        // Whatever leaves here (a state that cannot be written) stops the lanes before the pool waits
        // for them.
        auto stopLanes = qScopeGuard([this] { FStopLanes = true; });
        for (;;) {
            // Each free lane gets the first startable line at or after next. Once the stop flag is
            // set, no new line starts.
            for (int lane = FStopLanes ? -1 : pool.FreeLane(); lane >= 0; lane = pool.FreeLane()) {
                qsizetype pick = -1;
                for (qsizetype i = next; i < lines && pick < 0; ++i) {
                    if (!started[static_cast<size_t>(i)] && !finished[static_cast<size_t>(i)] && mayStart(i))
                        pick = i;
                }
                if (pick < 0)
                    break;
                started[static_cast<size_t>(pick)] = true;
                SaveState();
                pool.Start(lane, JobOf(pick), summary.TableResults[pick]);
            }
            // Ends when no lane is busy and either a stop was asked or every result has been
            // taken.
            if (!pool.Busy() && (FStopLanes || next >= lines))
                break;
            // Polls the pool for results that have finished.
            for (TLaneResult& result : pool.Wait(50)) {
                const qsizetype index = result.Index;
                finished[static_cast<size_t>(index)] = true;
                // The error of the lowest line wins, the table a single lane would have failed on
                // first.
                if (result.Error && (!error || index < errorIndex)) {
                    error = result.Error;
                    errorIndex = index;
                    FStopLanes = true;
                }
                results[static_cast<size_t>(index)] = std::move(result);
            }
            // Display updates that the lanes queued are played on this thread's view.
            FViewQueue.PlayTo(FView);
            FView.ProcessEvents();
            FBufferNow = FView.TransactionBuffer();
            if (!error)
                takeInOrder();
        }
        // Dismissed so that a normal end does not set FStopLanes.
        stopLanes.dismiss();
    }
    FViewQueue.PlayTo(FView);
    takeInOrder();
    // Rethrown only after every reachable result is taken; the failed line becomes current so
    // RunTransfer marks it cut short.
    if (error) {
        FCurrentIndex = errorIndex;
        FCurrentTable = summary.TableResults[errorIndex].Table;
        std::rethrow_exception(error);
    }
}

// The lane count is FJobs capped by the tables that will copy. Example: FJobs 4 with 3 such tables
// gives 3 lanes, while with 1 table it gives none and the main lane copies. A failed lane
// connection clears all lanes and returns the message.
QString TMigration::OpenLanes()
{
    FLanes.clear();
    FJoined.clear();
    qsizetype tables = 0;
    for (qsizetype i = 0; i < FTblList.size(); ++i) {
        if (FChecks[static_cast<size_t>(i)].Problem.isEmpty() &&
            !(FResume && FResumeSteps.at(static_cast<size_t>(i)) == rsSkip))
            ++tables;
    }
    const int lanes = static_cast<int>(std::min<qsizetype>(FJobs, tables));
    if (lanes <= 1)
        return {};
    const TDatabaseSystem& source = FSrcConnector->System();
    const TDatabaseSystem& target = FDstConnector->System();
    // Both sides must accept parallel sessions; the message names the format of the side that
    // refuses.
    if (!source.ParallelReads || !target.ParallelWrites) {
        FView.Detail(QStringLiteral("Parallele Verbindungen: 1 (%1 nimmt keine gleichzeitigen Sitzungen)")
                         .arg(source.ParallelReads ? target.Format : source.Format));
        return {};
    }
    std::optional<std::vector<std::pair<qsizetype, qsizetype>>> joined = JoinedTables();
    // Without the target's foreign keys a safe start order is unknown, so one lane copies.
    if (!joined) {
        FView.Detail(QStringLiteral("Parallele Verbindungen: 1 (Fremdschlüssel des Ziels nicht lesbar)"));
        return {};
    }
    FJoined = std::move(*joined);
    // Each lane has its own queued view and two connections opened from the same files as the main
    // ones.
    for (int i = 0; i < lanes; ++i) {
        TOwnLane own;
        own.View = std::make_unique<TLaneView>(FViewQueue, FBufferNow);
        own.Lane = std::make_unique<TCopyLane>(*this, *own.View);
        own.SrcConnector = std::make_unique<TKorvinConnector>(own.Lane->Source());
        own.DstConnector = std::make_unique<TKorvinConnector>(own.Lane->Target());
        own.SrcConnector->SetConnectionFile(FSrcFile);
        own.DstConnector->SetConnectionFile(FDstFile);
        if (!own.SrcConnector->Connect()) {
            FLanes.clear();
            return QStringLiteral("Fehler beim Verbindungsaufbau zur Quelldatenbank: ") +
                   own.SrcConnector->ErrorMessage();
        }
        if (!own.DstConnector->Connect()) {
            FLanes.clear();
            return QStringLiteral("Fehler beim Verbindungsaufbau zur Zieldatenank: ") +
                   own.DstConnector->ErrorMessage();
        }
        FLanes.push_back(std::move(own));
    }
    FView.Detail(QStringLiteral("Parallele Verbindungen: %1").arg(lanes));
    return {};
}

std::optional<std::vector<std::pair<qsizetype, qsizetype>>> TMigration::JoinedTables()
{
    const QString sql = FDstConnector->System().ForeignKeysSql;
    if (sql.isEmpty())
        return std::nullopt;
    // The catalog's spelling of each listed target table.
    QMultiHash<QString, qsizetype> lineOf;
    for (qsizetype i = 0; i < FTblList.size(); ++i) {
        const TTableSettings& settings = FChecks[static_cast<size_t>(i)].Settings;
        // The explicit target name is used when set, otherwise the table name.
        lineOf.insert(settings.TargetName.isEmpty() ? settings.TableName : settings.TargetName, i);
    }
    std::vector<std::pair<qsizetype, qsizetype>> joined;
    try {
        TQuery query(FConDst);
        query.SetSQL(sql);
        query.Open();
        for (; !query.Eof(); query.Next()) {
            for (qsizetype a : lineOf.values(query.Fields(0).AsString())) {
                for (qsizetype b : lineOf.values(query.Fields(1).AsString())) {
                    if (a != b)
                        joined.emplace_back(std::min(a, b), std::max(a, b));
                }
            }
        }
    } catch (const EDatabaseError&) {
        return std::nullopt;
    }
    // The commit ends the catalog read's transaction on the target.
    if (FConDst.InTransaction())
        FConDst.Commit();
    std::sort(joined.begin(), joined.end());
    joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
    return joined;
}

// A separator is added only when the folder lacks one. Example: "/tmp/err" gives
// "/tmp/err/Transfer_Errors.log".
QString TMigration::ErrorLogPath() const
{
    QString dir = FErrDir;
    if (!dir.endsWith(QDir::separator()) && !dir.endsWith(u'/'))
        dir += QDir::separator();
    return dir + QStringLiteral("Transfer_Errors.log");
}

void TMigration::WriteErrorLog()
{
    // An empty log writes no file.
    if (!FLog.IsEmpty())
        WriteTextLines(ErrorLogPath(), FLog.Lines());
}
