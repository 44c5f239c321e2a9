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
#include <cmath>
#include <stdexcept>
#include <utility>

QString LeftOutText(const TTransferSummary& summary)
{
    if (summary.ColumnsLeftOut.isEmpty())
        return {};
    return QStringLiteral("\nSpalten ohne Spalte im Ziel, nicht kopiert:\n") +
           summary.ColumnsLeftOut.join(u'\n');
}

TMigration::TMigration(ITransferView& view)
    : FView(view), FQrySrc(FConSrc), FQryCntSrc(FConSrc), FQryDst(FConDst),
      FSrcConnector(std::make_unique<TKorvinConnector>(FConSrc)),
      FDstConnector(std::make_unique<TKorvinConnector>(FConDst))
{
    FConDst.AutoCommit = false;
    FRowByRow = qEnvironmentVariable("VNH_ROW_BY_ROW") == QLatin1String("1");
    FQrySrc.SetUniDirectional(true);
    FQrySrc.Connection().SetSpecificOption(QStringLiteral("SQL Server.FetchAll"), QStringLiteral("False"));
    // Rich text in source columns is written as plain text, as the window's rich-edit control did.
    FBuilder.SetRichEdit(true);
}

TMigration::~TMigration()
{
    FQrySrc.Close();
    FQryCntSrc.Close();
    FQryDst.Close();
}

QString TMigration::DefaultTableListPath()
{
    return FindTableList(GetExeDir());
}

int TMigration::TransactionBufferValue(const QString& text)
{
    bool ok = false;
    qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return text.trimmed().isEmpty() ? 1 : kMaxTransactionBuffer;
    return static_cast<int>(std::clamp<qlonglong>(value, 1, kMaxTransactionBuffer));
}

QString TMigration::TestConnections(const QString& srcFile, const QString& dstFile, const QString& errDir)
{
    FRunLock.Release();
    FConSrc.Close();
    FConDst.Close();
    FNotOpened.clear();
    FChecks.clear();
    if (srcFile.isEmpty() || dstFile.isEmpty() || errDir.isEmpty())
        return QStringLiteral("Angaben unvollständig");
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
    FSrcFile = srcFile;
    FDstFile = dstFile;
    FSrcIdentity = DatabaseIdentityOf(FConSrc, FSrcConnector->System());
    FDstIdentity = DatabaseIdentityOf(FConDst, FDstConnector->System());
    FResume = false;
    // Two files may name one database in different words; emptying the target would then wipe the
    // source.
    if (SameDatabase(FSrcIdentity, FDstIdentity)) {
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

    FResumeSteps.assign(static_cast<size_t>(FTblList.size()), rsCopy);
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
        if (FResumeSteps[static_cast<size_t>(i)] != rsCopy && table.RejectBytes > 0 &&
            (!rejects.exists() || rejects.size() < table.RejectBytes))
            missing << QDir::toNativeSeparators(rejects.filePath());
    }
    if (!missing.isEmpty()) {
        if (!confirmMissingRejects || !confirmMissingRejects(missing))
            return refused + QStringLiteral("die abgelehnten Zeilen fehlen in %1")
                                 .arg(missing.join(QStringLiteral(", ")));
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
        if (step == rsCopy)
            rejects.remove();
        else if (rejects.exists() && rejects.size() > table.RejectBytes)
            rejects.resize(table.RejectBytes);
        if (step == rsCopy) {
            again << name;
            TTableState fresh;
            fresh.Line = table.Line;
            table = fresh;
        }
    }
    std::vector<TLogEvent> kept;
    for (const TLogEvent& event : state->Events) {
        if (!again.contains(event.Table))
            kept.push_back(event);
    }
    state->Events = kept;
    state->RewriteEvents();
    // The interrupted part's lines first, then what this check found.
    std::vector<TLogEvent> found = FLog.Events();
    FLog.Clear();
    for (const TLogEvent& event : kept)
        FLog.Add(event.Kind, event.Table, event.Text, event.SqlState);
    FEventsSaved = kept.size();
    for (const TLogEvent& event : found)
        FLog.Add(event.Kind, event.Table, event.Text, event.SqlState);
    state->SourceIdentity = FSrcIdentity;
    state->TargetIdentity = FDstIdentity;
    FState = std::move(state);
    FResume = true;
    return {};
}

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

