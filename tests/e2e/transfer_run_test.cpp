// The run object takes its steps in one order for the window and the headless mode, asks its
// questions through the view before it changes anything, and ends a run whose comparison report
// cannot be begun while the target is still whole.

#include "e2e_support.h"

#include "transfer/compare/compare_report.h"
#include "transfer/transfer_run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

using S = TRunStep;

/// Records the steps and questions; answers the delete question as told.
class TRecordingView : public TFakeView {
public:
    void StepDone(TRunStep step) override { Steps.push_back(step); }
    void Working(bool on) override { WorkingChanges.push_back(on); }
    bool ConfirmDelete(const QStringList& tables) override
    {
        Questions << QStringLiteral("delete ") + tables.join(u',');
        return AnswerDelete;
    }
    bool ConfirmAfterEmptying() override
    {
        Questions << QStringLiteral("after emptying");
        return true;
    }

    std::vector<TRunStep> Steps;
    std::vector<bool> WorkingChanges;
    QStringList Questions;
    bool AnswerDelete = true;
};

class TransferRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QStringList ddl = {
            QStringLiteral("create table VNH_A (ID integer primary key, S varchar(20))")};
        Src.Exec(ddl + QStringList{QStringLiteral("insert into VNH_A values (1, 'eins')"),
                                   QStringLiteral("insert into VNH_A values (2, 'zwei')")});
        Dst.Exec(ddl + QStringList{QStringLiteral("insert into VNH_A values (9, 'alt')")});
    }

    TRunOptions Options() const
    {
        TRunOptions options;
        options.SourceFile = Src.ConfigFile();
        options.TargetFile = Dst.ConfigFile();
        options.LogFolder = Dir.path();
        return options;
    }

    /// Whether another run may take the target now.
    bool TargetFree()
    {
        TFakeView view;
        TMigration other(view);
        if (!other.TestConnections(Src.ConfigFile(), Dst.ConfigFile(), Dir.path()).isEmpty())
            return false;
        other.SetErrDir(Dir.path());
        return other.LockRun().isEmpty();
    }

    TE2EDatabase Src{esSQLite};
    TE2EDatabase Dst{esSQLite};
    QTemporaryDir Dir;
};

TEST_F(TransferRun, TakesItsStepsInOneOrder)
{
    struct TCase {
        const char* Name;
        std::function<void(TRunOptions&)> Set;
        std::vector<TRunStep> Steps;
        qint64 TargetRows;
    };
    const TCase cases[] = {
        {"headless copy",
         [](TRunOptions&) {},
         {S::LogFolder, S::TestConnections, S::Lock, S::ConfirmDelete, S::Empty, S::Copy},
         2},
        {"copy with comparison",
         [](TRunOptions& o) { o.Verify = true; },
         {S::LogFolder, S::TestConnections, S::Lock, S::StartCompare, S::ConfirmDelete, S::Empty, S::Copy,
          S::FinishCompare},
         2},
        {"comparison alone",
         [](TRunOptions& o) { o.CompareOnly = true; },
         {S::LogFolder, S::TestConnections, S::StartCompare, S::CompareAll, S::FinishCompare},
         1},
        // The window tested the connections with its button and offers a resume only where one is kept.
        {"window with the pause after emptying",
         [](TRunOptions& o) {
             o.ConnectionsTested = true;
             o.Resume = TResumeChoice::Ask;
             o.PauseAfterEmptying = true;
         },
         {S::LogFolder, S::Lock, S::ConfirmDelete, S::Empty, S::AfterEmptying, S::Copy},
         2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Dst.Exec(
            {QStringLiteral("delete from VNH_A"), QStringLiteral("insert into VNH_A values (9, 'alt')")});
        TRecordingView view;
        TMigration migration(view);
        migration.SetTableList({QStringLiteral("VNH_A")});
        TRunOptions options = Options();
        c.Set(options);
        if (options.ConnectionsTested) {
            ASSERT_EQ(migration.TestConnections(options.SourceFile, options.TargetFile, options.LogFolder),
                      QString());
        }
        TTransferRun run(migration, options);
        const TRunEnd end = run.Execute();
        EXPECT_EQ(end.Problem, QString());
        EXPECT_FALSE(end.Declined);
        EXPECT_EQ(view.Steps, c.Steps);
        EXPECT_EQ(view.WorkingChanges, (std::vector<bool>{true, false}));
        EXPECT_EQ(Dst.Count(QStringLiteral("VNH_A")), c.TargetRows);
        EXPECT_EQ(end.Summary.has_value(), !options.CompareOnly);
        EXPECT_EQ(run.Compare() != nullptr, options.Verify || options.CompareOnly);
        EXPECT_TRUE(TargetFree());
    }
}

TEST_F(TransferRun, ADeclinedDeleteLeavesTheTargetAsItWasAndFree)
{
    TRecordingView view;
    view.AnswerDelete = false;
    TMigration migration(view);
    migration.SetTableList({QStringLiteral("VNH_A")});
    TTransferRun run(migration, Options());
    const TRunEnd end = run.Execute();
    EXPECT_TRUE(end.Declined);
    EXPECT_EQ(end.Step, S::ConfirmDelete);
    EXPECT_EQ(view.Questions, QStringList{QStringLiteral("delete VNH_A")});
    EXPECT_TRUE(view.WorkingChanges.empty());
    EXPECT_EQ(Dst.Count(QStringLiteral("VNH_A")), 1);
    EXPECT_TRUE(TargetFree());
}

// The window began the report only after emptying: a report that could not be begun then left the
// target empty without a copy.
TEST_F(TransferRun, AReportThatCannotBeBegunEndsTheRunBeforeAnythingIsEmptied)
{
    ASSERT_TRUE(QDir().mkpath(TCompareReport::PathIn(Dir.path()))); // a folder where the file goes
    TRecordingView view;
    TMigration migration(view);
    migration.SetTableList({QStringLiteral("VNH_A")});
    TRunOptions options = Options();
    options.Verify = true;
    TTransferRun run(migration, options);
    const TRunEnd end = run.Execute();
    EXPECT_EQ(end.Step, S::StartCompare);
    EXPECT_FALSE(end.Problem.isEmpty());
    EXPECT_TRUE(view.Questions.isEmpty());
    EXPECT_EQ(Dst.Count(QStringLiteral("VNH_A")), 1);
    EXPECT_TRUE(TargetFree());
}

} // namespace
