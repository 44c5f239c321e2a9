#pragma once
// One transfer run from its options to its end. The window and the headless mode both start it; they
// differ only in how they show its events and answer its questions (ITransferView).

#include "transfer/compare/transfer_compare.h"
#include "transfer/transfer_summary.h"
#include "transfer/transfer_view.h"

#include <QString>
#include <optional>

class TMigration;

/// Whether the run continues the unfinished run kept in its log folder.
enum class TResumeChoice {
    Never,  // start anew
    Always, // continue it; a run without a kept state is refused
    Ask,    // ask the view when there is one
};

struct TRunOptions {
    QString SourceFile; // configuration files
    QString TargetFile;
    QString LogFolder;
    /// The window tests both connections with a button of its own, off its thread: the run then takes
    /// them as tested.
    bool ConnectionsTested = false;
    TResumeChoice Resume = TResumeChoice::Never;
    bool Verify = false;      // compare every table right after its copy
    bool CompareOnly = false; // compare the tables as they stand; nothing is emptied, copied or locked
    bool PauseAfterEmptying = false;
};

struct TRunEnd {
    TRunStep Step = TRunStep::LogFolder; // the last step the run took
    bool Declined = false;               // a question of the run was answered no
    QString Problem;                     // why the run ended at Step; "" when it went through or was declined
    std::optional<TTransferSummary> Summary; // the copy's, where the copy ran
    QString CompareError;                    // why the comparison's report is incomplete; "" when written
};

/// Takes the steps of a run in their one order: log folder → connections → lock → resume →
/// comparison's report → question → check and empty → copy with sequences and summary → comparison →
/// unlock. The migration does each step's work; the lock is let go however the run ends.
class TTransferRun {
public:
    TTransferRun(TMigration& migration, TRunOptions options);
    ~TTransferRun();
    TTransferRun(const TTransferRun&) = delete;
    TTransferRun& operator=(const TTransferRun&) = delete;

    TRunEnd Execute();
    /// The run's comparison, nullptr without one; its report stays readable after Execute.
    const TTransferCompare* Compare() const { return FCompare ? &*FCompare : nullptr; }

private:
    bool Prepare(TRunEnd& result);
    bool PrepareResume(TRunEnd& result);
    void Copy(TRunEnd& result);
    void CompareOnly(TRunEnd& result);
    /// Closes the report; the view hears of it.
    void FinishCompare(TRunEnd& result);
    bool Stop(TRunEnd& result, TRunStep step, const QString& problem);
    bool Decline(TRunEnd& result, TRunStep step);
    void Done(TRunEnd& result, TRunStep step);

    TMigration& FMigration;
    ITransferView& FView;
    TRunOptions FOptions;
    std::optional<TTransferCompare> FCompare;
    bool FCompareFinished = false;
};