qint64 TMigration::TargetRows(const QString& quotedTable, const QString& condition)
{
    TQuery query(FConDst);
    query.SetSQL(QStringLiteral("select count(*) from ") + quotedTable +
                 (condition.isEmpty() ? QString() : QStringLiteral(" where ") + condition));
    query.Open();
    return query.Fields(0).AsLargeInt();
}

const std::vector<TTableCheck>& TMigration::CheckTables()
{
    FChecks = ::CheckTables(FConSrc, FConDst, FTblList, FSrcConnector->System(), FDstConnector->System());
    return FChecks;
}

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
    qint64 held = -1;
    qint64 beyond = 0;
    try {
        held = TargetRows(settings.TargetTable);
        // The source's key as the target spells its columns.
        const QString targetAfter = AfterPositionCondition(
            orderKey, table.Position, GetDBProviderType(FConDst), TargetColumns(settings.TargetTable));
        if (!targetAfter.isEmpty())
            beyond = TargetRows(settings.TargetTable, targetAfter);
    } catch (const EDatabaseError&) {
        held = -1;
    }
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
    if (table.Done)
        return rsSkip;
    if (table.Committed > 0 && !after.isEmpty())
        return rsContinue;
    return rsCopy;
}

QString TMigration::EmptyTargetTables()
{
    FView.SetMessage(QString());
    FView.SetErrorCount(QString());
    // A table that cannot be opened on either side would be emptied and then not filled; one named
    // twice would be emptied once and filled twice.
    CheckTables();
    if (QString problem = DuplicateTableProblem(FChecks); !problem.isEmpty())
        return problem;
    FView.SetMessage(QStringLiteral("Lösche Daten in Zieldatenbank"));
    FView.Repaint();
    FView.SetProgress(0);
    FView.SetProgressMax(static_cast<int>(FTblList.size()));
    FNotOpened.clear();
    for (qsizetype i = 0; i < FTblList.size(); ++i) {
        const TTableCheck& check = FChecks[static_cast<size_t>(i)];
        FNotOpened << check.Problem;
        if (!check.Problem.isEmpty())
            FLog.Add(TLogEventKind::TableNotOpened, check.Settings.TableName, check.Problem);
    }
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
    for (qsizetype i = FTblList.size() - 1; i >= 0; --i) {
        const TTableSettings& settings = FChecks[static_cast<size_t>(i)].Settings;
        FView.SetProgress(FView.Progress() + 1);
        // A resumed run leaves the tables it keeps or continues as they are.
        const bool kept = FResume && FResumeSteps.at(static_cast<size_t>(i)) != rsCopy;
        if (FNotOpened.at(i).isEmpty() && !kept) {
            FView.SetMessage(QStringLiteral("Lösche ") + settings.TableName);
            // Filled on top of the rows it still holds, the table would end up with both.
            FNotOpened[i] = EmptyTable(settings);
            if (FState)
                FState->Tables[static_cast<size_t>(i)].Emptied = FNotOpened.at(i).isEmpty();
        }
        FView.ProcessEvents();
    }
    FView.SetProgress(0);
    try {
        SaveState();
    } catch (const std::exception& e) {
        // The run fails at its start, naming the file; the folder was checked for room before.
        FStateError = QString::fromUtf8(e.what());
    }
    return {};
}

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

void TMigration::SaveState()
{
    if (!FState)
        return;
    const std::vector<TLogEvent>& events = FLog.Events();
    std::vector<TLogEvent> added(
        events.begin() + static_cast<qsizetype>(std::min(FEventsSaved, events.size())), events.end());
    FState->Save(added);
    FEventsSaved = events.size();
}

