#pragma once
// What a transfer run reports: its outcome and figures, per table and in total.

#include <QList>
#include <QString>
#include <QStringList>

/// How a transfer run ended.
enum TTransferOutcome { toSuccess, toSuccessWithFailedRows, toCancelled, toFailed };

/// What became of one line of the table list.
enum TTableOutcome {
    tcCopied,    // read to its end
    tcKept,      // done before an interruption; a resumed run left it as it was
    tcCutShort,  // cancelled or broken off inside the table
    tcNotOpened, // did not open on one side; neither emptied nor copied
    tcNotCopied  // not reached: the run was cancelled or failed before it
};

struct TTableResult {
    QString Table;
    TTableOutcome Outcome = tcNotCopied;
    qint64 SourceRows = -1; // -1: not counted
    qint64 Copied = 0;      // rows the target holds from this run (with a resumed part)
    qint64 Failed = 0;
    double Seconds = 0;
    QString Reason; // why it did not open
};

struct TTransferSummary {
    TTransferOutcome Outcome = toSuccess;
    int Tables = 0; // tables whose rows were read
    qint64 RowsCopied = 0;
    qint64 RowsFailed = 0;      // every failed row, with or without the table's error flag
    int TablesNotOpened = 0;    // tables that could not be opened or emptied and so were not copied
    QStringList ColumnsLeftOut; // per table with source columns the target lacks: "table: a, b"
    QStringList SequencesMoved; // per sequence moved past the rows written, a line for the summary
    int SequencesFailed = 0;    // sequences that could not be moved (logged)
    QString Error;              // what ended a failed run
    QString ErrorLog;           // the error log the run wrote, "" when it wrote none
    double Seconds = 0;
    QList<TTableResult> TableResults; // per line of the table list, in its order
    /// The run's state stays in the log folder: a new start with the same files can continue it.
    bool Resumable = false;
};
