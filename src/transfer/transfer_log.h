#pragma once
// What a transfer run has to report, as events; the error log's lines are made from them in one place.

#include <QString>
#include <QStringList>
#include <vector>

enum class TLogEventKind {
    RowFailed,      // a row was refused, or one of its values could not be read
    RowsLost,       // a commit failed: the rows of its transaction are not in the target
    TableNotOpened, // the table could not be opened on one side or not be emptied, so it was not copied
    SourceBroken,   // reading the source failed in the middle of the table: the table ends there
    RunFailed,      // the error that ended the run
    ResumeMismatch, // a resumed run found the target table other than its state said: copied again
    ColumnsLeftOut, // source columns the target lacks were not copied
    SequenceFailed, // a sequence of a copied table could not be set past its rows
};

struct TLogEvent {
    TLogEventKind Kind;
    QString Table;    // for RunFailed empty when the run failed outside any table
    QString Text;     // the database's text unchanged, or our own
    QString SqlState; // where the database reported one
};

/// The events of one run, in order.
class TTransferLog {
public:
    void Add(TLogEventKind kind, const QString& table, const QString& text, const QString& sqlState = {});
    const std::vector<TLogEvent>& Events() const { return FEvents; }
    bool IsEmpty() const { return FEvents.empty(); }
    void Clear() { FEvents.clear(); }
    /// The lines of Transfer_Errors.log, one per event.
    QStringList Lines() const;

private:
    std::vector<TLogEvent> FEvents;
};

/// Puts the events of tables copied at once, which their lanes wrote as each table committed, in the
/// order of `tables` (the list's table names), as a run of one table after the other has them: each
/// stretch of copy events is sorted by its tables' lines, keeping each table's own order; the run's
/// other events (checks, resumes, the end) stay where they are.
void OrderCopyEvents(std::vector<TLogEvent>& events, const QStringList& tables);

/// The log line of an event: "table: text", or the text alone for a run that failed outside any table.
QString LogLine(const TLogEvent& event);
