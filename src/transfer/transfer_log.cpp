#include "transfer/transfer_log.h"

#include <QHash>
#include <algorithm>

void TTransferLog::Add(TLogEventKind kind, const QString& table, const QString& text, const QString& sqlState)
{
    FEvents.push_back({kind, table, text, sqlState});
}

QStringList TTransferLog::Lines() const
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(FEvents.size()));
    for (const TLogEvent& event : FEvents)
        lines << LogLine(event);
    return lines;
}

QString LogLine(const TLogEvent& event)
{
    // The SQLSTATE stays in the event: the log's lines keep the form users and scripts know. A table
    // line without a name keeps its ": " (the line names a table, even a nameless one).
    if (event.Kind == TLogEventKind::RunFailed && event.Table.isEmpty())
        return event.Text;
    return event.Table + QStringLiteral(": ") + event.Text;
}

void OrderCopyEvents(std::vector<TLogEvent>& events, const QStringList& tables)
{
    QHash<QString, qsizetype> lineOf;
    for (qsizetype i = tables.size() - 1; i >= 0; --i)
        lineOf.insert(tables.at(i), i);
    const auto ofCopy = [](const TLogEvent& event) {
        switch (event.Kind) {
        case TLogEventKind::RowFailed:
        case TLogEventKind::RowsLost:
        case TLogEventKind::SourceBroken:
        case TLogEventKind::ColumnsLeftOut:
        case TLogEventKind::SequenceFailed:
            return true;
        default:
            return false;
        }
    };
    const auto byLine = [&](const TLogEvent& a, const TLogEvent& b) {
        return lineOf.value(a.Table, tables.size()) < lineOf.value(b.Table, tables.size());
    };
    for (auto begin = events.begin(); begin != events.end();) {
        auto end = std::find_if_not(begin, events.end(), ofCopy);
        std::stable_sort(begin, end, byLine);
        begin = end == events.end() ? end : std::next(end);
    }
}
