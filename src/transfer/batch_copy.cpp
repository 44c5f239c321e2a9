#include "transfer/batch_copy.h"

#include "config/product_tables.h"
#include "db/connection.h"
#include "db/date_time.h"
#include "db/db_error.h"
#include "db/field.h"
#include "db/query.h"
#include "transfer/copy_context.h"
#include "transfer/sql_upd_ins.h"
#include "transfer/table_copy.h"
#include "transfer/table_list.h"
#include "transfer/transaction_guard.h"
#include "transfer/transfer_view.h"
#include "transfer/value_rules.h"
#include "transfer/write_path.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

const QString kBatchSavepoint = QStringLiteral("vnh_batch");
// Rows wait in memory until their batch is written; wide rows end a batch early.
constexpr qsizetype kMaxQueuedChars = 8 << 20;
// What the ring's slots may hold of their own (the per-column value slots each keeps for reuse): a
// table of many columns gets fewer slots, so that memory does not grow with the row's width.
constexpr qsizetype kRingSlotBytes = 16 << 20;
// A row from this size on goes by the writer even alone (see Run).
constexpr qsizetype kLargeRowChars = 1 << 20;
// Slots a ring keeps however wide its rows: the batch being written and rows read ahead of it.
constexpr int kMinRingRows = 4;
// Rows read ahead when each row goes by its own statement.
constexpr int kStatementRingRows = 64;
// Rows read ahead of a batch at most: a whole batch of the usual sizes, so that the reader never
// waits for room while the database works on the batch before (SQLite to PostgreSQL took 6.5 s
// instead of 4.7 with half a batch).
constexpr int kReadAheadRows = 2048;
// Rows written one by one without a refusal after which batches are tried again.
constexpr int kCleanStretch = 16;

qsizetype SizeOf(const TRowValue& value)
{
    return 8 + value.Text.size() + value.Bytes.size() / 2;
}

