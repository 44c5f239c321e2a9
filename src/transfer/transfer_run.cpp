#include "transfer/transfer_run.h"

#include "transfer/log_folder.h"
#include "transfer/migration.h"

#include <QScopeGuard>
#include <exception>
#include <utility>

TTransferRun::TTransferRun(TMigration& migration, TRunOptions options)
    : FMigration(migration), FView(migration.View()), FOptions(std::move(options))
{}

TTransferRun::~TTransferRun()
{
    // The hooks point into this object; the migration outlives it.
    FMigration.SetAfterTable({});
    FMigration.SetRunEnding({});
}

TRunEnd TTransferRun::Execute()
{
    TRunEnd result;
    // Held from the lock on until the run is over, however it ends; the copy lets it go itself before
    // its final message, so that the next run may begin while that message is read.
    const auto unlock = qScopeGuard([this] { FMigration.UnlockRun(); });
    if (!Prepare(result))
        return result;
    if (FOptions.CompareOnly)
        CompareOnly(result);
    else
        Copy(result);
    return result;
}

bool TTransferRun::Prepare(TRunEnd& result)
{
    // A resumed run gets the lines of its interrupted part back when the resume is prepared.
    FMigration.ClearMessages();
    // Found out only when the log is written, a folder without rights would turn a complete run into a
    // failed one.
    if (QString problem = LogFolderProblem(FOptions.LogFolder); !problem.isEmpty())
        return Stop(result, TRunStep::LogFolder, problem);
    Done(result, TRunStep::LogFolder);
    if (!FOptions.ConnectionsTested) {
        if (QString problem =
                FMigration.TestConnections(FOptions.SourceFile, FOptions.TargetFile, FOptions.LogFolder);
            !problem.isEmpty())
            return Stop(result, TRunStep::TestConnections, problem);
        Done(result, TRunStep::TestConnections);
    }
    FMigration.SetErrDir(FOptions.LogFolder);
    // A comparison alone writes nothing into the target, and changes no state a resume reads.
    if (!FOptions.CompareOnly) {
        if (QString problem = FMigration.LockRun(); !problem.isEmpty())
            return Stop(result, TRunStep::Lock, problem);
        Done(result, TRunStep::Lock);
        if (!PrepareResume(result))
            return false;
    }
    // Before anything is emptied: a report that cannot be begun ends the run while the target is whole.
    if (FOptions.Verify || FOptions.CompareOnly) {
        FCompare.emplace(FMigration);
        FCompare->OnTableStarted = [this](const QString& table) { FView.CompareStarted(table); };
        QString problem;
        if (!FCompare->Start(problem)) {
            FCompare.reset();
            return Stop(result, TRunStep::StartCompare, problem);
        }
        Done(result, TRunStep::StartCompare);
    }
    return true;
}

bool TTransferRun::PrepareResume(TRunEnd& result)
{
    bool resume = FOptions.Resume == TResumeChoice::Always;
    if (FOptions.Resume == TResumeChoice::Ask) {
        const std::optional<TUnfinishedRun> run = TMigration::UnfinishedRun(
            FOptions.LogFolder, FOptions.SourceFile, FOptions.TargetFile, FMigration.TableList());
        resume = run && FView.ConfirmResume(*run);
    }
    if (!resume)
        return true;
    const auto confirm = [this](const QStringList& missing) { return FView.ConfirmMissingRejects(missing); };
    if (QString problem = FMigration.PrepareResume(confirm); !problem.isEmpty())
        return Stop(result, TRunStep::Resume, problem);
    Done(result, TRunStep::Resume);
    return true;
}

void TTransferRun::Copy(TRunEnd& result)
{
    // Tables a resumed run keeps are not emptied, so they are not asked about.
    const QStringList toEmpty = FMigration.TablesToEmpty();
    if ((!FMigration.Resuming() || !toEmpty.isEmpty()) && !FView.ConfirmDelete(toEmpty)) {
        Decline(result, TRunStep::ConfirmDelete);
        return;
    }
    Done(result, TRunStep::ConfirmDelete);
    FView.Working(true);
    const auto idle = qScopeGuard([this] { FView.Working(false); });
    if (QString problem = FMigration.EmptyTargetTables(); !problem.isEmpty()) {
        Stop(result, TRunStep::Empty, problem);
        return;
    }
    Done(result, TRunStep::Empty);
    if (FOptions.PauseAfterEmptying) {
        if (!FView.ConfirmAfterEmptying()) {
            Decline(result, TRunStep::AfterEmptying);
            return;
        }
        Done(result, TRunStep::AfterEmptying);
    }
    if (FCompare)
        FCompare->AttachToRun();
    // The copy is over before its result is shown: lines it did not reach count as not checked, and
    // the report is closed by then.
    FMigration.SetRunEnding([this, &result] {
        Done(result, TRunStep::Copy);
        FinishCompare(result);
    });
    result.Summary = FMigration.RunTransfer();
    FMigration.SetRunEnding({});
}

void TTransferRun::CompareOnly(TRunEnd& result)
{
    FView.Working(true);
    const auto idle = qScopeGuard([this] { FView.Working(false); });
    try {
        FCompare->CompareAll();
    } catch (const std::exception& e) {
        QString error;
        FCompare->Finish(error);
        FCompareFinished = true;
        Stop(result, TRunStep::CompareAll, QString::fromUtf8(e.what()));
        return;
    }
    Done(result, TRunStep::CompareAll);
    FinishCompare(result);
}

void TTransferRun::FinishCompare(TRunEnd& result)
{
    if (!FCompare || FCompareFinished)
        return;
    FCompareFinished = true;
    QString error;
    if (!FCompare->Finish(error) && error.isEmpty())
        error = QStringLiteral("Der Bericht der Prüfung ist unvollständig");
    result.CompareError = error;
    FView.CompareFinished(FCompare->Report(), error);
    if (error.isEmpty())
        Done(result, TRunStep::FinishCompare);
    else
        result.Step = TRunStep::FinishCompare;
}

bool TTransferRun::Stop(TRunEnd& result, TRunStep step, const QString& problem)
{
    result.Step = step;
    result.Problem = problem;
    return false;
}

bool TTransferRun::Decline(TRunEnd& result, TRunStep step)
{
    result.Step = step;
    result.Declined = true;
    return false;
}

void TTransferRun::Done(TRunEnd& result, TRunStep step)
{
    result.Step = step;
    FView.StepDone(step);
}
