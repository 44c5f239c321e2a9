#include "transfer/transfer_log.h"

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
