#include "transfer/run_state.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

constexpr int kFormat = 1;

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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail(temporary, file.errorString());
    file.close();
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(path).toStdString(),
                            error);
    if (error)
        Fail(path, QString::fromStdString(error.message()));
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
    const int kind = object.value(QStringLiteral("kind")).toInt(-1);
    if (kind < static_cast<int>(TLogEventKind::RowFailed) || kind > static_cast<int>(TLogEventKind::ResumeMismatch))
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
    identity.DatabaseCaseSensitive = map.value(QStringLiteral("caseSensitive"), true).toBool();
    return identity;
}

TRunState::TRunState(const QString& folder, const QString& sourceFile, const QString& targetFile,
                     const QStringList& tableList)
    : FFolder(folder), FSourceFile(sourceFile), FTargetFile(targetFile), FTableList(tableList)
{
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
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.value(QStringLiteral("format")).toInt() != kFormat)
        return std::nullopt;
    QStringList lines;
    for (const QJsonValue& line : root.value(QStringLiteral("tableList")).toArray())
        lines << line.toString();
    TRunState state(folder, root.value(QStringLiteral("source")).toString(),
                    root.value(QStringLiteral("target")).toString(), lines);
    state.FEventsStarted = true;
    state.SourceIdentity = IdentityFromMap(root.value(QStringLiteral("sourceIdentity")).toObject().toVariantMap());
    state.TargetIdentity = IdentityFromMap(root.value(QStringLiteral("targetIdentity")).toObject().toVariantMap());
    const QJsonArray tables = root.value(QStringLiteral("tables")).toArray();
    if (tables.size() != lines.size())
        return std::nullopt;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const QJsonObject table = tables.at(i).toObject();
        TTableState& entry = state.Tables[static_cast<size_t>(i)];
        entry.Emptied = table.value(QStringLiteral("emptied")).toBool();
        entry.Done = table.value(QStringLiteral("done")).toBool();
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
    if (!newEvents.empty() || !FEventsStarted) {
        const QString path = EventsPath(FFolder);
        QFile events(path);
        const QIODevice::OpenMode mode = FEventsStarted ? QIODevice::Append : QIODevice::Truncate;
        FEventsStarted = true;
        if (!events.open(QIODevice::WriteOnly | mode))
            Fail(path, events.errorString());
        QByteArray bytes;
        for (const TLogEvent& event : newEvents) {
            bytes += QJsonDocument(EventToJson(event)).toJson(QJsonDocument::Compact);
            bytes += '\n';
            Events.push_back(event);
        }
        if (events.write(bytes) != bytes.size())
            Fail(path, events.errorString());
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
    QJsonObject root{{QStringLiteral("format"), kFormat},
                     {QStringLiteral("source"), FSourceFile},
                     {QStringLiteral("target"), FTargetFile},
                     {QStringLiteral("sourceIdentity"), QJsonObject::fromVariantMap(IdentityToMap(SourceIdentity))},
                     {QStringLiteral("targetIdentity"), QJsonObject::fromVariantMap(IdentityToMap(TargetIdentity))},
                     {QStringLiteral("tableList"), QJsonArray::fromStringList(FTableList)},
                     {QStringLiteral("tables"), tables}};
    ReplaceFile(StatePath(FFolder), QJsonDocument(root).toJson(QJsonDocument::Compact));
}

void TRunState::RewriteEvents()
{
    QByteArray bytes;
    for (const TLogEvent& event : Events) {
        bytes += QJsonDocument(EventToJson(event)).toJson(QJsonDocument::Compact);
        bytes += '\n';
    }
    ReplaceFile(EventsPath(FFolder), bytes);
}

void TRunState::Finish()
{
    QFile::remove(StatePath(FFolder));
    QFile::remove(EventsPath(FFolder));
}