void TMigration::TableCommitted(qint64 committed, qint64 failed, const QVariantList& position, bool done,
                                qint64 rejectBytes)
{
    if (!FState || FCurrentIndex < 0)
        return;
    TTableState& table = FState->Tables[static_cast<size_t>(FCurrentIndex)];
    table.Committed = FBase.Committed + committed;
    table.Failed = FBase.Failed + failed;
    table.Position = position;
    table.Done = done;
    if (rejectBytes >= 0)
        table.RejectBytes = rejectBytes;
    SaveState();
}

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
        FBuilder.SetDefaultMode(uiInsert);
        FBuilder.SetConnection(FConDst);
        FTransactions.SetConnection(FConDst);
        FTransactions.SetActive(false);

        // The source is only read: instead of clearing the two measurement dates of an Access
        // source in place, they are read as NULL while copying.
        FNullSourceDates = FSrcConnector->System().Type == dbpAccess;
        if (FNullSourceDates && FConDst.InTransaction())
            FConDst.Commit();

        FRefusedRows.Clear();
        for (const QString& line : std::as_const(FTblList)) {
            TTableResult result;
            result.Table = TableNameOfLine(line);
            summary.TableResults.append(result);
        }
        if (!FStateError.isEmpty())
            throw std::runtime_error(std::exchange(FStateError, QString()).toStdString());
        for (qsizetype i = 0; i < FTblList.size(); ++i) {
            const int notOpenedBefore = summary.TablesNotOpened;
            TTableResult& result = summary.TableResults[i];
            // Reported when the check before emptying found it.
            if (i < FNotOpened.size() && !FNotOpened.at(i).isEmpty()) {
                ++summary.TablesNotOpened;
                result.Outcome = tcNotOpened;
                result.Reason = FNotOpened.at(i);
            } else if (FResume && FResumeSteps.at(static_cast<size_t>(i)) == rsSkip) {
                // Done before the interruption: its rows count in this run, which is the same run.
                const TTableState& done = FState->Tables[static_cast<size_t>(i)];
                ++summary.Tables;
                summary.RowsCopied += done.Committed;
                summary.RowsFailed += done.Failed;
                result.Outcome = tcKept;
                result.Copied = done.Committed;
                result.Failed = done.Failed;
                result.SourceRows = done.Committed + done.Failed;
                // The interrupted run may have ended between the table's last commit and its sequences.
                if (done.Committed > 0)
                    AdvanceTableSequences(SettingsOf(i), summary);
            } else {
                CopyTable(i, summary);
            }
            if (const QStringList leftOut = SettingsOf(i).LeftOut;
                !leftOut.isEmpty() && summary.TablesNotOpened == notOpenedBefore)
                summary.ColumnsLeftOut << TableNameOfLine(FTblList.at(i)) + QStringLiteral(": ") +
                                              leftOut.join(QStringLiteral(", "));
            if (FAfterTable)
                FAfterTable(FTblList.at(i), summary.TablesNotOpened == notOpenedBefore);
        }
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
        summary.Resumable = FState.has_value();
    } catch (const std::exception& e) {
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
        if (FCurrentIndex >= 0 && FCurrentIndex < summary.TableResults.size()) {
            TTableResult& broken = summary.TableResults[FCurrentIndex];
            broken.Outcome = tcCutShort;
            broken.Seconds = FTableClock.isValid() ? FTableClock.elapsed() / 1000.0 : 0;
        }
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
            if (QString::fromUtf8(stateError.what()) != error)
                text += QStringLiteral("\n") + QString::fromUtf8(stateError.what());
        }
        try {
            WriteErrorLog();
            summary.ErrorLog = ErrorLogPath();
            text += QStringLiteral("\nDie Meldungen stehen in ") + ErrorLogPath();
        } catch (const std::exception& logError) {
            text += QStringLiteral("\n") + QString::fromUtf8(logError.what()) + QStringLiteral("\n") +
                    FLog.Lines().join(QStringLiteral("\n"));
        }
        FRunLock.Release();
        if (FRunEnding)
            FRunEnding();
        FView.RunFinished(summary);
        FView.ErrorBox(text);
        return summary;
    }

    summary.Seconds = clock.elapsed() / 1000.0;
    if (!summary.Error.isEmpty())
        summary.Outcome = toFailed;
    else if (FAborted)
        summary.Outcome = toCancelled;
    else if (summary.RowsFailed > 0 || summary.TablesNotOpened > 0 || summary.SequencesFailed > 0)
        summary.Outcome = toSuccessWithFailedRows;

    // The state is on disk: the next run, also a resume, may begin.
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

