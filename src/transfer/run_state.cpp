/*
 * Keeps a run's progress on disk for a resume. The state file holds two equal fixed-size slots,
 * each with an MD5-checked JSON record. The events file is append-only, with one JSON line per log
 * event. Save appends the new events, then builds a record from the identities and every table's
 * state, and WriteRecord puts it into the slot the previous record is not in. Load takes the valid
 * slot with the higher sequence number and reads events up to the first damaged line, setting the
 * sequence, slot size and event flag so the next Save continues both files. Finish deletes both
 * files.
 */
#include "transfer/run_state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

// A stored record of any other format is not loaded.
constexpr int kFormat = 1;
// Slots grow in multiples of this many bytes.
constexpr qsizetype kSlotStep = 4096;

[[noreturn]] void Fail(const QString& path, const QString& reason)
{
    throw std::runtime_error(
        QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2").arg(path, reason).toStdString());
}

// The whole file, then a rename over the old one: a reader finds the old state or the new, never a mix.
void ReplaceFile(const QString& path, const QByteArray& bytes)
{
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    // Truncate overwrites a temporary file left behind by an earlier crash.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail(temporary, file.errorString());
    file.close();
    std::error_code error;
    // std::filesystem::rename replaces an existing target, which QFile::rename refuses to do.
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(path).toStdString(),
                            error);
    if (error)
        Fail(path, QString::fromStdString(error.message()));
}

// A state record: the JSON object with the MD5 of its text put first, so that a record cut short or
// mixed with an older one is known as such.
QByteArray RecordOf(const QJsonObject& root)
{
    const QByteArray body = QJsonDocument(root).toJson(QJsonDocument::Compact);
    const QByteArray check = QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex();
    // The compact body starts with '{'; mid(1) drops that brace so the check becomes the first
    // member. For example, {"a":1} becomes {"check":"<32 hex digits>","a":1}.
    return "{\"check\":\"" + check + "\"," + body.mid(1);
}

std::optional<QJsonObject> RecordFrom(const QByteArray& slot)
{
    const QByteArray record = slot.trimmed();
    static const QByteArray lead = "{\"check\":\"";
    // 34 covers the 32 hex digits of the MD5 plus the closing quote and the comma that follow
    // them.
    if (!record.startsWith(lead) || record.size() < lead.size() + 34)
        return std::nullopt;
    const QByteArray check = record.mid(lead.size(), 32);
    // Puts back the brace RecordOf dropped. trimmed() has already removed the slot's padding
    // spaces, so the bytes are exactly those that were hashed.
    const QByteArray body = '{' + record.mid(lead.size() + 34);
    if (QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex() != check)
        return std::nullopt;
    return QJsonDocument::fromJson(body).object();
}

QJsonObject EventToJson(const TLogEvent& event)
{
    return {{QStringLiteral("kind"), static_cast<int>(event.Kind)},
            {QStringLiteral("table"), event.Table},
            {QStringLiteral("text"), event.Text},
            {QStringLiteral("sqlState"), event.SqlState}};
}

std::optional<TLogEvent> EventFromJson(const QJsonObject& object)
{
    // A missing kind reads as -1. Any kind outside RowFailed..SequenceFailed makes the line count
    // as damaged.
    const int kind = object.value(QStringLiteral("kind")).toInt(-1);
    if (kind < static_cast<int>(TLogEventKind::RowFailed) ||
        kind > static_cast<int>(TLogEventKind::SequenceFailed))
        return std::nullopt;
    return TLogEvent{static_cast<TLogEventKind>(kind), object.value(QStringLiteral("table")).toString(),
                     object.value(QStringLiteral("text")).toString(),
                     object.value(QStringLiteral("sqlState")).toString()};
}

// Key values keep their kind: whole numbers as numbers with their digits as text (beyond 2^53 a JSON
// number is not exact), texts as texts.
QJsonArray PositionToJson(const QVariantList& position)
{
    QJsonArray array;
    for (const QVariant& value : position) {
        // Only qlonglong values keep the int form; every other value is stored by its toString
        // text.
        if (value.typeId() == QMetaType::LongLong)
            array.append(QJsonObject{{QStringLiteral("int"), QString::number(value.toLongLong())}});
        else
            array.append(QJsonObject{{QStringLiteral("text"), value.toString()}});
    }
    return array;
}

QVariantList PositionFromJson(const QJsonArray& array)
{
    QVariantList position;
    for (const QJsonValue& item : array) {
        const QJsonObject object = item.toObject();
        if (object.contains(QStringLiteral("int"))) {
            bool ok = false;
            const qlonglong value = object.value(QStringLiteral("int")).toString().toLongLong(&ok);
            // An unreadable item, like an item without "int" or "text" below, yields an empty list
            // instead of a partial position.
            if (!ok)
                return {};
            position.append(QVariant(value));
        } else if (object.contains(QStringLiteral("text"))) {
            position.append(QVariant(object.value(QStringLiteral("text")).toString()));
        } else {
            return {};
        }
    }
    return position;
}

} // namespace

