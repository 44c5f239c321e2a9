#include "transfer/table_copy.h"

#include "config/product_tables.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/field_type.h"
#include "db/query.h"
#include "transfer/compare/refused_rows.h"
#include "transfer/copy_context.h"
#include "transfer/db_utils.h"
#include "transfer/insert_values.h"
#include "transfer/sql_upd_ins.h"
#include "transfer/table_list.h"
#include "transfer/transfer_log.h"
#include "transfer/transfer_view.h"

#include <optional>

namespace {

const QString kRowSavepoint = QStringLiteral("vnh_row");

// Commits inside the table need not wait for the disk; once the table is over, all of them are on it
// and the session has its own setting again, also when an error ends the table.
class TRelaxedDurability {
public:
    explicit TRelaxedDurability(TConnection& connection) : FConnection(connection)
    {
        FConnection.RelaxDurability(true);
    }
    ~TRelaxedDurability()
    {
        if (FEnded || FConnection.InTransaction())
            return; // an error left it open; the guard's rollback comes first, the session ends anyway
        try {
            FConnection.RelaxDurability(false);
        } catch (const EDatabaseError&) {
            // Only reached on the way out of a failed table: its error is the one to report.
        }
    }
    void End()
    {
        FEnded = true;
        FConnection.RelaxDurability(false);
    }

private:
    TConnection& FConnection;
    bool FEnded = false;
};

// Where a failed statement spoils the whole transaction, a row gets a savepoint, so that its failure
// takes back only that row and the rows before it stay to be committed.
void SetRowSavepoint(std::optional<TSavepointGuard>& savepoint, TConnection& connection)
{
    if (connection.InTransaction() && connection.HasFeature(dfAbortsTransactionOnError))
        savepoint.emplace(connection, kRowSavepoint);
}

} // namespace

TTableCopy::TTableCopy(ICopyContext& context, const TTableSettings& settings, int sourceRows)
    : FContext(context), FSettings(settings), FProgressMax(sourceRows)
{
    FindKeyColumns();
}

void TTableCopy::FindKeyColumns()
{
    TQuery& source = FContext.SourceQuery();
    for (const QString& name : FContext.OrderKey()) {
        const TField* field = source.FindField(name);
        if (!field || !(IsIntegerType(field->DataType()) || IsTextType(field->DataType()))) {
            FKeyColumns.clear();
            return;
        }
        for (int i = 0; i < source.FieldCount(); ++i) {
            if (&source.Fields(i) == field)
                FKeyColumns.push_back(i);
        }
    }
}

TTableCopy::~TTableCopy() = default;

ITransferView& TTableCopy::View()
{
    return FContext.View();
}

bool TTableCopy::Cancelled() const
{
    return FContext.Aborted();
}

void TTableCopy::Run(TTransferSummary& summary, std::unique_ptr<IStatementLoop> statements)
{
    TConnection& target = FContext.DstConnection();
    ++summary.Tables;
    try {
        TRelaxedDurability durability(target);
        FTransaction.emplace(target);
        if (statements)
            statements->Run(summary);
        else
            CopyRecords(summary);
        statements.reset();
        FlushRejects();
        FTransaction->Commit();
        FCommitted = FCopied;
        FTransaction.reset();
        durability.End();
        // A cancelled table is not done, even when its last row was read: a resume looks at it again.
        Committed(!Cancelled());
    } catch (...) {
        FTransaction.reset();
        AddTo(summary, FCopied - FCommitted);
        throw;
    }
    AddTo(summary, 0);
}

void TTableCopy::AddTo(TTransferSummary& summary, qint64 lost)
{
    summary.RowsCopied += FCopied - lost;
    summary.RowsFailed += FFailed + lost;
}

int TTableCopy::RoomBeforeCommit() const
{
    return std::max(1, FContext.View().TransactionBuffer() + 1 - FInTransaction);
}

bool TTableCopy::PastCommitPoint() const
{
    return FInTransaction > FContext.View().TransactionBuffer();
}

void TTableCopy::StartRow(const QStringList& boxes, const QVariantList& key)
{
    FRowKey = key;
    ++FRowCounter;
    StepProgress();
    for (const QString& box : boxes)
        View().PlainBox(box);
}

void TTableCopy::RowWritten()
{
    ++FInTransaction;
    ++FCopied;
}