void TMigration::CopyTable(qsizetype index, TTransferSummary& summary)
{
    const TTableSettings settings = SettingsOf(index);
    const QString& tableName = settings.TableName;
    FCurrentTable = tableName;
    const bool identityMode = ProductTable(tableName).WritesIdentityOn(FDstConnector->System().Type);
    const TIdentityInsert identityInsert(FTransactions, settings.TargetTable, identityMode);

    // Read in the order of the primary key where there is one, so that a resume can go on after the
    // last committed row.
    FCurrentIndex = index;
    TTableResult& result = summary.TableResults[index];
    const bool cancelledBefore = FAborted;
    FTableClock.start();
    FOrderKey = OrderKeyColumns(FConSrc, FSrcConnector->System(), settings.SourceName);
    FBase = TTableState{};
    QString after;
    const bool continued = FResume && FResumeSteps.at(static_cast<size_t>(index)) == rsContinue;
    // Named once per table; a resumed run named it in its interrupted part.
    if (!settings.LeftOut.isEmpty() && !continued)
        FLog.Add(TLogEventKind::ColumnsLeftOut, tableName,
                 QStringLiteral("Spalten der Quelle ohne Spalte im Ziel, nicht kopiert: ") +
                     settings.LeftOut.join(QStringLiteral(", ")));
    if (continued) {
        FBase = FState->Tables[static_cast<size_t>(index)];
        after = AfterPositionCondition(FOrderKey, FBase.Position, GetDBProviderType(FConSrc));
        summary.RowsCopied += FBase.Committed;
        summary.RowsFailed += FBase.Failed;
    }
    if (!OpenTablePair(settings, after)) {
        ++summary.TablesNotOpened;
        result.Outcome = tcNotOpened;
        result.Reason = FLog.Events().empty() ? QString() : FLog.Events().back().Text;
        return;
    }
    QSet<QString> keepBlankColumns;
    try {
        keepBlankColumns =
            ColumnsWithoutFallback(FConDst, GetDBProviderType(FConDst),
                                   settings.TargetName.isEmpty() ? tableName : settings.TargetName, FQryDst);
    } catch (const EDatabaseError&) {
        keepBlankColumns.clear(); // blanks go to the target as the rules say; it names what it refuses
    }
    FBuilder.SetTableName(settings.TargetTable);
    FInsertValues =
        TInsertValues(FBuilder, std::move(keepBlankColumns),
                      FNullSourceDates ? ProductTable(tableName).NotCarriedFromAccess : QStringList{});
    FView.SetMessage(tableName);
    FView.SetProgress(0);

    int sourceRows = 1000;
    try {
        sourceRows = CountSourceRows();
    } catch (const EDatabaseError&) {
        sourceRows = 1000;
    }
    const qint64 resumedRows = FBase.Committed + FBase.Failed;
    result.SourceRows = resumedRows + sourceRows;
    result.Copied = FBase.Committed;
    result.Failed = FBase.Failed;
    result.Outcome = cancelledBefore ? tcNotCopied : tcCopied;
    if (sourceRows == 0) {
        TableCommitted(0, 0, {}, true, -1);
        if (FBase.Committed > 0) // every row went in before the interruption
            AdvanceTableSequences(settings, summary);
        return;
    }

    FView.SetProgressMax(sourceRows);
    FView.Repaint();
    FView.TableStarted(tableName, sourceRows);
    FProgress = TRunProgress{};
    FProgress.TableNumber = static_cast<int>(index) + 1;
    FProgress.Tables = static_cast<int>(FTblList.size());
    FProgress.Table = tableName;
    FProgress.ResumedRows = resumedRows;
    FProgress.RowsDone = resumedRows;
    FProgress.SourceRows = resumedRows + sourceRows;
    FView.RunProgress(FProgress);
    FLastProgressAt = 0;
    const qint64 copiedBefore = summary.RowsCopied;
    const qint64 failedBefore = summary.RowsFailed;
    TTableCopy table(*this, settings, sourceRows);
    // Statements, several rows at a time where the target can write them with the same outcome; none
    // where the table's path is the record copy.
    table.Run(summary, TBatchCopy::Open(*this, table, RowByRow() ? 1 : BatchRows()));
    result.Copied += summary.RowsCopied - copiedBefore;
    result.Failed += summary.RowsFailed - failedBefore;
    result.Seconds = FTableClock.elapsed() / 1000.0;
    if (!cancelledBefore && FAborted && result.Copied + result.Failed < result.SourceRows)
        result.Outcome = tcCutShort;
    FView.TableFinished(tableName, summary.RowsCopied - copiedBefore, summary.RowsFailed - failedBefore);
    FView.SetProgress(0);
    FQrySrc.Close();
    FQryDst.Close();
    if (summary.RowsCopied - copiedBefore + FBase.Committed > 0)
        AdvanceTableSequences(settings, summary);
}