// A field of a thread's set by its name, without case, as TQuery::FindField finds a source field.
const TField* FieldNamed(const std::vector<TField>& fields, const QString& name)
{
    for (const TField& field : fields) {
        if (field.FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return &field;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<TBatchCopy> TBatchCopy::Open(ICopyContext& context, TTableCopy& table, int batchRows)
{
    const TTableSettings& settings = table.Settings();
    TQuery& src = context.SourceQuery();
    TQuery& dst = context.TargetQuery();
    std::vector<TColumn> columns;
    QStringList names;
    // The columns FillInsertFields may add, in its order; which of them a row lists depends on its values.
    for (int i = 0; i < src.FieldCount(); ++i) {
        const TField& field = src.Fields(i);
        const TField* target = context.InsertValues().InsertTarget(field, dst, settings.SkipList);
        if (!target)
            continue;
        columns.push_back({i, field.FieldName(), target});
        names << context.Builder().ColumnListText(target->FieldName());
    }
    TWritePathFacts facts;
    facts.BlobMode = settings.BlobMode;
    facts.Columns = static_cast<int>(columns.size());
    facts.RowByRow = batchRows == 1;
    std::unique_ptr<TBulkInsert> bulk;
    if (!facts.BlobMode && facts.Columns > 0 && !facts.RowByRow) {
        try {
            bulk = context.DstConnection().OpenBulkInsert(context.Builder().TableName(), names);
        } catch (const EDatabaseError& e) {
            // The statements meet the same trouble and report it row by row.
            facts.WriterError = e.Message();
        }
        if (bulk)
            facts.Writer = bulk->Form();
    }
    // Appending to a target query that is not open fails for every row with the same box.
    facts.RowsShowBoxes = ShowsZeroIdRows(settings) || !dst.Active();
    TLineStreams streams;
    if (bulk)
        AskLineStreams(context, columns, *bulk, facts, streams);
    const TWritePathChoice choice = ChooseWritePath(facts);
    const bool lines = choice.Path == TWritePath::CopyBinaryLines || choice.Path == TWritePath::CopyTextLines;
    if (streams.SourceReleased && !lines) {
        src.Close();
        src.Open();
    }
    table.View().Detail(QStringLiteral("%1: Schreibweg %2 (%3)")
                            .arg(settings.TableName, WritePathName(choice.Path), choice.Reason));
    if (choice.Path == TWritePath::RecordCopy)
        return nullptr;
    if (choice.Path == TWritePath::Statements)
        bulk.reset();
    const int rows = !bulk ? 1 : batchRows > 0 ? batchRows : bulk->PreferredBatchRows();
    std::unique_ptr<TBatchCopy> copy(
        new TBatchCopy(context, table, std::move(bulk), std::move(columns), rows));
    for (int i = 0; i < src.FieldCount(); ++i)
        copy->FLoopFields.emplace_back(src.Fields(i).Def());
    if (choice.Path == TWritePath::CopyBinaryLines) {
        copy->FCopyBinary = std::move(streams.Binary);
        copy->FCopyBinaryRows = std::move(streams.BinaryRows);
    } else if (choice.Path == TWritePath::CopyTextLines) {
        copy->FCopyText = std::move(streams.Text);
        copy->FCopyTextRows = std::move(streams.TextRows);
    }
    if (copy->CopyLines()) {
        copy->FNextLine = std::move(streams.First);
        copy->FHasNextLine = streams.HasFirst;
        copy->UseLines();
        // The source query's first row, read before the streams were asked for, is not needed again.
        if (!streams.SourceReleased)
            src.ReleaseRows();
    }
    return copy;
}

bool TBatchCopy::LargeCurrentRow(TQuery& query)
{
    qsizetype chars = 0;
    for (int i = 0; i < query.FieldCount(); ++i) {
        const QVariant& value = query.Fields(i).AsVariant();
        if (value.typeId() == QMetaType::QString)
            chars += value.toString().size();
        else if (value.typeId() == QMetaType::QByteArray)
            chars += value.toByteArray().size() / 2;
    }
    return chars >= kLargeRowChars;
}

bool TBatchCopy::ShowsZeroIdRows(const TTableSettings& settings)
{
    return !ProductTable(settings.TableName).ZeroIdShows.isEmpty();
}

void TBatchCopy::AskLineStreams(ICopyContext& context, const std::vector<TColumn>& columns,
                                const TBulkInsert& bulk, TWritePathFacts& facts, TLineStreams& streams)
{
    TQuery& src = context.SourceQuery();
    facts.LinesSwitchedOff = qEnvironmentVariable("VNH_COPY_TEXT") == QLatin1String("0");
    facts.BinarySwitchedOff = qEnvironmentVariable("VNH_COPY_BINARY") == QLatin1String("0");
    facts.WriterTypes = bulk.CopyTextTypes();
    facts.WriterTakesBinary = bulk.TakesCopyBinary();
    // Every source column goes to the target, in order, with the same type on both sides.
    facts.ColumnsInOrder = static_cast<int>(columns.size()) == src.FieldCount();
    for (size_t c = 0; c < columns.size() && facts.ColumnsInOrder; ++c)
        facts.ColumnsInOrder = columns[c].SourceIndex == static_cast<int>(c);
    if (!facts.ColumnsInOrder || facts.WriterTypes.isEmpty())
        return;
    std::vector<TFieldType> fieldTypes;
    std::vector<bool> targetDefaults;
    std::vector<int> targetDigits;
    for (const TColumn& column : columns) {
        fieldTypes.push_back(src.Fields(column.SourceIndex).DataType());
        const TFieldDef& target = column.Target->Def();
        targetDefaults.push_back(target.HasDefault);
        targetDigits.push_back(IsDateTimeType(target.DataType) ? target.Scale : 0);
    }
    const QDate lastDate = LastUnchangedDate();
    TCopyTextRows rows(fieldTypes, targetDefaults, lastDate, targetDigits);
    facts.LineRulesUsable = rows.Usable();
    // The stream reads the source query's first row once more: a large one would be held twice.
    // The query is opened again where the stream is not taken after all.
    if ((WantsBinaryStream(facts) || WantsTextStream(facts)) && LargeCurrentRow(src)) {
        src.ReleaseRows();
        streams.SourceReleased = true;
    }

    if (WantsBinaryStream(facts)) {
        TCopyStreamFacts binary;
        try {
            streams.Binary = context.SrcConnection().OpenCopyBinarySource(src.SQL());
        } catch (const EDatabaseError& e) {
            // The text form meets the same trouble, or the source query reports it.
            binary.Error = e.Message();
        }
        if (streams.Binary) {
            binary.Opened = true;
            binary.Types = streams.Binary->ColumnTypes();
            streams.BinaryRows.emplace(streams.Binary->Forms(), fieldTypes, targetDefaults, lastDate,
                                       targetDigits);
            binary.Usable = streams.BinaryRows->Usable();
            if (binary.Usable && binary.Types == facts.WriterTypes) {
                try {
                    streams.HasFirst = streams.Binary->Next(streams.First);
                } catch (const EDatabaseError& e) {
                    binary.FirstError = e.Message(); // the source query meets the same trouble and reports it
                }
            }
        }
        facts.Binary = binary;
        // A stream the choice cannot use ends before another session is opened.
        if (!binary.Usable) {
            streams.Binary.reset();
            streams.BinaryRows.reset();
        }
    }
    if (WantsTextStream(facts)) {
        TCopyStreamFacts text;
        try {
            streams.Text = context.SrcConnection().OpenCopyTextSource(src.SQL());
        } catch (const EDatabaseError& e) {
            text.Error = e.Message(); // the source query meets the same trouble and reports it
        }
        if (streams.Text) {
            text.Opened = true;
            text.Types = streams.Text->ColumnTypes();
            if (text.Types == facts.WriterTypes) {
                try {
                    streams.HasFirst = streams.Text->Next(streams.First);
                } catch (const EDatabaseError& e) {
                    text.FirstError = e.Message();
                }
            }
        }
        facts.Text = text;
        streams.TextRows = std::move(rows);
    }
}

void TBatchCopy::UseLines()
{
    // Each COPY statement costs the server a set-up of its own, and lines are small: a batch of them
    // runs up to the commit point of the usual buffers (the queued characters still bound it). The
    // new slots of the ring get their values only when a row is taken apart (MakeValues).
    FBatchRows = FContext.CopyTextBatchRows();
    FRows.resize(2 * static_cast<size_t>(std::max(kStatementRingRows, FBatchRows)));
    FitRing();
    TQuery& src = FContext.SourceQuery();
    for (int i = 0; i < src.FieldCount(); ++i)
        FReaderFields.emplace_back(src.Fields(i).Def());
}

bool TBatchCopy::SplitLine(const QByteArray& line, std::vector<QByteArrayView>& split) const
{
    return FCopyBinary ? FCopyBinaryRows->Split(line, split) : FCopyTextRows->Split(line, split);
}

bool TBatchCopy::LinePasses(const std::vector<QByteArrayView>& split) const
{
    return FCopyBinary ? FCopyBinaryRows->Unchanged(split) : FCopyTextRows->Unchanged(split);
}

QVariant TBatchCopy::LineValue(QByteArrayView field, int column) const
{
    return FCopyBinary ? FCopyBinary->Value(field, column) : FCopyText->Value(field, column);
}

TBatchCopy::TBatchCopy(ICopyContext& context, TTableCopy& table, std::unique_ptr<TBulkInsert> bulk,
                       std::vector<TColumn> columns, int batchRows)
    : FContext(context), FTable(table), FSettings(table.Settings()), FValues(context.InsertValues()),
      FBulk(std::move(bulk)), FColumns(std::move(columns)),
      FRows(static_cast<size_t>(std::max(kStatementRingRows, batchRows) +
                                std::clamp(batchRows, kStatementRingRows, kReadAheadRows))),
      FBatchRows(std::max(1, batchRows))
{
    // Room for the batch on its way and the next one, read while the database works on the first (a
    // writer that works on the caller's thread blocks it for the whole batch). Batches larger than
    // the read-ahead get a part of the next one: their rows cost memory.
    // (Rows written one by one are read ahead in the same ring.)
    FLiterals = FBulk && FBulk->TakesLiterals();
    FitRing();
    for (TRow& row : FRows) {
        row.Values.resize(FColumns.size());
        if (FLiterals)
            row.Literals.resize(FColumns.size());
    }
    QStringList names;
    std::vector<TFieldType> types;
    for (const TColumn& column : FColumns) {
        names << column.Name;
        types.push_back(context.SourceQuery().Fields(column.SourceIndex).DataType());
    }
    table.SetRejectColumns(names, types);
    FZeroIdShows = ProductTable(FSettings.TableName).ZeroIdShows;
    // Appending to a target query that is not open fails for every row with the same box.
    FTargetOpen = context.TargetQuery().Active();
}

void TBatchCopy::FitRing()
{
    // A slot keeps its value vectors from row to row: per column a typed value, the source's value,
    // the loaded value handed over, and the literal where the writer takes literals.
    const qsizetype perColumn =
        static_cast<qsizetype>(sizeof(TRowValue) * (FLiterals ? 2 : 1) + 2 * sizeof(QVariant));
    const qsizetype slot = static_cast<qsizetype>(sizeof(TRow)) +
                           perColumn * std::max<qsizetype>(1, FContext.SourceQuery().FieldCount());
    const auto fits = static_cast<size_t>(std::max<qsizetype>(kMinRingRows, kRingSlotBytes / slot));
    if (FRows.size() > fits)
        FRows.resize(fits);
}

TBatchCopy::~TBatchCopy()
{
    StopReader();
}

void TBatchCopy::Run(TTransferSummary& summary)
{
    FSourceEnded = CopyLines() ? !FHasNextLine : FContext.SourceQuery().Eof();
    if (!FSourceEnded)
        FReader = std::thread(&TBatchCopy::ReadSource, this);
    while (!FTable.Cancelled()) {
        // Rows up to the next commit point, which a batch never crosses.
        int wanted = std::min(BatchLimit(), FTable.RoomBeforeCommit());
        if (WaitForRows(wanted) == 0)
            break;
        wanted = std::min(wanted, FCount);
        if (FSuspect > 0)
            wanted = std::min(wanted, FHint >= 0 ? FHint : std::max(1, FSuspect / 2));
        // A large row goes by the writer even alone where that holds it fewer times than its
        // statement would (as text, as the literal, and as the bytes sent).
        const int least = wanted == 1 && FSuspect == 0 && !FRowByRow && FBulk && LargeRow(At(0)) ? 1 : 2;
        const int count = wanted >= least && FBulk ? BulkPrefix(wanted, least) : 0;
        if (count >= least)
            WriteBatch(count);
        else
            WriteAlone();
    }
    // The source query is the engine's again once the reader is gone.
    StopReader();
    // The writer goes before the table's last commit, which then prepares nothing more for it.
    FBulk.reset();
    if (FTable.Cancelled())
        return;
    if (FReaderFault)
        std::rethrow_exception(FReaderFault);
    if (FSourceError)
        FTable.SourceBroken(*FSourceError, summary);
}

void TBatchCopy::Pop(int count)
{
    qsizetype chars = 0;
    for (int k = 0; k < count; ++k) {
        TRow& row = At(k);
        chars += row.Queued;
        if (!FLoopWaited)
            continue;
        // A loop that waits for the reader lets the texts go itself, where the writer has just read
        // them: freed by the reader, each would first be fetched back from this thread's cache.
        for (TRowValue& value : row.Values) {
            value.Text = QString();
            value.Bytes = QByteArray();
        }
        for (QVariant& loaded : row.Loaded)
            loaded = QVariant();
        for (QVariant& source : row.Source)
            source = QVariant();
    }
    FHead = (FHead + count) % static_cast<int>(FRows.size());
    FCount -= count;
    {
        std::lock_guard lock(FLock);
        FFilled -= count;
        FQueuedChars -= chars;
    }
    FRoomFree.notify_one();
    if (FSuspect > 0) {
        FSuspect = std::max(0, FSuspect - count);
        FHint = FSuspect > 0 && FHint >= count ? FHint - count : -1;
    }
}

void TBatchCopy::ReadSource()
{
    const int size = static_cast<int>(FRows.size());
    int tail = 0;
    bool more = true;
    try {
        while (more) {
            bool handOver = false;
            {
                std::unique_lock lock(FLock);
                FRoomFree.wait(lock,
                               [&] { return FStop || (FFilled < size && FQueuedChars < kMaxQueuedChars); });
                if (FStop)
                    return;
                handOver = FWanted > 0; // the loop waits for rows
            }
            TRow& row = FRows[static_cast<size_t>(tail)];
            more = CopyLines() ? ReadCopyTextRow(row) : ReadRow(row, handOver);
            row.Queued = row.Size;
            tail = (tail + 1) % size;
            std::lock_guard lock(FLock);
            ++FFilled;
            FQueuedChars += row.Queued;
            FSourceEnded = !more;
            if (FSourceEnded ||
                (FWanted > 0 && (FFilled >= std::min(FWanted, size) || FQueuedChars >= kMaxQueuedChars)))
                FRowsReady.notify_one();
        }
    } catch (...) {
        std::lock_guard lock(FLock);
        FReaderFault = std::current_exception();
        FSourceEnded = true;
        FRowsReady.notify_one();
    }
}

bool TBatchCopy::ReadRow(TRow& row, bool handOver)
{
    ICopyContext& m = FContext;
    TQuery& src = m.SourceQuery();
    row.Boxes.clear();
    if (!FTargetOpen)
        row.Boxes << FSettings.TableName;
    if (!FZeroIdShows.isEmpty() && src.FieldByName(QStringLiteral("ID")).AsInteger() == 0)
        row.Boxes << src.FieldByName(FZeroIdShows).AsString();
    row.Key.clear();
    for (int column : FTable.KeyColumns())
        row.Key << src.Fields(column).AsVariant();
    row.Number = ++FSourceRow;
    row.Raw = false;
    row.Pending = handOver;
    if (handOver) {
        row.Loaded.resize(static_cast<size_t>(src.FieldCount()));
        row.Size = 0;
        for (int i = 0; i < src.FieldCount(); ++i) {
            const QVariant& value = src.Fields(i).AsVariant();
            row.Loaded[static_cast<size_t>(i)] = value;
            row.Size += 8 + (value.typeId() == QMetaType::QString ? value.toString().size() : 0) +
                        (value.typeId() == QMetaType::QByteArray ? value.toByteArray().size() / 2 : 0);
        }
    } else {
        MakeValues(
            row, [&](size_t c) -> const TField& { return src.Fields(FColumns[c].SourceIndex); },
            [&](const QString& name) { return src.FindField(name); });
    }
    try {
        src.Next();
        return !src.Eof();
    } catch (const EDatabaseError& e) {
        FSourceError = e;
        return false;
    }
}

void TBatchCopy::MakeValues(TRow& row, const std::function<const TField&(size_t)>& field,
                            const std::function<const TField*(const QString&)>& findField)
{
    // What FillInsertFields hands to the builder, as typed values or as the value list texts.
    row.Listed = 0;
    row.Size = 0;
    row.ReadError.clear();
    row.Values.resize(FColumns.size());
    if (FLiterals)
        row.Literals.resize(FColumns.size());
    // What the source holds stays whole for the reject data, also past a value that cannot be read.
    row.Source.resize(FColumns.size());
    for (size_t c = 0; c < FColumns.size(); ++c)
        row.Source[c] = field(c).AsVariant();
    for (size_t c = 0; c < FColumns.size(); ++c) {
        const TColumn& column = FColumns[c];
        const TField& source = field(c);
        TRowValue& value = row.Values[c];
        try {
            value = FValues.InsertRowValue(source, *column.Target);
        } catch (const EDatabaseError& e) {
            // The row fails without a statement, as FillInsertFields makes it fail row by row.
            row.ReadError = TInsertValues::UnreadableValueMessage(findField, FSettings.KeyColumns, row.Number,
                                                                  source, e.Message());
            row.Listed = 0;
            for (TRowValue& other : row.Values)
                other = TRowValue();
            for (TRowValue& other : row.Literals)
                other = TRowValue();
            break;
        }
        if (FLiterals)
            row.Literals[c] = TRowValue(); // a slot keeps the last row's literal otherwise
        if (!value.Listed())
            continue;
        if (FLiterals) {
            // The typed value stays for the statement of a refused row and its reject data.
            QString literal;
            FValues.AppendLiteral(value, literal);
            row.Literals[c] = TRowValue::OfText(std::move(literal), rvLiteral);
            row.Size += SizeOf(row.Literals[c]);
        }
        row.Size += SizeOf(value);
        ++row.Listed;
    }
}

TBatchCopy::TRow& TBatchCopy::Ready(TRow& row)
{
    if (row.Pending)
        MakeLoaded(row);
    return row;
}

void TBatchCopy::MakeLoaded(TRow& row)
{
    for (size_t i = 0; i < FLoopFields.size() && i < row.Loaded.size(); ++i)
        FLoopFields[i].LoadValue(std::move(row.Loaded[i]));
    row.Pending = false;
    MakeValues(
        row,
        [&](size_t c) -> const TField& { return FLoopFields[static_cast<size_t>(FColumns[c].SourceIndex)]; },
        [&](const QString& name) { return FieldNamed(FLoopFields, name); });
}

bool TBatchCopy::ReadCopyTextRow(TRow& row)
{
    row.Line.swap(FNextLine);
    row.Boxes.clear();
    row.Key.clear();
    row.Number = ++FSourceRow;
    if (!SplitLine(row.Line, FReaderSplit))
        throw std::runtime_error("COPY line with a wrong number of fields");
    row.Raw = LinePasses(FReaderSplit);
    if (row.Raw) {
        for (int column : FTable.KeyColumns())
            row.Key << LineValue(FReaderSplit[static_cast<size_t>(column)], column);
        row.Listed = static_cast<int>(FColumns.size());
        row.Size = row.Line.size();
        row.ReadError.clear();
    } else {
        TakeApart(row, FReaderFields, FReaderSplit);
        for (int column : FTable.KeyColumns())
            row.Key << FReaderFields[static_cast<size_t>(column)].AsVariant();
    }
    try {
        FHasNextLine = FCopyBinary ? FCopyBinary->Next(FNextLine) : FCopyText->Next(FNextLine);
        return FHasNextLine;
    } catch (const EDatabaseError& e) {
        FSourceError = e;
        return false;
    }
}

void TBatchCopy::TakeApart(TRow& row, std::vector<TField>& fields, std::vector<QByteArrayView>& split)
{
    SplitLine(row.Line, split);
    for (size_t c = 0; c < fields.size(); ++c)
        fields[c].LoadValue(LineValue(split[c], static_cast<int>(c)));
    row.Raw = false;
    MakeValues(
        row, [&](size_t c) -> const TField& { return fields[static_cast<size_t>(FColumns[c].SourceIndex)]; },
        [&](const QString& name) { return FieldNamed(fields, name); });
}

int TBatchCopy::WaitForRows(int wanted)
{
    std::unique_lock lock(FLock);
    // A ring sized for wide rows may hold fewer rows than a batch wants: a full ring is enough.
    const int ring = static_cast<int>(FRows.size());
    const auto enough = [&] {
        return FFilled >= std::min(wanted, ring) || FSourceEnded || FQueuedChars >= kMaxQueuedChars;
    };
    FLoopWaited = !enough();
    if (FLoopWaited) {
        FWanted = wanted;
        FRowsReady.wait(lock, enough);
        FWanted = 0;
    }
    FCount = FFilled;
    return FCount;
}

void TBatchCopy::StopReader()
{
    if (!FReader.joinable())
        return;
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FRoomFree.notify_one();
    FReader.join();
}

bool TBatchCopy::AddToBulk(TRow& row)
{
    if (row.Raw) {
        if (FCopyBinary ? FBulk->AddCopyBinary(row.Line) : FBulk->AddCopyText(row.Line))
            return true;
        TakeApart(row, FLoopFields, FLoopSplit);
        if (row.Listed == 0)
            return false;
    }
    // A row near the server's statement limit goes by its own statement, which is measured exactly.
    const qint64 limit = FContext.StatementLimit();
    if (limit > 0 && 4 * static_cast<qint64>(row.Size) + 4096 > limit)
        return false;
    return FBulk->Add(FLiterals ? row.Literals : row.Values);
}

bool TBatchCopy::LargeRow(TRow& row)
{
    // Only writers that store the row as it is bound or as COPY data hold it fewer times than its
    // statement; a MySQL writer's joined literals held a 70 MB text 795 MB high against 725 MB by the
    // statement.
    const TBulkForm form = FBulk->Form();
    return (form == bkCopy || form == bkPrepared) && Ready(row).Size >= kLargeRowChars;
}

int TBatchCopy::BulkPrefix(int wanted, int least)
{
    // The rows queued while the last batch was written are this batch's start, unless it became shorter.
    int count = FPrepared;
    FPrepared = 0;
    if (count == 0 || count > wanted || FSuspect > 0) {
        FBulk->Clear();
        count = 0;
    }
    // A row without any column, or one the writer cannot carry exactly, goes by its statement.
    while (count < wanted && Ready(At(count)).Listed > 0 && AddToBulk(At(count)))
        ++count;
    if (count < least)
        FBulk->Clear();
    return count;
}

void TBatchCopy::PrepareNext(int inFlight)
{
    // The rows the next batch will most likely take, if this one goes through as it is: up to its
    // commit point, from the rows the reader has ready. The database works on the batch meanwhile.
    const int buffer = FTable.View().TransactionBuffer();
    int inTransaction = FTable.RowsInTransaction() + inFlight;
    if (inTransaction > buffer)
        inTransaction = 0;
    const int wanted = std::min(BatchLimit(), std::max(1, buffer + 1 - inTransaction));
    {
        std::lock_guard lock(FLock);
        FCount = FFilled;
    }
    int count = 0;
    while (count < wanted && inFlight + count < FCount && Ready(At(inFlight + count)).Listed > 0 &&
           AddToBulk(At(inFlight + count)))
        ++count;
    FPrepared = count;
    if (count < 2)
        ForgetPrepared();
}

void TBatchCopy::ForgetPrepared()
{
    FBulk->Clear();
    FPrepared = 0;
}

void TBatchCopy::WriteBatch(int count)
{
    TConnection& dst = FContext.DstConnection();
    // A batch that begins the transaction is taken back with it; any other needs a savepoint.
    const bool beganTransaction = FTable.RowsInTransaction() == 0;
    std::optional<TSavepointGuard> savepoint;
    if (!beganTransaction)
        savepoint.emplace(dst, kBatchSavepoint);
    try {
        FBulk->Send();
        if (FSuspect == 0)
            PrepareNext(count);
        FBulk->Finish();
    } catch (const EDatabaseError& e) {
        if (e.ConnectionBroken())
            throw;
        const int hint = FBulk->FailedRow();
        ForgetPrepared();
        if (beganTransaction)
            FTable.RestartTransaction();
        savepoint.reset(); // back to it
        FSuspect = count;
        FHint = hint >= 0 && hint < count ? hint : -1;
        return;
    }

    // Each row's own steps, in order, as if it had just been written by its statement.
    int done = 0;
    while (done < count) {
        const bool last = done == count - 1;
        FTable.StartRow(At(done).Boxes, At(done).Key);
        FTable.RowWritten();
        ++done;
        bool cut = false;
        if (FTable.PastCommitPoint()) {
            // Only a buffer made smaller meanwhile puts a commit point inside the batch.
            if (!last) {
                KeepFirstRows(done, beganTransaction);
                cut = true;
            }
            if (savepoint)
                savepoint->Dismiss();
            savepoint.reset();
            FTable.CommitAndRestart();
        }
        if (!FTable.EndRow()) {
            // The row seen last is finished; the batch's later rows must not be committed.
            if (!last && !cut)
                KeepFirstRows(done, beganTransaction);
            break;
        }
        if (cut)
            break;
    }
    if (savepoint)
        savepoint->Release();
    Pop(done);
    RowsWritten(done);
    if (FBatchCap > 0)
        FBatchCap = FBatchCap >= FBatchRows / 2 ? 0 : 2 * FBatchCap;
}

void TBatchCopy::KeepFirstRows(int count, bool beganTransaction)
{
    if (beganTransaction)
        FTable.RestartTransaction();
    else
        FContext.DstConnection().RollbackToSavepoint(kBatchSavepoint);
    // The same rows were just accepted in the same state; a refusal now ends the run.
    ForgetPrepared();
    for (int k = 0; k < count; ++k)
        AddToBulk(At(k));
    FBulk->Write();
}

void TBatchCopy::WriteAlone()
{
    TRow& row = Ready(At(0));
    if (row.Raw)
        TakeApart(row, FLoopFields, FLoopSplit);
    FTable.StartRow(row.Boxes, row.Key);
    QString message = row.ReadError;
    QString sqlState;
    bool written = false;
    if (message.isEmpty()) {
        FContext.Builder().Reset();
        for (size_t c = 0; c < FColumns.size(); ++c) {
            const TRowValue& value = row.Values[c];
            if (!value.Listed())
                continue;
            FContext.Builder().AddInsValue(FColumns[c].Target->FieldName(), value);
        }
        written = FTable.WriteStatement(message, sqlState);
    }
    // The ring's slot goes back to the reader with Pop.
    std::vector<QVariant> refused;
    if (!written)
        refused = row.Source;
    const bool wasSuspect = FSuspect > 0;
    Pop(1);
    if (wasSuspect && !written) {
        // The refused row is found; what follows it is unknown again.
        FSuspect = 0;
        FHint = -1;
    }
    if (written)
        RowsWritten(1);
    else
        RowRefused();
    FTable.FinishRow(written, message, sqlState, refused);
}

int TBatchCopy::BatchLimit() const
{
    if (FRowByRow)
        return 1;
    return FBatchCap > 0 ? std::min(FBatchRows, FBatchCap) : FBatchRows;
}

void TBatchCopy::RowsWritten(int count)
{
    FCleanRows += count;
    if (FRowByRow && FCleanRows >= kCleanStretch) {
        FRowByRow = false;
        FBatchCap = 2 * kCleanStretch;
    }
}

void TBatchCopy::RowRefused()
{
    // The rows since the last refused one tell how far the next refused row probably is: a batch
    // much longer than that would fail again and be written once more up to its refused row. Where
    // at least every other row is refused, every batch would fail: the rows go by their own
    // statements, as they would after the search anyway, without the failed batches before.
    const int clean = std::exchange(FCleanRows, 0);
    if (FRowByRow || clean <= 1) {
        if (!FRowByRow && FBulk)
            FBulk->NoBatchNext();
        FRowByRow = true;
        return;
    }
    FBatchCap = 2 * clean < FBatchRows ? 2 * clean : 0;
}
