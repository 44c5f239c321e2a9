#include "transfer/compare/table_compare.h"

#include "config/product_tables.h"
#include "db/connection.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "db/driver.h"
#include "db/query.h"
#include "transfer/compare/ordered_side.h"
#include "transfer/compare/table_key.h"
#include "transfer/table_list.h"
#include "transfer/table_order.h"
#include "transfer/table_precheck.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

const QString kdcRefused = QStringLiteral("abgelehnt");
const QString kdcByRule = QStringLiteral("durch Regel geändert");
const QString kdcDiffering = QStringLiteral("abweichend");
const QString kdcMissing = QStringLiteral("fehlt im Ziel");
const QString kdcExtra = QStringLiteral("zusätzlich im Ziel");
const QString kdcUnchecked = QStringLiteral("nicht geprüft");

namespace {

/// The columns of a table as both sides are read: the key's columns first, then the compared ones.
struct TPlan {
    std::vector<TCompareColumn> Columns;
    std::vector<int> SourceIndex;
    std::vector<int> TargetIndex;
    int KeyCount = 0;
    QStringList LeftOut; // source columns without a target column
};

// What a column of a row takes in a bucket file about: its length and a number's text.
constexpr qint64 kBucketBytesPerColumn = 16;

// A row in a bucket file: the key's length and bytes, the row's position in its side, the values'
// length and bytes. Key and values are runs of parts, each its length (-1 for NULL) and bytes, so two
// rows with equal values have equal bytes and most rows are compared without being taken apart.
struct TRecordView {
    std::string_view Key;
    qint64 Position = 0;
    std::string_view Values;
};

void AppendPart(QByteArray& out, const QByteArray& value)
{
    const qint32 length = value.isNull() ? -1 : static_cast<qint32>(value.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(value);
}

// A field of a COPY text line as it stands ("\N" included), never NULL.
void AppendField(QByteArray& out, QByteArrayView field)
{
    const qint32 length = static_cast<qint32>(field.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(field);
}

template <typename T> void AppendRaw(QByteArray& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> T ReadRaw(const char*& at)
{
    T value;
    memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

/// A row's key and values, for finding a row of the other side equal in both.
struct TWholeRow {
    std::string_view Key;
    std::string_view Values;
    bool operator==(const TWholeRow&) const = default;
};

struct TWholeRowHash {
    size_t operator()(const TWholeRow& row) const
    {
        const std::hash<std::string_view> hash;
        return hash(row.Key) ^ (hash(row.Values) * 0x9E3779B97F4A7C15ull);
    }
};

/// The parts of a key or of a row's values.
QList<QByteArray> SplitParts(std::string_view bytes)
{
    QList<QByteArray> parts;
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    while (at + sizeof(qint32) <= end) {
        const qint32 length = ReadRaw<qint32>(at);
        if (length < 0) {
            parts << QByteArray();
        } else {
            parts << QByteArray(at, length);
            at += length;
        }
    }
    return parts;
}

/// The rows of a bucket file, read whole: its size is bounded by the number of buckets.
class TBucketFile {
public:
    explicit TBucketFile(const QString& fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EDatabaseError(fileName + QStringLiteral(": ") + file.errorString());
        FData = file.readAll();
        const char* at = FData.constData();
        const char* end = at + FData.size();
        while (at < end) {
            TRecordView row;
            const quint32 keyLength = ReadRaw<quint32>(at);
            row.Key = std::string_view(at, keyLength);
            at += keyLength;
            row.Position = ReadRaw<qint64>(at);
            const quint32 valuesLength = ReadRaw<quint32>(at);
            row.Values = std::string_view(at, valuesLength);
            at += valuesLength;
            Rows.push_back(row);
        }
    }

    std::vector<TRecordView> Rows;

private:
    QByteArray FData;
};

int FieldIndex(TQuery& query, const QString& name)
{
    for (int i = 0; i < query.FieldCount(); ++i) {
        if (query.Fields(i).FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qint64 CountRows(TConnection& connection, const QString& table)
{
    TQuery query(connection);
    query.SetSQL(QStringLiteral("select count(*) from %1").arg(table));
    query.Open();
    const qint64 rows = query.Fields(0).AsLargeInt();
    query.Close();
    return rows;
}

/// Which columns make a row's key, and how that is said in the report.
QStringList KeyColumns(TConnection& source, TConnection& target, const TTableSettings& settings,
                       const TCompareSetup& setup, TQuery& src, TQuery& dst, QString& matchedBy)
{
    const auto onBothSides = [&](const QStringList& columns) {
        if (columns.isEmpty())
            return false;
        for (const QString& column : columns) {
            if (FieldIndex(src, column) < 0 || FieldIndex(dst, column) < 0)
                return false;
        }
        return true;
    };
    if (settings.KeyColumns != QStringLiteral("#")) {
        QStringList columns;
        for (const QString& column : settings.KeyColumns.split(u','))
            columns << column.trimmed();
        if (onBothSides(columns)) {
            matchedBy = QStringLiteral("Schlüssel der Tabellenliste: ") + columns.join(QStringLiteral(", "));
            return columns;
        }
    }
    for (auto [connection, system] : {std::pair{&target, setup.Target}, std::pair{&source, setup.Source}}) {
        QStringList columns;
        try {
            columns = PrimaryKeyColumns(*connection, *system,
                                        connection == &target ? settings.TargetName : settings.SourceName);
        } catch (const EDatabaseError&) {
            // Without the catalog the rows are matched as a whole.
        }
        if (onBothSides(columns)) {
            matchedBy = QStringLiteral("Primärschlüssel: ") + columns.join(QStringLiteral(", "));
            return columns;
        }
    }
    matchedBy = QStringLiteral("ganze Zeile (kein Schlüssel)");
    return {};
}

TPlan MakePlan(TQuery& src, TQuery& dst, const QStringList& keyColumns, const TTableSettings& settings)
{
    TPlan plan;
    const auto add = [&](int s, int d) {
        const TFieldDef& source = src.Fields(s).Def();
        const TFieldDef& target = dst.Fields(d).Def();
        plan.Columns.push_back({source.Name, CompareKindOf(source, target), source, target});
        plan.SourceIndex.push_back(s);
        plan.TargetIndex.push_back(d);
    };
    for (const QString& column : keyColumns)
        add(FieldIndex(src, column), FieldIndex(dst, column));
    plan.KeyCount = static_cast<int>(keyColumns.size());
    for (int s = 0; s < src.FieldCount(); ++s) {
        const TField& field = src.Fields(s);
        const int d = FieldIndex(dst, field.FieldName());
        if (field.FieldKind() != fkData || IsOnColumnList(settings.SkipList, field.FieldName()) ||
            keyColumns.contains(field.FieldName(), Qt::CaseInsensitive))
            continue;
        if (d < 0) {
            plan.LeftOut << field.FieldName();
            continue;
        }
        add(s, d);
    }
    // Without a key the whole row is the key.
    if (plan.KeyCount == 0)
        plan.KeyCount = static_cast<int>(plan.Columns.size());
    return plan;
}

/// The fields of a COPY text line, without its line end.
void SplitLine(QByteArrayView line, std::vector<QByteArrayView>& fields)
{
    if (line.endsWith('\n'))
        line.chop(1);
    fields.clear();
    qsizetype start = 0;
    for (qsizetype tab; (tab = line.indexOf('\t', start)) >= 0; start = tab + 1)
        fields.push_back(line.sliced(start, tab - start));
    fields.push_back(line.sliced(start));
}

/// The key and value parts of a COPY text line: each column's field as it stands.
void LineParts(QByteArrayView line, std::vector<QByteArrayView>& fields, const TPlan& plan,
               const std::vector<int>& index, QByteArray& key, QByteArray& values)
{
    SplitLine(line, fields);
    key.resize(0);
    values.resize(0);
    for (size_t c = 0; c < plan.Columns.size(); ++c) {
        const size_t column = static_cast<size_t>(index[c]);
        if (column >= fields.size())
            throw EDatabaseError(QStringLiteral("COPY-Zeile mit zu wenigen Feldern"));
        AppendField(static_cast<int>(c) < plan.KeyCount ? key : values, fields[column]);
    }
}

/// Asks the caller's cancel question about every tenth of a second, so that a cancel is seen at once
/// without making every row pay for it.
class TCancelCheck {
public:
    explicit TCancelCheck(const std::function<bool()>& cancelled) : FCancelled(cancelled) { FClock.start(); }

    /// True once the user cancelled; cheap between the questions.
    bool Due()
    {
        if (FSeen)
            return true;
        if (!FCancelled || (++FCalls & 0xFF) != 0 || FClock.elapsed() < 100)
            return false;
        return Now();
    }
    bool Now()
    {
        if (!FSeen && FCancelled) {
            FClock.restart();
            FSeen = FCancelled();
        }
        return FSeen;
    }
    bool Seen() const { return FSeen; }

private:
    const std::function<bool()>& FCancelled;
    QElapsedTimer FClock;
    unsigned FCalls = 0;
    bool FSeen = false;
};

/// Reads one side and spreads its rows over the bucket files.
class TSideReader {
public:
    /// With `lines`, the side is read as its COPY text lines and each part is kept as its field of the
    /// line: equal fields are equal values, and only rows that differ are made canonical later.
    /// `stop` ends reading early when set; `check` (on the caller's thread only) sets it on a cancel.
    TSideReader(TQuery& query, const TPlan& plan, const std::vector<int>& index, const QString& folder,
                const QString& side, int buckets, TCopyTextSource* lines, std::atomic<bool>& stop,
                TCancelCheck* check = nullptr)
        : FQuery(query), FPlan(plan), FIndex(index), FBuffers(static_cast<size_t>(buckets)), FLines(lines),
          FStop(stop), FCheck(check)
    {
        // Each file is open only while a buffer is written, so that any number of buckets fits the
        // process's limit of open files.
        for (int b = 0; b < buckets; ++b) {
            QFile file(QStringLiteral("%1/%2-%3").arg(folder, side).arg(b));
            if (!file.open(QIODevice::WriteOnly))
                throw EDatabaseError(file.fileName() + QStringLiteral(": ") + file.errorString());
            FFiles.push_back(file.fileName());
        }
    }

    void Run()
    {
        try {
            QByteArray key;
            QByteArray values;
            qint64 position = 0;
            QByteArray line;
            std::vector<QByteArrayView> fields;
            while (FLines ? FLines->Next(line) : !FQuery.Eof()) {
                if (FCheck && FCheck->Due())
                    FStop = true;
                if (FStop)
                    break;
                key.resize(0);
                values.resize(0);
                ++position;
                if (FLines) {
                    LineParts(line, fields, FPlan, FIndex, key, values);
                } else {
                    for (size_t c = 0; c < FPlan.Columns.size(); ++c)
                        AppendCanonicalPart(static_cast<int>(c) < FPlan.KeyCount ? key : values,
                                            FQuery.Fields(FIndex[c]).AsVariant(), FPlan.Columns[c].Kind);
                    FQuery.Next();
                }
                const size_t bucket = qHash(key) % FBuffers.size();
                QByteArray& out = FBuffers[bucket];
                AppendRaw<quint32>(out, static_cast<quint32>(key.size()));
                out.append(key);
                AppendRaw<qint64>(out, position);
                AppendRaw<quint32>(out, static_cast<quint32>(values.size()));
                out.append(values);
                if (out.size() > kFlushBytes)
                    Flush(bucket);
            }
            Rows = position;
            for (size_t b = 0; b < FBuffers.size(); ++b)
                Flush(b);
        } catch (const EDatabaseError& e) {
            Error = e.Message();
        } catch (const std::exception& e) {
            Error = QString::fromUtf8(e.what());
        }
        FQuery.Close();
    }

    qint64 Rows = 0;
    QString Error;

private:
    static constexpr qsizetype kFlushBytes = 64 << 10;

    void Flush(size_t bucket)
    {
        QByteArray& out = FBuffers[bucket];
        if (out.isEmpty())
            return;
        QFile file(FFiles[bucket]);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(out) != out.size() ||
            !file.flush())
            throw EDatabaseError(file.fileName() + QStringLiteral(": ") + file.errorString());
        out.resize(0);
    }

    TQuery& FQuery;
    const TPlan& FPlan;
    const std::vector<int>& FIndex;
    std::vector<QString> FFiles;
    std::vector<QByteArray> FBuffers;
    TCopyTextSource* FLines;
    std::atomic<bool>& FStop;
    TCancelCheck* FCheck;
};

QString DisplayValue(const QByteArray& canonical, TCompareKind kind)
{
    if (canonical.isNull())
        return QStringLiteral("NULL");
    if (IsTextKind(kind) || canonical.startsWith('?')) {
        QString text = QString::fromUtf8(IsTextKind(kind) ? canonical : canonical.sliced(1));
        text.replace(u'\'', QStringLiteral("''"));
        return u'\'' + text + u'\'';
    }
    return QString::fromUtf8(canonical);
}

class TBucketCompare {
public:
    /// `sourceLines` and `targetLines`: the sides' COPY text sources where they were read as lines.
    TBucketCompare(const TPlan& plan, const TTableSettings& settings, const TCompareSetup& setup,
                   const TDifferenceSink& sink, TTableComparison& result,
                   TCopyTextSource* sourceLines = nullptr, TCopyTextSource* targetLines = nullptr)
        : FPlan(plan), FSetup(setup), FSink(sink), FResult(result), FSourceLines(sourceLines),
          FTargetLines(targetLines)
    {
        FContext.AccessSource = setup.Source->Type == dbpAccess;
        FContext.Product = &ProductTable(settings.TableName);
        FContext.BlobMode = settings.BlobMode;
        FContext.RichEdit = setup.RichEdit;
        FContext.MinDate = setup.MinDate;
        FContext.MaxDate = setup.MaxDate;
        FContext.TargetKeepsNegativeZero = setup.Target->KeepsNegativeZero;
    }

    // Rows of a key that is not unique are a multiset: a source row takes a target row of the same
    // key and values first, whatever order either side gave them in; only the rows left over are
    // paired by key and their differences reported.
    void Run(const QString& sourceFile, const QString& targetFile)
    {
        const TBucketFile targets(targetFile);
        const TBucketFile sources(sourceFile);
        std::unordered_multimap<TWholeRow, size_t, TWholeRowHash> same;
        same.reserve(targets.Rows.size());
        for (size_t t = 0; t < targets.Rows.size(); ++t)
            same.emplace(TWholeRow{targets.Rows[t].Key, targets.Rows[t].Values}, t);
        std::vector<bool> matched(targets.Rows.size(), false);
        std::vector<size_t> leftOver;
        for (size_t s = 0; s < sources.Rows.size(); ++s) {
            const TRecordView& source = sources.Rows[s];
            const auto it = same.find(TWholeRow{source.Key, source.Values});
            if (it == same.end()) {
                leftOver.push_back(s);
                continue;
            }
            matched[it->second] = true;
            Pair(source, targets.Rows[it->second]);
            same.erase(it);
        }
        std::unordered_multimap<std::string_view, size_t> byKey;
        for (size_t t = 0; t < targets.Rows.size(); ++t) {
            if (!matched[t])
                byKey.emplace(targets.Rows[t].Key, t);
        }
        for (size_t s : leftOver) {
            const TRecordView& source = sources.Rows[s];
            const auto it = byKey.find(source.Key);
            if (it == byKey.end()) {
                Alone(source, true);
                continue;
            }
            matched[it->second] = true;
            Pair(source, targets.Rows[it->second]);
            byKey.erase(it);
        }
        for (size_t t = 0; t < targets.Rows.size(); ++t) {
            if (!matched[t])
                Alone(targets.Rows[t], false);
        }
    }

    /// A source row and the target row of the same key.
    void Pair(const TRecordView& source, const TRecordView& target)
    {
        if (source.Values == target.Values)
            ++FResult.Identical;
        else if (!FSourceLines)
            CompareRow(source, target);
        else
            CompareCanonical(source, target);
    }

    /// A row whose key the other side does not have.
    void Alone(const TRecordView& record, bool inSource)
    {
        RowOnOneSide(Canonical(record, inSource), inSource);
    }

private:
    // A record of fields of COPY text lines made canonical, as a side read by its cursor records it.
    struct TCanonicalRecord {
        std::string Key;
        std::string Values;
        qint64 Position = 0;
        TRecordView View() const { return {Key, Position, Values}; }
    };

    TCanonicalRecord Canonical(const TRecordView& record, bool source) const
    {
        TCanonicalRecord canonical;
        canonical.Position = record.Position;
        TCopyTextSource* lines = source ? FSourceLines : FTargetLines;
        if (!lines) {
            canonical.Key = record.Key;
            canonical.Values = record.Values;
            return canonical;
        }
        const std::vector<int>& index = source ? FPlan.SourceIndex : FPlan.TargetIndex;
        const auto convert = [&](std::string_view parts, int first, std::string& out) {
            QByteArray converted;
            const QList<QByteArray> fields = SplitParts(parts);
            for (qsizetype i = 0; i < fields.size(); ++i) {
                const size_t column = static_cast<size_t>(first + i);
                AppendPart(converted, CanonicalValue(lines->Value(fields[i], index[column]),
                                                     FPlan.Columns[column].Kind));
            }
            out.assign(converted.constData(), static_cast<size_t>(converted.size()));
        };
        convert(record.Key, 0, canonical.Key);
        convert(record.Values, FPlan.KeyCount, canonical.Values);
        return canonical;
    }

    void RowOnOneSide(const TCanonicalRecord& record, bool inSource)
    {
        RowOnOneSide(record.View(), inSource);
    }

    void CompareCanonical(const TRecordView& sourceRecord, const TRecordView& targetRecord)
    {
        const TCanonicalRecord source = Canonical(sourceRecord, true);
        const TCanonicalRecord target = Canonical(targetRecord, false);
        if (source.Values == target.Values)
            ++FResult.Identical;
        else
            CompareRow(source.View(), target.View());
    }

    QString KeyText(std::string_view key) const
    {
        const QList<QByteArray> parts = SplitParts(key);
        QStringList items;
        for (qsizetype i = 0; i < parts.size() && i < FPlan.KeyCount; ++i)
            items << FPlan.Columns[i].Name + u'=' + DisplayValue(parts[i], FPlan.Columns[i].Kind);
        return items.join(QStringLiteral(", "));
    }

    void RowOnOneSide(const TRecordView& record, bool inSource)
    {
        TCompareDifference difference{FResult.Table, KeyText(record.Key), {}, {}, {}, {}, {}};
        if (!inSource) {
            ++FResult.Extra;
            difference.Class = kdcExtra;
        } else if (FSetup.RefusedRows.contains(record.Position)) {
            ++FResult.Refused;
            difference.Class = kdcRefused;
            difference.Rule = QStringLiteral("beim Kopieren abgelehnt (Transfer_Errors.log)");
        } else {
            ++FResult.Missing;
            difference.Class = kdcMissing;
        }
        FSink(difference);
    }

    void CompareRow(const TRecordView& source, const TRecordView& target)
    {
        const QList<QByteArray> sourceValues = SplitParts(source.Values);
        const QList<QByteArray> targetValues = SplitParts(target.Values);
        bool differing = false;
        bool byRule = false;
        for (qsizetype v = 0; v < sourceValues.size() && v < targetValues.size(); ++v) {
            const QByteArray& a = sourceValues[v];
            const QByteArray& b = targetValues[v];
            if (a.isNull() == b.isNull() && a == b)
                continue;
            const TCompareColumn& column = FPlan.Columns[FPlan.KeyCount + v];
            const QString rule = RuleFor(FContext, column, a, b);
            (rule.isEmpty() ? differing : byRule) = true;
            FSink({FResult.Table, KeyText(source.Key), column.Name, rule.isEmpty() ? kdcDiffering : kdcByRule,
                   rule, DisplayValue(a, column.Kind), DisplayValue(b, column.Kind)});
        }
        if (differing)
            ++FResult.Differing;
        else if (byRule)
            ++FResult.ChangedByRule;
        else
            ++FResult.Identical;
    }

    const TPlan& FPlan;
    const TCompareSetup& FSetup;
    const TDifferenceSink& FSink;
    TTableComparison& FResult;
    TRuleContext FContext;
    TCopyTextSource* FSourceLines;
    TCopyTextSource* FTargetLines;
};

// Types whose COPY text is the same for the same value on any server, so that equal keys have equal
// fields: whole numbers, truth values, texts, dates and date-times without a time zone.
bool TextKeyType(const QString& type)
{
    static const QStringList oids{"16", "20", "21", "23", "25", "1042", "1043", "1082", "1114"};
    return oids.contains(type.section(u':', 0, 0));
}

// Both sides as COPY text lines, where both systems give them and every compared column has the same
// built-in type on both sides; nullptr for both otherwise.
std::pair<std::unique_ptr<TCopyTextSource>, std::unique_ptr<TCopyTextSource>>
OpenLines(TConnection& source, TConnection& target, TQuery& src, TQuery& dst, const TPlan& plan,
          const QString& targetSQL)
{
    if (qEnvironmentVariable("VNH_COPY_TEXT") == QLatin1String("0"))
        return {};
    try {
        std::unique_ptr<TCopyTextSource> sourceLines = source.OpenCopyTextSource(src.SQL());
        if (!sourceLines)
            return {};
        std::unique_ptr<TCopyTextSource> targetLines = target.OpenCopyTextSource(targetSQL);
        if (!targetLines)
            return {};
        const QStringList& sourceTypes = sourceLines->ColumnTypes();
        const QStringList& targetTypes = targetLines->ColumnTypes();
        if (sourceTypes.size() != src.FieldCount() || targetTypes.size() != dst.FieldCount())
            return {};
        for (size_t c = 0; c < plan.Columns.size(); ++c) {
            const QString& type = sourceTypes[plan.SourceIndex[c]];
            if (type.isEmpty() || type != targetTypes[plan.TargetIndex[c]] ||
                (static_cast<int>(c) < plan.KeyCount && !TextKeyType(type)))
                return {};
        }
        return {std::move(sourceLines), std::move(targetLines)};
    } catch (const EDatabaseError&) {
        return {}; // read by the cursors, which meet the same trouble and report it
    }
}

// A side's rows as COPY text lines, where its system gives them and knows every column's type;
// nullptr otherwise.
std::unique_ptr<TCopyTextSource> OpenOwnLines(TConnection& connection, TQuery& query)
{
    if (qEnvironmentVariable("VNH_COPY_TEXT") == QLatin1String("0"))
        return nullptr;
    try {
        std::unique_ptr<TCopyTextSource> lines = connection.OpenCopyTextSource(query.SQL());
        if (lines && lines->ColumnTypes().size() == query.FieldCount())
            return lines;
    } catch (const EDatabaseError&) {
        // read by the cursor, which meets the same trouble and reports it
    }
    return nullptr;
}

// Whole-number keys on both sides, the same columns as the source's order: both sides can be read
// in key order and matched as they come, without bucket files.
bool MergeableKey(const TPlan& plan, const QStringList& keyColumns, const QStringList& sourceOrder,
                  const QString& matchedBy, TQuery& src, TQuery& dst)
{
    if (plan.KeyCount == 0 || !matchedBy.startsWith(QStringLiteral("Primärschlüssel")) ||
        keyColumns.size() != sourceOrder.size())
        return false;
    for (qsizetype k = 0; k < keyColumns.size(); ++k) {
        const size_t column = static_cast<size_t>(k);
        if (keyColumns[k].compare(sourceOrder[k], Qt::CaseInsensitive) != 0 ||
            !IsIntegerType(src.Fields(plan.SourceIndex[column]).DataType()) ||
            !IsIntegerType(dst.Fields(plan.TargetIndex[column]).DataType()))
            return false;
    }
    return true;
}

/// A side read as COPY text lines. Against a side of the same types each part is its field as it
/// stands; against another system (`canonical`) it is the canonical form of its value, written from
/// the field where the field tells it, else from the value the field stands for.
TOrderedSide::TProducer LineProducer(TCopyTextSource& lines, const TPlan& plan, const std::vector<int>& index,
                                     bool counted, bool canonical)
{
    std::vector<TCopyFieldForm> forms;
    if (canonical) {
        for (size_t c = 0; c < plan.Columns.size(); ++c)
            forms.push_back(CopyFieldForm(lines.ColumnTypes().value(index[c]), plan.Columns[c].Kind));
    }
    return [&lines, &plan, &index, counted, forms, line = QByteArray(),
            fields = std::vector<QByteArrayView>(), position = qint64(0)](TKeyedRows& rows) mutable {
        if (!lines.Next(line))
            return false;
        SplitLine(line, fields);
        TKeyedRows::TRow row;
        row.Position = counted ? ++position : 0;
        row.KeyAt = rows.Bytes.size();
        for (size_t c = 0; c < plan.Columns.size(); ++c) {
            const size_t column = static_cast<size_t>(index[c]);
            if (column >= fields.size())
                throw EDatabaseError(QStringLiteral("COPY-Zeile mit zu wenigen Feldern"));
            if (static_cast<int>(c) == plan.KeyCount)
                row.ValuesAt = rows.Bytes.size();
            const QByteArrayView field = fields[column];
            if (static_cast<int>(c) < plan.KeyCount) {
                qint64 number = 0;
                const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
                if ((!forms.empty() && forms[c] != cfInteger) || error != std::errc() ||
                    end != field.data() + field.size())
                    throw ENotWholeNumber{QString::fromUtf8(field)};
                rows.Numbers.push_back(number);
            }
            if (forms.empty())
                AppendField(rows.Bytes, field);
            else if (!AppendCopyFieldPart(rows.Bytes, field, forms[c], plan.Columns[c].Kind))
                AppendCanonicalPart(rows.Bytes, lines.Value(field, index[c]), plan.Columns[c].Kind);
        }
        if (plan.KeyCount == static_cast<int>(plan.Columns.size()))
            row.ValuesAt = rows.Bytes.size();
        row.End = rows.Bytes.size();
        rows.Rows.push_back(row);
        return true;
    };
}

/// A side read by its cursor, each part the canonical form of its value.
TOrderedSide::TProducer CursorProducer(TQuery& query, const TPlan& plan, const std::vector<int>& index,
                                       bool counted)
{
    return [&query, &plan, &index, counted, position = qint64(0)](TKeyedRows& rows) mutable {
        if (query.Eof())
            return false;
        TKeyedRows::TRow row;
        row.Position = counted ? ++position : 0;
        row.KeyAt = rows.Bytes.size();
        for (size_t c = 0; c < plan.Columns.size(); ++c) {
            if (static_cast<int>(c) == plan.KeyCount)
                row.ValuesAt = rows.Bytes.size();
            const QVariant value = query.Fields(index[c]).AsVariant();
            if (static_cast<int>(c) < plan.KeyCount) {
                const int type = value.typeId();
                if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::UInt)
                    throw ENotWholeNumber{value.isValid() ? value.toString() : QStringLiteral("NULL")};
                rows.Numbers.push_back(value.toLongLong());
            }
            AppendCanonicalPart(rows.Bytes, value, plan.Columns[c].Kind);
        }
        if (plan.KeyCount == static_cast<int>(plan.Columns.size()))
            row.ValuesAt = rows.Bytes.size();
        row.End = rows.Bytes.size();
        rows.Rows.push_back(row);
        query.Next();
        return true;
    };
}

/// Differences held back until a merge is known to have gone through: a merge that stops for a key
/// out of order has reported nothing, so that the table can be compared again by buckets.
class TDifferenceSpool {
public:
    explicit TDifferenceSpool(const QString& fileName) : FFile(fileName) {}

    void Add(const TCompareDifference& d)
    {
        if (!FFile.isOpen()) {
            if (!FFile.open(QIODevice::WriteOnly))
                throw EDatabaseError(FFile.fileName() + QStringLiteral(": ") + FFile.errorString());
            FStream.setDevice(&FFile);
        }
        FStream << d.Table << d.Key << d.Column << d.Class << d.Rule << d.SourceValue << d.TargetValue;
        if (FStream.status() != QDataStream::Ok)
            throw EDatabaseError(FFile.fileName() + QStringLiteral(": ") + FFile.errorString());
    }

    void Replay(const TDifferenceSink& sink)
    {
        if (!FFile.isOpen())
            return;
        FStream.setDevice(nullptr);
        FFile.close();
        if (!FFile.open(QIODevice::ReadOnly))
            throw EDatabaseError(FFile.fileName() + QStringLiteral(": ") + FFile.errorString());
        QDataStream in(&FFile);
        while (!in.atEnd()) {
            TCompareDifference d;
            in >> d.Table >> d.Key >> d.Column >> d.Class >> d.Rule >> d.SourceValue >> d.TargetValue;
            if (in.status() != QDataStream::Ok)
                throw EDatabaseError(FFile.fileName() + QStringLiteral(": ") + FFile.errorString());
            sink(d);
        }
        FFile.close();
    }

private:
    QFile FFile;
    QDataStream FStream;
};

/// Both sides read in key order on threads of their own and matched row by row. Returns why the
/// rows could not be merged ("" when they were); raises with a side's database error.
QString MergeSides(TOrderedSide& sourceSide, TOrderedSide& targetSide, const TPlan& plan,
                   TBucketCompare& compare, TTableComparison& result, TCancelCheck& cancel)
{
    sourceSide.Start();
    targetSide.Start();
    const int keyCount = plan.KeyCount;
    TKeyedRow source;
    TKeyedRow target;
    bool sourceHas = sourceSide.Next(source);
    bool targetHas = targetSide.Next(target);
    const auto view = [](const TKeyedRow& row) { return TRecordView{row.Key, row.Position, row.Values}; };
    while (sourceHas || targetHas) {
        int order = 0;
        if (!sourceHas)
            order = 1;
        else if (!targetHas)
            order = -1;
        else {
            for (int k = 0; k < keyCount && order == 0; ++k) {
                if (source.Numbers[k] != target.Numbers[k])
                    order = source.Numbers[k] < target.Numbers[k] ? -1 : 1;
            }
        }
        if (order == 0)
            compare.Pair(view(source), view(target));
        else if (order < 0)
            compare.Alone(view(source), true);
        else
            compare.Alone(view(target), false);
        if (order <= 0) {
            ++result.SourceRows;
            sourceHas = sourceSide.Next(source);
        }
        if (order >= 0) {
            ++result.TargetRows;
            targetHas = targetSide.Next(target);
        }
        if ((!sourceHas && sourceSide.Stopped()) || (!targetHas && targetSide.Stopped()))
            break;
        if (cancel.Due())
            break;
    }
    sourceSide.Stop();
    targetSide.Stop();
    for (TOrderedSide* side : {&sourceSide, &targetSide}) {
        if (!side->Error().isEmpty())
            throw EDatabaseError(side->Error());
    }
    for (TOrderedSide* side : {&sourceSide, &targetSide}) {
        if (!side->OutOfOrder().isEmpty())
            return side->OutOfOrder();
    }
    return {};
}

} // namespace

TTableComparison CompareTable(TConnection& source, TConnection& target, const TTableSettings& settings,
                              const TCompareSetup& setup, const TDifferenceSink& sink)
{
    QElapsedTimer clock;
    clock.start();
    TTableComparison result;
    result.Table = settings.TableName;
    TQuery src(source);
    TQuery dst(target);
    int buckets = 1;
    TPlan plan;
    QStringList sourceOrder;
    QStringList keyColumns;
    QStringList targetColumns; // as the target spells them, for the key in its statements
    try {
        const qint64 most =
            std::max(CountRows(source, settings.SourceTable), CountRows(target, settings.TargetTable));
        // In the order the copy read the source, so that the places of refused rows match.
        sourceOrder = OrderKeyColumns(source, *setup.Source, settings.SourceName);
        src.SetKeyedRead({settings.SourceSelect, QString(), sourceOrder,
                          KeyInStatements(sourceOrder, setup.Source->Type)});
        src.Open();
        dst.SetSQL(SourceSelectSQL(settings.TargetTable));
        dst.Open();
        for (int i = 0; i < dst.FieldCount(); ++i)
            targetColumns << dst.Fields(i).FieldName();
        // A bucket holds its rows whole, so wide rows make for more buckets: a row in a bucket file
        // takes about kBucketBytesPerColumn a column beside its key and position.
        const qint64 rowBytes = 32 + kBucketBytesPerColumn * std::max(src.FieldCount(), dst.FieldCount());
        const qint64 byRows = (most + setup.BucketRows - 1) / setup.BucketRows;
        const qint64 byBytes = (most * rowBytes + setup.BucketBytes - 1) / setup.BucketBytes;
        buckets = static_cast<int>(std::clamp<qint64>(std::max(byRows, byBytes), 1, 4096));
        keyColumns = KeyColumns(source, target, settings, setup, src, dst, result.MatchedBy);
        plan = MakePlan(src, dst, keyColumns, settings);
        result.LeftOut = plan.LeftOut;
    } catch (const EDatabaseError& e) {
        result.Reason = e.Message();
        return result;
    }

    QTemporaryDir folder;
    if (!folder.isValid()) {
        result.Reason = folder.errorString();
        return result;
    }
    TCancelCheck cancel(setup.Cancelled);
    // What was compared before the cancel stays reported; the table counts as not checked.
    const auto cancelled = [&result, &clock] {
        result.Cancelled = true;
        result.Checked = false;
        result.Reason =
            QStringLiteral("abgebrochen nach %1 Zeilen der Quelle und %2 des Ziels (identisch %3, "
                           "abweichend %4, fehlend %5, zusätzlich %6)")
                .arg(result.SourceRows)
                .arg(result.TargetRows)
                .arg(result.Identical)
                .arg(result.Differing)
                .arg(result.Missing)
                .arg(result.Extra);
        result.Seconds = clock.elapsed() / 1000.0;
        return result;
    };
    try {
        const bool merge = MergeableKey(plan, keyColumns, sourceOrder, result.MatchedBy, src, dst);
        const TDBProviderType targetSystem = setup.Target->Type;
        const QString keyOrder = OrderByClause(keyColumns, targetSystem, targetColumns);
        auto [sourceLines, targetLines] =
            OpenLines(source, target, src, dst, plan, dst.SQL() + (merge ? keyOrder : QString()));
        if (merge) {
            const bool byCursor = !sourceLines;
            std::unique_ptr<TCopyTextSource> sourceOwnLines;
            std::unique_ptr<TCopyTextSource> targetOwnLines;
            if (byCursor) {
                dst.SetKeyedRead({SourceSelectSQL(settings.TargetTable), QString(), keyColumns,
                                  KeyInStatements(keyColumns, targetSystem, targetColumns)});
                dst.Open();
                // A side that gives COPY text lines is read so also against a side of another system.
                sourceOwnLines = OpenOwnLines(source, src);
                targetOwnLines = OpenOwnLines(target, dst);
            }
            const TTableComparison before = result;
            TDifferenceSpool spool(folder.filePath(QStringLiteral("differences")));
            const TDifferenceSink toSpool = [&spool](const TCompareDifference& d) { spool.Add(d); };
            TBucketCompare compare(plan, settings, setup, toSpool, result, sourceLines.get(),
                                   targetLines.get());
            const auto producer = [&](TQuery& query, std::unique_ptr<TCopyTextSource>& ownLines,
                                      TCopyTextSource* lines, const std::vector<int>& index, bool counted) {
                if (!byCursor)
                    return LineProducer(*lines, plan, index, counted, false);
                if (ownLines)
                    return LineProducer(*ownLines, plan, index, counted, true);
                return CursorProducer(query, plan, index, counted);
            };
            TOrderedSide sourceSide(plan.KeyCount,
                                    producer(src, sourceOwnLines, sourceLines.get(), plan.SourceIndex, true));
            TOrderedSide targetSide(
                plan.KeyCount, producer(dst, targetOwnLines, targetLines.get(), plan.TargetIndex, false));
            const QString outOfOrder = MergeSides(sourceSide, targetSide, plan, compare, result, cancel);
            if (cancel.Seen()) {
                spool.Replay(sink);
                return cancelled();
            }
            if (outOfOrder.isEmpty()) {
                spool.Replay(sink);
                result.Checked = true;
                result.Seconds = clock.elapsed() / 1000.0;
                return result;
            }
            // Compared again by buckets, which match any keys; nothing of the merge was reported.
            result = before;
            result.MatchedBy += QStringLiteral(" (nicht in Schlüsselfolge: %1)").arg(outOfOrder);
            src.Close();
            src.Open();
            dst.Close();
            dst.SetSQL(SourceSelectSQL(settings.TargetTable));
            dst.Open();
            if (!byCursor)
                std::tie(sourceLines, targetLines) = OpenLines(source, target, src, dst, plan, dst.SQL());
        }
        std::atomic<bool> stop = false;
        std::atomic<bool> targetRead = false;
        TSideReader sourceReader(src, plan, plan.SourceIndex, folder.path(), QStringLiteral("source"),
                                 buckets, sourceLines.get(), stop, &cancel);
        TSideReader targetReader(dst, plan, plan.TargetIndex, folder.path(), QStringLiteral("target"),
                                 buckets, targetLines.get(), stop);
        std::thread targetThread([&targetReader, &targetRead] {
            targetReader.Run();
            targetRead = true;
        });
        sourceReader.Run();
        // The target may take longer; the user is still heard meanwhile.
        while (!targetRead) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (cancel.Now())
                stop = true;
        }
        targetThread.join();
        if (cancel.Seen()) {
            result.SourceRows = 0;
            result.TargetRows = 0;
            return cancelled();
        }
        if (!sourceReader.Error.isEmpty() || !targetReader.Error.isEmpty()) {
            result.Reason = !sourceReader.Error.isEmpty() ? sourceReader.Error : targetReader.Error;
            return result;
        }
        result.SourceRows = sourceReader.Rows;
        result.TargetRows = targetReader.Rows;
        TBucketCompare compare(plan, settings, setup, sink, result, sourceLines.get(), targetLines.get());
        for (int b = 0; b < buckets; ++b) {
            if (cancel.Now())
                return cancelled();
            compare.Run(folder.filePath(QStringLiteral("source-%1").arg(b)),
                        folder.filePath(QStringLiteral("target-%1").arg(b)));
        }
    } catch (const EDatabaseError& e) {
        result = TTableComparison();
        result.Table = settings.TableName;
        result.Reason = e.Message();
        return result;
    }
    result.Checked = true;
    result.Seconds = clock.elapsed() / 1000.0;
    return result;
}