void TMigration::AdvanceTableSequences(const TTableSettings& settings, TTransferSummary& summary)
{
    const QString& tableName = settings.TableName;
    const TSequenceForms& forms = FDstConnector->System().Sequences;
    for (const TSequenceOutcome& outcome : AdvanceSequences(FConDst, forms, settings.TargetTable)) {
        if (outcome.Moved) {
            summary.SequencesMoved << SequenceMovedText(tableName, outcome);
        } else if (!outcome.Error.isEmpty()) {
            ++summary.SequencesFailed;
            FLog.Add(TLogEventKind::SequenceFailed, tableName, SequenceFailedText(outcome), outcome.SqlState);
        }
    }
}

bool TMigration::OpenTablePair(const TTableSettings& settings, const QString& sourceCondition)
{
    const QString& tableName = settings.TableName;
    try {
        FQrySrc.Close();
        FQryDst.Close();
        FQrySrc.SetKeyedRead({settings.SourceSelect, sourceCondition, FOrderKey,
                              KeyInStatements(FOrderKey, GetDBProviderType(FConSrc))});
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

int TMigration::CountSourceRows()
{
    // The same rows, without the order, which a count does not take.
    QString sql = FQrySrc.SQL();
    sql.chop(OrderByClause(FOrderKey, GetDBProviderType(FConSrc)).size());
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

void TMigration::RowsRead(qint64 rowsRead)
{
    FView.RowDone(static_cast<int>(rowsRead));
    // Figures a few times a second: measuring the clock costs the row loop next to nothing.
    const qint64 now = FTableClock.elapsed();
    if (now - FLastProgressAt < kProgressIntervalMs)
        return;
    FLastProgressAt = now;
    FProgress.RowsDone = FProgress.ResumedRows + rowsRead;
    const double seconds = now / 1000.0;
    FProgress.RowsPerSecond = seconds > 0 ? rowsRead / seconds : 0;
    // A rate from less than a second or a few rows says little about the rest.
    FProgress.SecondsLeft =
        seconds >= 1 && rowsRead >= 10 && FProgress.RowsPerSecond > 0
            ? std::max<qint64>(0, FProgress.SourceRows - FProgress.RowsDone) / FProgress.RowsPerSecond
            : -1;
    FView.RunProgress(FProgress);
}

void TMigration::RowFailed(const QString& table, const QString& message, const QString& sqlState)
{
    ++FErrCnt;
    FView.SetErrorCount(QString::number(FErrCnt));
    FLog.Add(TLogEventKind::RowFailed, table, message, sqlState);
}

QString TMigration::ErrorLogPath() const
{
    QString dir = FErrDir;
    if (!dir.endsWith(QDir::separator()) && !dir.endsWith(u'/'))
        dir += QDir::separator();
    return dir + QStringLiteral("Transfer_Errors.log");
}

void TMigration::WriteErrorLog()
{
    if (!FLog.IsEmpty())
        WriteTextLines(ErrorLogPath(), FLog.Lines());
}