QVariantMap IdentityToMap(const TDatabaseIdentity& identity)
{
    QVariantList keys;
    for (const TDatabaseIdentity::TKey& key : identity.Keys)
        keys.append(QVariantMap{{QStringLiteral("kind"), key.Kind}, {QStringLiteral("values"), key.Values}});
    return {{QStringLiteral("provider"), identity.Provider},
            {QStringLiteral("keys"), keys},
            {QStringLiteral("database"), identity.Database},
            {QStringLiteral("caseSensitive"), identity.DatabaseCaseSensitive}};
}

TDatabaseIdentity IdentityFromMap(const QVariantMap& map)
{
    TDatabaseIdentity identity;
    identity.Provider = map.value(QStringLiteral("provider")).toString();
    for (const QVariant& item : map.value(QStringLiteral("keys")).toList()) {
        const QVariantMap key = item.toMap();
        identity.Keys.push_back({key.value(QStringLiteral("kind")).toString(),
                                 key.value(QStringLiteral("values")).toStringList()});
    }
    identity.Database = map.value(QStringLiteral("database")).toString();
    // A record without caseSensitive reads as case-sensitive.
    identity.DatabaseCaseSensitive = map.value(QStringLiteral("caseSensitive"), true).toBool();
    return identity;
}

TRunState::TRunState(const QString& folder, const QString& sourceFile, const QString& targetFile,
                     const QStringList& tableList)
    : FFolder(folder), FSourceFile(sourceFile), FTargetFile(targetFile), FTableList(tableList)
{
    // One entry per list line, in the same order, with only Line set; Load relies on this order
    // when it fills the entries by index.
    for (const QString& line : tableList) {
        TTableState table;
        table.Line = line;
        Tables.push_back(table);
    }
}

QString TRunState::StatePath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("Transfer_State.json"));
}

QString TRunState::EventsPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("Transfer_State.events"));
}

std::optional<TRunState> TRunState::Load(const QString& folder)
{
    QFile file(StatePath(folder));
    // There is no state without a state file, nor, below, without a valid slot, with another
    // format, or with a table count that differs from the list.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // The newer of the two slots that holds a whole record.
    QJsonObject root;
    qint64 newest = -1;
    // WriteRecord always writes two equal slots, so half the file is one slot. For example, an
    // 8192-byte file has slots 0..4095 and 4096..8191.
    const qsizetype slot = bytes.size() / 2;
    for (const QByteArray& part : {bytes.left(slot), bytes.mid(slot)}) {
        std::optional<QJsonObject> record = RecordFrom(part);
        // toInteger(-1) keeps a record without seq from ever being chosen.
        if (record && record->value(QStringLiteral("seq")).toInteger(-1) > newest) {
            newest = record->value(QStringLiteral("seq")).toInteger(-1);
            root = *record;
        }
    }
    if (newest < 0 || root.value(QStringLiteral("format")).toInt() != kFormat)
        return std::nullopt;
    QStringList lines;
    for (const QJsonValue& line : root.value(QStringLiteral("tableList")).toArray())
        lines << line.toString();
    TRunState state(folder, root.value(QStringLiteral("source")).toString(),
                    root.value(QStringLiteral("target")).toString(), lines);
    // The events file already exists, so the next Save appends to it instead of truncating it.
    // FFile stays unset, so that Save rewrites the whole state file.
    state.FEventsStarted = true;
    state.FSequence = newest;
    state.FSlotSize = slot;
    state.SourceIdentity =
        IdentityFromMap(root.value(QStringLiteral("sourceIdentity")).toObject().toVariantMap());
    state.TargetIdentity =
        IdentityFromMap(root.value(QStringLiteral("targetIdentity")).toObject().toVariantMap());
    const QJsonArray tables = root.value(QStringLiteral("tables")).toArray();
    if (tables.size() != lines.size())
        return std::nullopt;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const QJsonObject table = tables.at(i).toObject();
        TTableState& entry = state.Tables[static_cast<size_t>(i)];
        entry.Emptied = table.value(QStringLiteral("emptied")).toBool();
        entry.Done = table.value(QStringLiteral("done")).toBool();
        // Save writes these counts as digit strings so that 64-bit values stay exact; text that is
        // not a number reads as 0.
        entry.Committed = table.value(QStringLiteral("committed")).toString().toLongLong();
        entry.Failed = table.value(QStringLiteral("failed")).toString().toLongLong();
        entry.Position = PositionFromJson(table.value(QStringLiteral("position")).toArray());
        entry.RejectBytes = table.value(QStringLiteral("rejectBytes")).toString().toLongLong();
    }
    QFile events(EventsPath(folder));
    if (events.open(QIODevice::ReadOnly)) {
        // A line cut off by a crash is the last one; it and anything after it are dropped.
        while (!events.atEnd()) {
            const QByteArray line = events.readLine();
            // Only the last line can lack its newline, when a crash cut it off.
            if (!line.endsWith('\n'))
                break;
            std::optional<TLogEvent> event = EventFromJson(QJsonDocument::fromJson(line).object());
            if (!event)
                break;
            state.Events.push_back(*event);
        }
    }
    return state;
}

