#include "transfer/migration.h"

#include "config/helpers.h"
#include "config/text_file.h"
#include "db/database_system.h"
#include "db/date_time.h"
#include "db/db_error.h"
#include "db/session_guard.h"
#include "transfer/batch_copy.h"
#include "transfer/compare/refused_rows.h"
#include "transfer/config_file_check.h"
#include "transfer/database_identity.h"
#include "transfer/db_utils.h"
#include "transfer/get_db_format.h"
#include "transfer/sql_upd_ins.h"
#include "transfer/reject_file.h"
#include "transfer/table_copy.h"
#include "transfer/table_order.h"
#include "transfer/table_precheck.h"
#include "transfer/transaction_guard.h"
#include "transfer/transaction_handler.h"
#include "transfer/transfer_view.h"

#include <QDir>
#include <QElapsedTimer>
#include <cmath>

namespace {

bool SameName(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

bool IsBlank(QStringView text)
{
    for (QChar ch : text) {
        if (ch.unicode() > 32)
            return false;
    }
    return true;
}

// Whether a source value counts as empty and so leaves its column to the target's default: NULL, a
// text of blanks and control characters only, or no bytes.
bool IsEmptySourceValue(const TField& field)
{
    if (field.IsNull())
        return true;
    const TFieldType type = field.DataType();
    const QVariant& value = field.AsVariant();
    // Bytes are data, not text: a blob of zero bytes is still a value. So are text bytes that are not
    // valid UTF-8, which are never blank.
    if (IsBinaryType(type) || value.typeId() == QMetaType::QByteArray || IsTextBytes(value))
        return field.AsBytes().isEmpty();
    // A column without a type holds numbers as numbers.
    if (type == ftUnknown && value.typeId() != QMetaType::QString)
        return false;
    // Kinds whose text form is never blank are decided without making the text.
    switch (type) {
    case ftFloat:
    case ftExtended:
    case ftSingle:
    case ftBoolean:
        return false;
    default:
        break;
    }
    if (IsDateTimeType(type) && std::fabs(field.AsVariant().toDouble()) < 1e7)
        return false;
    if (IsIntegerType(type) && field.AsVariant().typeId() == QMetaType::LongLong)
        return false;
    return IsBlank(field.AsString());
}

// A value as the source holds it, without converting it: texts quoted, bytes in hex.
QString ValueAsRead(const TField& field)
{
    const QVariant& value = field.AsVariant();
    if (!value.isValid())
        return QStringLiteral("NULL");
    if (IsTextBytes(value) || value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("X'") + QString::fromLatin1(field.AsBytes().toHex().toUpper()) + u'\'';
    if (value.typeId() == QMetaType::QString)
        return u'\'' + value.toString() + u'\'';
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 17);
    return value.toString();
}

bool IsWithinDateLimits(TDateTime value)
{
    static const TDateTime lowerLimit = EncodeDate(1900, 1, 1);
    static const TDateTime upperLimit = EncodeDate(2079, 6, 6);
    return value >= lowerLimit && value <= upperLimit;
}

}  // namespace

TMigration::TMigration(ITransferView& view)
    : FView(view),
      FQrySrc(FConSrc),
      FQryCntSrc(FConSrc),
      FQryDst(FConDst),
      FSrcConnector(std::make_unique<TKorvinConnector>(FConSrc)),
      FDstConnector(std::make_unique<TKorvinConnector>(FConDst))
{
    FConDst.AutoCommit = false;
    FRowByRow = qEnvironmentVariable("VNH_ROW_BY_ROW") == QLatin1String("1");
    FQrySrc.SetUniDirectional(true);
    FQrySrc.Connection().SetSpecificOption(QStringLiteral("SQL Server.FetchAll"), QStringLiteral("False"));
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
    FConSrc.Close();
    FConDst.Close();
    FNotOpened.clear();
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
    if (!FSrcConnector->Connect())
        return srcPrefix + FSrcConnector->ErrorMessage();
    if (!FDstConnector->Connect())
        return dstPrefix + FDstConnector->ErrorMessage();
    FSrcFile = srcFile;
    FDstFile = dstFile;
    FSrcIdentity = DatabaseIdentityOf(FConSrc, FSrcConnector->DBFormat());
    FDstIdentity = DatabaseIdentityOf(FConDst, FDstConnector->DBFormat());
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
    const std::optional<TRunState> state = TRunState::Load(folder);
    return state && state->SourceFile() == sourceFile && state->TargetFile() == targetFile &&
           state->TableList() == tableList;
}

QString TMigration::PrepareResume()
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
    QStringList again; // tables copied again: their events of the interrupted part go
    for (qsizetype i = 0; i < FTblList.size(); ++i) {
        TTableState& table = state->Tables[static_cast<size_t>(i)];
        const QString name = TableNameOfLine(table.Line);
        if (!table.Emptied && !table.Done)
            continue; // not begun: emptied and copied as usual
        qint64 held = -1;
        try {
            held = TargetRows(name);
        } catch (const EDatabaseError&) {
            held = -1;
        }
        const QString key = AfterPositionCondition(
            OrderKeyColumns(FConSrc, FSrcConnector->DBFormat(), name), table.Position,
            GetDBProviderType(FConSrc));
        TResumeStep step = rsCopy;
        if (held == table.Committed && table.Done)
            step = rsSkip;
        else if (held == table.Committed && table.Committed > 0 && !key.isEmpty())
            step = rsContinue;
        if (held != table.Committed) {
            FLog.Add(TLogEventKind::ResumeMismatch, name,
                     QStringLiteral("Die Zieltabelle enthält %1 Zeilen, bestätigt waren %2; die Tabelle wird neu "
                                    "kopiert")
                         .arg(held)
                         .arg(table.Committed));
        }
        FResumeSteps[static_cast<size_t>(i)] = step;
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

qint64 TMigration::TargetRows(const QString& tableName)
{
    TQuery query(FConDst);
    query.SetSQL(QStringLiteral("select count(*) from ") + tableName);
    query.Open();
    return query.Fields(0).AsLargeInt();
}

void TMigration::EmptyTargetTables()
{
    FView.SetMessage(QString());
    FView.SetErrorCount(QString());
    FView.SetMessage(QStringLiteral("Lösche Daten in Zieldatenbank"));
    FView.Repaint();
    FView.SetProgress(0);
    FView.SetProgressMax(static_cast<int>(FTblList.size()));
    // A table that cannot be opened on either side would be emptied and then not filled.
    FNotOpened = TablesNotOpening(FConSrc, FConDst, FTblList, FDstConnector->DBFormat());
    for (qsizetype i = 0; i < FTblList.size(); ++i) {
        if (!FNotOpened.at(i).isEmpty())
            FLog.Add(TLogEventKind::TableNotOpened, TableNameOfLine(FTblList.at(i)), FNotOpened.at(i));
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
        QString tableName = TableNameOfLine(FTblList.at(i));
        FView.SetProgress(FView.Progress() + 1);
        // A resumed run leaves the tables it keeps or continues as they are.
        const bool kept = FResume && FResumeSteps.at(static_cast<size_t>(i)) != rsCopy;
        if (FNotOpened.at(i).isEmpty() && !kept) {
            FView.SetMessage(QStringLiteral("Lösche ") + tableName);
            const bool emptied = EmptyTable(tableName);
            if (FState)
                FState->Tables[static_cast<size_t>(i)].Emptied = emptied;
        }
        FView.ProcessEvents();
    }
    FView.SetProgress(0);
    SaveState();
}

bool TMigration::EmptyTable(const QString& tableName)
{
    const QString statement = QStringLiteral("DELETE FROM ") + tableName;
    try {
        TTransactionGuard transaction(FConDst);
        FConDst.ExecSQL(statement);
        transaction.Commit();
        return true;
    } catch (const EDatabaseError& e) {
        FView.PlainBox(QStringLiteral("%1: %2").arg(e.Message(), statement));
        return false;
    }
}

void TMigration::SaveState()
{
    if (!FState)
        return;
    const std::vector<TLogEvent>& events = FLog.Events();
    std::vector<TLogEvent> added(events.begin() + static_cast<qsizetype>(std::min(FEventsSaved, events.size())),
                                 events.end());
    try {
        FState->Save(added);
    } catch (const std::exception&) {
        // Without a writable log folder there is nothing to resume from; the copy goes on, and
        // writing the error log at the end reports the folder.
        FState.reset();
        return;
    }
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
    const QString srcFormat = FSrcConnector->DBFormat();
    const QString dstFormat = FDstConnector->DBFormat();

    FView.SetButtons(false, false, true);
    try {
        // Torn down when this block is left, also by an error.
        const TSessionGuard session(FConDst, SystemOfFormat(dstFormat));

        SQLUpdIns().SetDefaultMode(uiInsert);
        SQLUpdIns().SetConnection(FConDst);
        TransactionHandler().SetConnection(FConDst);
        TransactionHandler().SetActive(false);

        // The source is only read: instead of clearing the two measurement dates of an Access
        // source in place, they are read as NULL while copying.
        FNullSourceDates = srcFormat == QStringLiteral("MSACCESS");
        if (FNullSourceDates && FConDst.InTransaction())
            FConDst.Commit();

        RefusedRows().Clear();
        for (qsizetype i = 0; i < FTblList.size(); ++i) {
            const int notOpenedBefore = summary.TablesNotOpened;
            // Reported when the check before emptying found it.
            if (i < FNotOpened.size() && !FNotOpened.at(i).isEmpty()) {
                ++summary.TablesNotOpened;
            } else if (FResume && FResumeSteps.at(static_cast<size_t>(i)) == rsSkip) {
                // Done before the interruption: its rows count in this run, which is the same run.
                const TTableState& done = FState->Tables[static_cast<size_t>(i)];
                ++summary.Tables;
                summary.RowsCopied += done.Committed;
                summary.RowsFailed += done.Failed;
            } else {
                CopyTable(i, summary);
            }
            if (FAfterTable)
                FAfterTable(FTblList.at(i), summary.TablesNotOpened == notOpenedBefore);
        }
        FCurrentIndex = -1;
        // A run that handled every table leaves nothing to continue.
        if (FState && !FAborted && summary.Error.isEmpty()) {
            FState->Finish();
            FState.reset();
        } else {
            SaveState();
        }

        FView.SetButtons(true, true, false);
        WriteErrorLog();
        if (!FLog.IsEmpty())
            summary.ErrorLog = ErrorLogPath();
    } catch (const std::exception& e) {
        QString error = dynamic_cast<const EDatabaseError*>(&e)
                            ? static_cast<const EDatabaseError&>(e).Message()
                            : QString::fromUtf8(e.what());
        summary.Outcome = toFailed;
        summary.Error = error;
        summary.Seconds = clock.elapsed() / 1000.0;
        const auto* databaseError = dynamic_cast<const EDatabaseError*>(&e);
        FLog.Add(TLogEventKind::RunFailed, FCurrentTable, error, databaseError ? databaseError->SqlState() : QString());
        SaveState();
        FView.SetButtons(true, true, false);
        QString text = QStringLiteral("Die Migration wurde wegen eines Fehlers abgebrochen: ") + error;
        try {
            WriteErrorLog();
            summary.ErrorLog = ErrorLogPath();
            text += QStringLiteral("\nDie Meldungen stehen in ") + ErrorLogPath();
        } catch (const std::exception& logError) {
            text += QStringLiteral("\n") + QString::fromUtf8(logError.what()) + QStringLiteral("\n") +
                    FLog.Lines().join(QStringLiteral("\n"));
        }
        FView.ErrorBox(text);
        return summary;
    }

    summary.Seconds = clock.elapsed() / 1000.0;
    if (!summary.Error.isEmpty())
        summary.Outcome = toFailed;
    else if (FAborted)
        summary.Outcome = toCancelled;
    else if (summary.RowsFailed > 0 || summary.TablesNotOpened > 0)
        summary.Outcome = toSuccessWithFailedRows;

    if (summary.Outcome == toFailed)
        FView.ErrorBox(QStringLiteral("Die Migration ist unvollständig: ") + summary.Error);
    else
        FView.InformationBox(FAborted ? QStringLiteral("Abbruch durch Benutzer") : QStringLiteral("Migration beendet"));
    return summary;
}

void TMigration::CopyTable(qsizetype index, TTransferSummary& summary)
{
    const QString dstFormat = FDstConnector->DBFormat();
    const TTableSettings settings = ParseTableLine(FTblList.at(index), dstFormat);
    const QString& tableName = settings.TableName;
    FCurrentTable = tableName;
    const bool identityMode = dstFormat == QStringLiteral("MSSQL") &&
                              (SameName(tableName, "VNH_ValueMarkers") || SameName(tableName, "VNH_ChangeLogger"));
    if (identityMode)
        TransactionHandler().DoExecute(QStringLiteral("SET IDENTITY_INSERT ") + tableName + QStringLiteral(" ON"));

    // Read in the order of the primary key where there is one, so that a resume can go on after the
    // last committed row.
    FCurrentIndex = index;
    FOrderKey = OrderKeyColumns(FConSrc, FSrcConnector->DBFormat(), tableName);
    FBase = TTableState{};
    QString after;
    if (FResume && FResumeSteps.at(static_cast<size_t>(index)) == rsContinue) {
        FBase = FState->Tables[static_cast<size_t>(index)];
        after = AfterPositionCondition(FOrderKey, FBase.Position, GetDBProviderType(FConSrc));
        summary.RowsCopied += FBase.Committed;
        summary.RowsFailed += FBase.Failed;
    }
    if (!OpenTablePair(tableName, settings.KeyColumns, after)) {
        ++summary.TablesNotOpened;
        return;
    }
    SQLUpdIns().SetTableName(tableName);
    FView.SetMessage(tableName);
    FView.SetProgress(0);

    int sourceRows = 1000;
    try {
        sourceRows = CountSourceRows();
    } catch (const EDatabaseError&) {
        sourceRows = 1000;
    }
    if (sourceRows == 0) {
        TableCommitted(0, 0, {}, true, -1);
        return;
    }

    FView.SetProgressMax(sourceRows);
    FView.Repaint();
    FView.TableStarted(tableName, sourceRows);
    const qint64 copiedBefore = summary.RowsCopied;
    const qint64 failedBefore = summary.RowsFailed;
    TTableCopy(*this, settings, sourceRows).Run(summary);
    FView.TableFinished(tableName, summary.RowsCopied - copiedBefore, summary.RowsFailed - failedBefore);
    FView.SetProgress(0);
    FQrySrc.Close();
    FQryDst.Close();
    if (identityMode)
        TransactionHandler().DoExecute(QStringLiteral("SET IDENTITY_INSERT ") + tableName + QStringLiteral(" OFF"));
}

bool TMigration::OpenTablePair(const QString& tableName, const QString& keyColumns, const QString& sourceCondition)
{
    try {
        FQrySrc.Close();
        FQryDst.Close();
        FQrySrc.SetKeyedRead({SourceSelectSQL(tableName), sourceCondition, FOrderKey});
        FQrySrc.Open();
        FQryDst.Close();
    } catch (const EDatabaseError& e) {
        FLog.Add(TLogEventKind::TableNotOpened, tableName, e.Message(), e.SqlState());
        return false;
    }
    try {
        FQryDst.SetSQL(TargetSelectSQL(tableName, keyColumns));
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
    sql.chop(OrderByClause(FOrderKey).size());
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

bool TMigration::NulledSourceColumn(const QString& fieldName) const
{
    return FNullSourceDates && SameName(FCurrentTable, "VNH_MSStamm") &&
           (SameName(fieldName, "LetzteMessung") || SameName(fieldName, "LetzteBeprobung"));
}

QString TMigration::UnreadableValueMessage(const std::function<const TField*(const QString&)>& findField,
                                           const QString& keyColumns, int rowNumber, const TField& field,
                                           const QString& reason)
{
    QString row = QStringLiteral("Zeile %1").arg(rowNumber);
    if (keyColumns != QStringLiteral("#")) {
        QStringList keys;
        for (const QString& item : keyColumns.split(u',')) {
            if (const TField* key = findField(item.trimmed()))
                keys << key->FieldName() + u'=' + ValueAsRead(*key);
        }
        if (!keys.isEmpty())
            row += QStringLiteral(" (") + keys.join(QStringLiteral(", ")) + u')';
    }
    return QStringLiteral("%1, Spalte %2, Wert %3: %4").arg(row, field.FieldName(), ValueAsRead(field), reason);
}

// The batched row loop (batch_copy.cpp) asks the same two questions, so both write the same rows.
const TField* TMigration::InsertTarget(const TField& field, TQuery& dst, const QString& skipList) const
{
    const QString name = field.FieldName();
    const TField* target = dst.FindField(name);
    if (!target || IsOnColumnList(skipList, name) || NulledSourceColumn(name))
        return nullptr;
    return target;
}

TRowValue TMigration::InsertRowValue(const TField& field, const TField& target) const
{
    if (IsEmptySourceValue(field))
        return {};
    if (field.DataType() == ftDateTime && !IsWithinDateLimits(field.AsDateTime()))
        return {};
    // Some systems keep truth values in small integer columns (MySQL's BOOLEAN is TINYINT(1)). A
    // boolean target reads the quoted number as its truth value; any other number it refuses.
    if (target.DataType() == ftBoolean && IsIntegerType(field.DataType())) {
        // A target whose Booleans take only TRUE and FALSE gets 0 and 1 as those.
        const qint64 number = field.AsLargeInt();
        if (DatabaseSystem(SQLUpdIns().DBProvider()).Literals.BooleanWords && (number == 0 || number == 1)) {
            TRowValue value = TRowValue::OfInteger(number, rvBoolean);
            value.Column = ftBoolean;
            return value;
        }
        return TRowValue::OfText(field.AsString());
    }
    return SQLUpdIns().ValueListRowValue(field, target.DataType());
}

bool TMigration::AppendInsertValue(const TField& field, const TField& target, QString& out) const
{
    const TRowValue value = InsertRowValue(field, target);
    if (!value.Listed())
        return false;
    SQLUpdIns().AppendValueListLiteral(value, out);
    return true;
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
