#pragma once
// What the transfer needs of whoever shows it: the window or the terminal of a headless run.

#include "transfer/transfer_summary.h"

#include <QString>
#include <QStringList>

class TCompareReport;

/// How far an unfinished run kept in a log folder got.
struct TUnfinishedRun {
    int Tables = 0;           // lines of its list
    int TablesDone = 0;       // copied to their end
    qint64 RowsCommitted = 0; // rows in committed transactions, over all tables
};

/// The steps of a run (TTransferRun), in the order they are taken.
enum class TRunStep {
    LogFolder,       // the log folder takes files
    TestConnections, // both configuration files connect, to two different databases
    Lock,            // no other run writes into the target or the log folder
    Resume,          // the unfinished run kept in the log folder is checked and taken up
    StartCompare,    // the comparison's report is begun
    ConfirmDelete,   // the user agrees to the emptying
    Empty,           // the tables are checked, then emptied
    AfterEmptying,   // the pause after emptying, where asked for
    Copy,            // every table copied, its sequences moved, the summary made
    CompareAll,      // the tables compared as they stand, without a copy
    FinishCompare,   // the comparison's report closed
};

/// Where a run stands, as the engine measures it: sent when a table starts and while it is copied
/// (a few times a second at most, so that showing it costs the copy nothing).
struct TRunProgress {
    int TableNumber = 0; // 1-based line of the table list being copied
    int Tables = 0;      // lines of the list
    QString Table;
    qint64 RowsDone = 0;      // rows of the table settled, with those of a resumed run's earlier part
    qint64 SourceRows = 0;    // the source's count of the table's rows, with the earlier part
    qint64 ResumedRows = 0;   // rows of the earlier part a resumed run continues after
    double RowsPerSecond = 0; // of this run's rows of the table
    double SecondsLeft = -1;  // of the table; -1 while too few rows were read to tell
};

class ITransferView {
public:
    virtual ~ITransferView() = default;

    /// Enables the buttons "Verbindung testen", "Migration starten" and "Abbrechen".
    virtual void SetButtons(bool testEnabled, bool startEnabled, bool cancelEnabled) = 0;
    virtual void SetMessage(const QString& text) = 0;    // the activity label
    virtual void SetErrorCount(const QString& text) = 0; // the failed-rows label
    virtual void SetProgressMax(int maximum) = 0;
    virtual void SetProgress(int position) = 0;
    virtual int Progress() const = 0;
    virtual void Repaint() = 0;
    /// Lets pending input (a click on "Abbrechen", Ctrl-C) reach its handler.
    virtual void ProcessEvents() = 0;
    /// The transaction buffer as the user set it now (read after every row).
    virtual int TransactionBuffer() = 0;

    virtual void PlainBox(const QString& text) = 0;
    virtual void InformationBox(const QString& text) = 0;
    virtual void ErrorBox(const QString& text) = 0;

    // Progress of the copy for views that report figures.
    virtual void TableStarted(const QString& /*table*/, int /*sourceRows*/) {}
    virtual void RowDone(int /*rowsRead*/) {}
    virtual void TableFinished(const QString& /*table*/, qint64 /*copied*/, qint64 /*failed*/,
                               double /*seconds*/)
    {}
    virtual void RunProgress(const TRunProgress& /*progress*/) {}
    /// The run is over, before its final message: its figures per table and in total.
    virtual void RunFinished(const TTransferSummary& /*summary*/) {}

    // The run's course (TTransferRun).
    /// A step of the run went through; steps the run leaves out are not told.
    virtual void StepDone(TRunStep /*step*/) {}
    /// True while the run empties, copies or compares, where a cancel ends the work in order; false
    /// once that is over, however it ended.
    virtual void Working(bool /*on*/) {}
    /// The comparison begins with a table.
    virtual void CompareStarted(const QString& /*table*/) {}
    /// The comparison's report is closed, before RunFinished where a copy ran. `error`: why the report
    /// is incomplete, "" when it was written.
    virtual void CompareFinished(const TCompareReport& /*report*/, const QString& /*error*/) {}

    // The run's questions: true goes on, false ends the run before it changes anything more.
    /// An unfinished run of these files and tables is kept in the log folder: continue it?
    virtual bool ConfirmResume(const TUnfinishedRun& /*run*/) { return false; }
    /// The reject data of the run to continue is missing in these files: continue without it?
    virtual bool ConfirmMissingRejects(const QStringList& /*files*/) { return false; }
    /// These target tables are emptied before the copy (empty when a resume empties none).
    virtual bool ConfirmDelete(const QStringList& /*tables*/) { return false; }
    /// The tables are emptied: go on with the copy?
    virtual bool ConfirmAfterEmptying() { return true; }

    /// A line of detail for those who asked for it (the headless run's --verbose): which way a
    /// table's rows are written, and why.
    virtual void Detail(const QString& /*text*/) {}
};