// Reject data is written where the log goes. A file that cannot be made raises: the run stops
// before the commit that would settle the row, and a resume writes it again.
void TTableCopy::Reject(const std::vector<QVariant>& source, const QString& message)
{
    if (FContext.ErrDir().isEmpty())
        return;
    if (!FRejects)
        FRejects.emplace(FContext.ErrDir(), FSettings.TableName, FRejectColumns,
                         FContext.ResumedRejectBytes());
    std::vector<QVariant> row = source;
    row.resize(static_cast<size_t>(FRejectColumns.size()));
    FRejects->Add(row, FRejectTypes, message);
}

// Before the commit: reject data that did not reach the disk takes the commit's rows with it (the
// guard rolls them back), so that the state on disk, the target and the reject data still agree.
void TTableCopy::FlushRejects()
{
    if (FRejects)
        FRejectBytes = FRejects->Flush();
}

void TTableCopy::Committed(bool done)
{
    FContext.TableCommitted(FCommitted, FFailed, FRowKey, done, FRejectBytes);
}

void TTableCopy::FinishRow(bool written, const QString& message, const QString& sqlState,
                           const std::vector<QVariant>& source)
{
    if (written) {
        RowWritten();
    } else {
        // Logged before the commit that settles the row, which writes its line and data to disk.
        ++FFailed;
        if (FSettings.ShowErr)
            FContext.RowFailed(FSettings.TableName, message, sqlState);
        Reject(source, message);
        // Its place in the source's order, for a comparison after the copy.
        FContext.RefusedRows().Record(FSettings.TableName, FContext.ResumedRowsRead() + FRowsRead + 1);
        CommitAndRestart();
    }
    if (PastCommitPoint())
        CommitAndRestart();
    EndRow();
}

bool TTableCopy::EndRow()
{
    FContext.RowsRead(++FRowsRead);
    View().ProcessEvents();
    return !Cancelled();
}

void TTableCopy::CommitAndRestart()
{
    FlushRejects();
    try {
        FTransaction->Commit();
        FCommitted = FCopied;
        Committed(false);
    } catch (const EDatabaseError& e) {
        if (e.ConnectionBroken())
            throw;
        // The rows of this transaction are gone: say so instead of counting them as copied.
        FContext.Log().Add(TLogEventKind::RowsLost, FSettings.TableName, e.Message(), e.SqlState());
        RollbackQuietly(FContext.DstConnection());
        FCopied -= FInTransaction;
        FFailed += FInTransaction;
    }
    FInTransaction = 0;
    FTransaction->Begin();
}

void TTableCopy::RestartTransaction()
{
    FTransaction->Rollback();
    FTransaction->Begin();
}

void TTableCopy::SourceBroken(const EDatabaseError& error, TTransferSummary& summary)
{
    FContext.Log().Add(TLogEventKind::SourceBroken, FSettings.TableName, error.Message(), error.SqlState());
    summary.Error = FSettings.TableName + QStringLiteral(": ") + error.Message();
}

void TTableCopy::StepProgress()
{
    ITransferView& view = View();
    int position = view.Progress();
    if (FProgressMax > 5000) {
        if (FRowCounter > 100) {
            position += 100;
            FRowCounter = 0;
        }
    } else if (FProgressMax > 1000) {
        if (FRowCounter > 50) {
            position += 50;
            FRowCounter = 0;
        }
    } else if (FProgressMax > 100) {
        if (FRowCounter > 10) {
            position += 10;
            FRowCounter = 0;
        }
    } else {
        position += 1;
    }
    if (position >= FProgressMax)
        position = 0;
    view.SetProgress(position);
}

bool TTableCopy::WriteStatement(QString& message, QString& sqlState)
{
    if (const QString tooLarge = StatementTooLarge(); !tooLarge.isEmpty()) {
        FContext.Builder().Reset();
        message = tooLarge;
        sqlState.clear();
        return false;
    }
    TConnection& target = FContext.DstConnection();
    std::optional<TSavepointGuard> savepoint;
    SetRowSavepoint(savepoint, target);
    TSQLUpdIns& builder = FContext.Builder();
    if (!builder.Execute(FContext.Transactions())) {
        message = builder.ErrorMessage();
        sqlState = builder.ErrorSqlState();
        return false; // the savepoint takes the row back
    }
    if (savepoint)
        savepoint->Release();
    return true;
}