void TRunState::Save(const std::vector<TLogEvent>& newEvents)
{
    // The first Save of a new run enters here even without events, so that the events file of an
    // earlier run is truncated.
    if (!newEvents.empty() || !FEventsStarted) {
        const QString path = EventsPath(FFolder);
        // After Load or RewriteEvents no events file is open, and it is opened again.
        if (!FEventsStarted || !FEvents) {
            // A new run begins the file anew; a resumed one appends to what it kept.
            FEvents = std::make_shared<QFile>(path);
            const QIODevice::OpenMode mode = FEventsStarted ? QIODevice::Append : QIODevice::Truncate;
            if (!FEvents->open(QIODevice::WriteOnly | mode))
                Fail(path, FEvents->errorString());
            FEventsStarted = true;
        }
        QByteArray bytes;
        for (const TLogEvent& event : newEvents) {
            bytes += QJsonDocument(EventToJson(event)).toJson(QJsonDocument::Compact);
            bytes += '\n';
            // The in-memory list follows the file, so RewriteEvents can write it out whole.
            Events.push_back(event);
        }
        // The events are flushed before the record that follows them is written.
        if (FEvents->write(bytes) != bytes.size() || !FEvents->flush())
            Fail(path, FEvents->errorString());
    }
    QJsonArray tables;
    for (const TTableState& table : Tables) {
        tables.append(QJsonObject{{QStringLiteral("line"), table.Line},
                                  {QStringLiteral("emptied"), table.Emptied},
                                  {QStringLiteral("done"), table.Done},
                                  {QStringLiteral("committed"), QString::number(table.Committed)},
                                  {QStringLiteral("failed"), QString::number(table.Failed)},
                                  {QStringLiteral("position"), PositionToJson(table.Position)},
                                  {QStringLiteral("rejectBytes"), QString::number(table.RejectBytes)}});
    }
    QJsonObject root{
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("seq"), ++FSequence},
        {QStringLiteral("source"), FSourceFile},
        {QStringLiteral("target"), FTargetFile},
        {QStringLiteral("sourceIdentity"), QJsonObject::fromVariantMap(IdentityToMap(SourceIdentity))},
        {QStringLiteral("targetIdentity"), QJsonObject::fromVariantMap(IdentityToMap(TargetIdentity))},
        {QStringLiteral("tableList"), QJsonArray::fromStringList(FTableList)},
        {QStringLiteral("tables"), tables}};
    WriteRecord(RecordOf(root));
}

// The record goes into the slot the previous one is not in, with one write on the open file: a
// commit costs no new file. A record cut short by a crash fails its check, and the other slot holds
// the state before. Only a record larger than a slot makes a new file, through a rename.
void TRunState::WriteRecord(const QByteArray& record)
{
    const QString path = StatePath(FFolder);
    if (!FFile || record.size() > FSlotSize) {
        // For example, a 5000-byte record with 4096-byte slots gives (5000/4096+1)*4096 = 8192.
        // std::max keeps the slots from ever shrinking.
        FSlotSize = std::max<qsizetype>(FSlotSize, (record.size() / kSlotStep + 1) * kSlotStep);
        const QByteArray padded = record.leftJustified(FSlotSize, ' ');
        FFile.reset();
        // Both slots start with the same record, so either one is valid after a crash.
        ReplaceFile(path, padded + padded);
        FFile = std::make_shared<QFile>(path);
        if (!FFile->open(QIODevice::ReadWrite))
            Fail(path, FFile->errorString());
        return;
    }
    const QByteArray padded = record.leftJustified(FSlotSize, ' ');
    // An even sequence writes the first slot and an odd one the second. The record of the previous
    // sequence, in the other slot, stays whole while this one is written.
    if (!FFile->seek((FSequence % 2) * FSlotSize) || FFile->write(padded) != padded.size() || !FFile->flush())
        Fail(path, FFile->errorString());
}

void TRunState::RewriteEvents()
{
    // Closes the open events file before the rename replaces it; the next Save with events opens
    // it again.
    FEvents.reset();
    QByteArray bytes;
    for (const TLogEvent& event : Events) {
        bytes += QJsonDocument(EventToJson(event)).toJson(QJsonDocument::Compact);
        bytes += '\n';
    }
    ReplaceFile(EventsPath(FFolder), bytes);
}

void TRunState::Finish()
{
    // Both files are closed before they are removed.
    FFile.reset();
    FEvents.reset();
    QFile::remove(StatePath(FFolder));
    QFile::remove(EventsPath(FFolder));
}