QString TTableCopy::StatementTooLarge() const
{
    const qint64 limit = FContext.StatementLimit();
    if (limit <= 0)
        return {};
    // A UTF-8 character takes at most three bytes for each of its UTF-16 units: the exact size is
    // only worked out for a row near the limit.
    const TSQLUpdIns& builder = FContext.Builder();
    const qint64 bound = 3 * (builder.FieldList().size() + builder.ValueList().size()) + 1024;
    if (bound < limit)
        return {};
    // The server counts the command byte with the statement.
    const qint64 bytes = builder.InsertStatement().toUtf8().size() + 1;
    if (bytes <= limit)
        return {};
    return QStringLiteral("Die Zeile ist zu groß für den Server: die Anweisung hat %1 Bytes, %2 erlaubt "
                          "höchstens %3 Bytes")
        .arg(bytes)
        .arg(FContext.StatementLimitName())
        .arg(limit);
}

QString TTableCopy::RecordTooLarge(TQuery& target) const
{
    const qint64 limit = FContext.StatementLimit();
    if (limit <= 0)
        return {};
    // The values alone, however the row is sent: a row whose values do not fit cannot go at all.
    qint64 bytes = 0;
    for (int i = 0; i < target.FieldCount(); ++i) {
        const TField& field = target.Fields(i);
        if (field.IsNull())
            continue;
        const QVariant& value = field.AsVariant();
        if (value.typeId() == QMetaType::QString)
            bytes += value.toString().toUtf8().size();
        else if (value.typeId() == QMetaType::QByteArray)
            bytes += value.toByteArray().size();
        else
            bytes += 8;
    }
    if (bytes < limit)
        return {};
    return QStringLiteral("Die Zeile ist zu groß für den Server: ihre Werte haben %1 Bytes, %2 erlaubt "
                          "höchstens %3 Bytes")
        .arg(bytes)
        .arg(FContext.StatementLimitName())
        .arg(limit);
}

// BLOB tables: each row is appended to the opened target table, its fields assigned by name, and
// posted.
void TTableCopy::CopyRecords(TTransferSummary& summary)
{
    ICopyContext& m = FContext;
    TQuery& source = m.SourceQuery();
    TQuery& target = m.TargetQuery();
    const QString zeroIdShows = ProductTable(FSettings.TableName).ZeroIdShows;
    // The target's columns, each with the value of the source's column of that name.
    QStringList columns;
    std::vector<int> sourceIndex;
    std::vector<TFieldType> types;
    for (int i = 0; i < target.FieldCount(); ++i) {
        columns << target.Fields(i).FieldName();
        sourceIndex.push_back(-1);
        types.push_back(ftUnknown);
        for (int j = 0; j < source.FieldCount(); ++j) {
            if (source.Fields(j).FieldName().compare(columns.last(), Qt::CaseInsensitive) == 0) {
                sourceIndex.back() = j;
                types.back() = source.Fields(j).DataType();
                break;
            }
        }
    }
    SetRejectColumns(columns, types);
    while (!source.Eof() && !Cancelled()) {
        QStringList boxes;
        try {
            target.Append();
        } catch (const EDatabaseError&) {
            boxes << FSettings.TableName;
        }
        if (!zeroIdShows.isEmpty() && source.FieldByName(QStringLiteral("ID")).AsInteger() == 0)
            boxes << source.FieldByName(zeroIdShows).AsString();
        QVariantList key;
        for (int column : FKeyColumns)
            key << source.Fields(column).AsVariant();
        StartRow(boxes, key);

        CopyDataSetRecord(source, target, FSettings.SkipList);
        for (int i = 0; i < target.FieldCount(); ++i) {
            TField& field = target.Fields(i);
            if (m.InsertValues().NulledSourceColumn(field.FieldName())) {
                field.LoadValue(QVariant());
                field.ResetAssigned();
            }
        }
        QString message = RecordTooLarge(target);
        QString sqlState;
        bool written = false;
        if (!message.isEmpty()) {
            target.Cancel();
        } else {
            std::optional<TSavepointGuard> savepoint;
            SetRowSavepoint(savepoint, m.DstConnection());
            try {
                target.Post();
                written = true;
                if (savepoint)
                    savepoint->Release();
            } catch (const EDatabaseError& e) {
                target.Cancel();
                if (e.ConnectionBroken())
                    throw;
                message = e.Message();
                sqlState = e.SqlState();
            }
        }
        std::vector<QVariant> refused;
        for (size_t i = 0; !written && i < sourceIndex.size(); ++i)
            refused.push_back(sourceIndex[i] >= 0 ? source.Fields(sourceIndex[i]).AsVariant() : QVariant());
        FinishRow(written, message, sqlState, refused);
        if (Cancelled())
            break;
        try {
            source.Next();
        } catch (const EDatabaseError& e) {
            SourceBroken(e, summary);
            break;
        }
    }
}
