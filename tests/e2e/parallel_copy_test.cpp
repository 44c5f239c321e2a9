// Tables copied on several connections at once end as a run on one connection ends them: the same
// rows in every table, the same error log and reject data, the same summary, whichever table finished
// first; tables a foreign key joins are copied one after the other, and a cancelled run is continued.

#include "system_pair_fixture.h"

#include "db/query.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <stdexcept>

namespace {

// These tables have no key or check linking them, so a run with several jobs may copy them in any
// order.
const QStringList kPlainTables = {QStringLiteral("VNH_S1"), QStringLiteral("VNH_S2"),
                                  QStringLiteral("VNH_S3"), QStringLiteral("VNH_S4")};
// Child rows refer to parent rows; the check refuses every row whose I is 3.
const QStringList kTableList = {QStringLiteral("VNH_S1"),      QStringLiteral("VNH_Parent"),
                                QStringLiteral("VNH_S2"),      QStringLiteral("VNH_Child;+"),
                                QStringLiteral("VNH_Check;+"), QStringLiteral("VNH_S3"),
                                QStringLiteral("VNH_S4")};
// A multiple of 500, so the insert loop in SetUp creates IDs 1 to 3000 exactly, and exactly 600
// rows have I % 5 == 3.
constexpr int kRows = 3000;

// Only the target gets the foreign key and the check, so the source accepts every row and refusals
// come from the target alone.
QStringList KeyedTablesDDL(bool target)
{
    return {QStringLiteral("create table VNH_Parent (ID integer not null primary key, I integer)"),
            target ? QStringLiteral("create table VNH_Child (ID integer not null primary key, P integer, "
                                    "foreign key (P) references VNH_Parent (ID))")
                   : QStringLiteral("create table VNH_Child (ID integer not null primary key, P integer)"),
            target ? QStringLiteral("create table VNH_Check (ID integer not null primary key, I integer "
                                    "check (I <> 3))")
                   : QStringLiteral("create table VNH_Check (ID integer not null primary key, I integer)")};
}

void CreateTables(const TE2EDatabase& database, bool target)
{
    QStringList ddl;
    for (const QString& table : kPlainTables)
        ddl << SampleTableDDL(database.System(), table);
    database.Exec(ddl + KeyedTablesDDL(target));
}

struct TRunOutcome {
    TTransferSummary Summary;
    QString Log; // the target database's name, which server messages may hold, as "<db>"
    QString Rejects;
};

class ParallelCopy : public TSystemPairTest {
protected:
    void SetUp() override
    {
        TSystemPairTest::SetUp();
        if (IsSkipped())
            return;
        CreateTables(*Src, false);
        CreateTables(*Dst, true);
        auto connection = Src->Connect();
        for (const QString& table : kPlainTables)
            FillSampleTable(*connection, table, kRows);
        QStringList rows;
        for (int i = 1; i <= kRows; i += 500) {
            QStringList parents, children, checks;
            for (int id = i; id < i + 500; ++id) {
                parents << QStringLiteral("(%1, %2)").arg(id).arg(id % 7);
                // Child ID 1 refers to parent 3000 and child 3000 to parent 1, so a child row can
                // only be written once the whole parent table is on the target.
                children << QStringLiteral("(%1, %2)").arg(id).arg(kRows + 1 - id);
                checks << QStringLiteral("(%1, %2)").arg(id).arg(id % 5);
            }
            // Each pass adds one multi-row insert of 500 rows per keyed table, which keeps the
            // number of statements small.
            rows << QStringLiteral("insert into VNH_Parent values ") + parents.join(u',')
                 << QStringLiteral("insert into VNH_Child values ") + children.join(u',')
                 << QStringLiteral("insert into VNH_Check values ") + checks.join(u',');
        }
        Src->Exec(rows);
    }

    // Outcome and files come from the same log folder, so each run needs its own folder and its
    // own view.
    TRunOutcome Run(const TE2EDatabase& target, int jobs, TFakeView& view, const QString& logDir)
    {
        TMigration migration(view);
        TRunOutcome outcome;
        outcome.Summary = StartTransfer(migration, Src->ConfigFile(), target.ConfigFile(), kTableList, logDir,
                                        [&] { migration.SetJobs(jobs); });
        const auto text = [&](const QString& file) {
            QString content = QString::fromUtf8(FileBytes(QDir(logDir).filePath(file)));
            // The target's name is masked so that two targets with different database names give
            // equal log text; the name is only replaced when there is one.
            return target.Name().isEmpty() ? content : content.replace(target.Name(), QStringLiteral("<db>"));
        };
        outcome.Log = text(QStringLiteral("Transfer_Errors.log"));
        outcome.Rejects = text(QStringLiteral("Transfer_Rejects_VNH_Check.csv"));
        return outcome;
    }

    /// Every table of `target` holds the source's rows, VNH_Check without the rows its check refuses.
    void ExpectSourceRows(const TE2EDatabase& target)
    {
        auto src = Src->Connect();
        auto dst = target.Connect();
        for (const QString& table :
             kPlainTables + QStringList{QStringLiteral("VNH_Parent"), QStringLiteral("VNH_Child")})
            EXPECT_EQ(CompareTables(*src, *dst, table, QStringLiteral("ID")), QStringList())
                << table.toStdString();
        EXPECT_EQ(target.Count(QStringLiteral("VNH_Check")), kRows - kRows / 5);
        EXPECT_EQ(ColumnValues(*dst, QStringLiteral("VNH_Check"), QStringLiteral("I"), QStringLiteral("ID"))
                      .count(QStringLiteral("3")),
                  0);
    }

    /// Continues the run kept in `logDir` on four connections.
    TTransferSummary Resume(TFakeView& view, const QString& logDir)
    {
        TMigration migration(view);
        migration.SetJobs(4);
        // Any step that reports a problem throws, so the test fails there and never reaches
        // RunTransfer with a half-prepared migration.
        const auto check = [](const QString& problem) {
            if (!problem.isEmpty())
                throw std::runtime_error(problem.toStdString());
        };
        check(migration.TestConnections(Src->ConfigFile(), Dst->ConfigFile(), logDir));
        migration.SetErrDir(logDir);
        migration.SetTableList(kTableList);
        migration.ClearMessages();
        check(migration.PrepareResume());
        check(migration.EmptyTargetTables());
        return migration.RunTransfer();
    }

    /// Whether the target's system takes several writing sessions at once.
    bool Parallel() const
    {
        // Both ends must allow it: parallel reads on the source and parallel writes on the target.
        return DatabaseSystemOf(GetParam().first).ParallelReads &&
               DatabaseSystemOf(GetParam().second).ParallelWrites;
    }
};

TEST_P(ParallelCopy, EndsAsARunOnOneConnection)
{
    // A second target of the same system, so both runs start from empty tables and can be compared
    // side by side.
    TE2EDatabase second(GetParam().second);
    CreateTables(second, true);
    QTemporaryDir oneDir, manyDir;
    TFakeView oneView, manyView;
    const TRunOutcome one = Run(*Dst, 1, oneView, oneDir.path());
    const TRunOutcome many = Run(second, 4, manyView, manyDir.path());

    ExpectSourceRows(*Dst);
    ExpectSourceRows(second);
    EXPECT_EQ(many.Log.toStdString(), one.Log.toStdString());
    EXPECT_FALSE(one.Log.isEmpty());
    EXPECT_EQ(many.Rejects.toStdString(), one.Rejects.toStdString());
    EXPECT_EQ(many.Summary.Outcome, one.Summary.Outcome);
    EXPECT_EQ(many.Summary.Tables, one.Summary.Tables);
    EXPECT_EQ(many.Summary.RowsCopied, one.Summary.RowsCopied);
    // Only refused VNH_Check rows fail: 3000 / 5 = 600.
    EXPECT_EQ(many.Summary.RowsFailed, kRows / 5);
    EXPECT_EQ(many.Summary.RowsFailed, one.Summary.RowsFailed);
    EXPECT_EQ(many.Summary.SequencesMoved, one.Summary.SequencesMoved);
    ASSERT_EQ(many.Summary.TableResults.size(), one.Summary.TableResults.size());
    for (qsizetype i = 0; i < one.Summary.TableResults.size(); ++i) {
        const TTableResult& a = one.Summary.TableResults[i];
        const TTableResult& b = many.Summary.TableResults[i];
        EXPECT_EQ(b.Table, a.Table);
        EXPECT_EQ(b.Outcome, a.Outcome) << a.Table.toStdString();
        EXPECT_EQ(b.Copied, a.Copied) << a.Table.toStdString();
        EXPECT_EQ(b.Failed, a.Failed) << a.Table.toStdString();
    }
    // The view reports the error count as text.
    EXPECT_EQ(manyView.ErrorCount, QString::number(kRows / 5));

    if (!Parallel()) {
        // When the systems do not allow parallel sessions, the run falls back to one connection
        // and says so in its details.
        EXPECT_TRUE(manyView.Details.join(u'\n').contains(QStringLiteral("Parallele Verbindungen: 1")));
        return;
    }
    EXPECT_TRUE(manyView.Details.contains(QStringLiteral("Parallele Verbindungen: 4")));
    // Tables ran at once: more than one had started before the first was finished.
    const qsizetype firstFinished = manyView.Course.indexOf(QRegularExpression(QStringLiteral("-.*")));
    EXPECT_GT(firstFinished, 1) << manyView.Course.join(u' ').toStdString();
    // The child waited for its parent, which the foreign key joins it to.
    EXPECT_LT(manyView.Course.indexOf(QStringLiteral("-VNH_Parent")),
              manyView.Course.indexOf(QStringLiteral("+VNH_Child")))
        << manyView.Course.join(u' ').toStdString();
}

TEST_P(ParallelCopy, ACancelledRunIsContinuedToTheEnd)
{
    QTemporaryDir logDir;
    TFakeView view;
    // A small buffer makes the run pump events often enough for the abort to land while tables are
    // still being copied.
    view.Buffer = 50;
    int pumps = 0;
    {
        // Scoped so that this migration is gone before the resume builds its own from the same log
        // folder.
        TMigration migration(view);
        view.OnProcessEvents = [&] {
            if (++pumps == 3)
                migration.Abort();
        };
        const TTransferSummary summary =
            StartTransfer(migration, Src->ConfigFile(), Dst->ConfigFile(), kTableList, logDir.path(),
                          [&] { migration.SetJobs(4); });
        ASSERT_EQ(summary.Outcome, toCancelled);
        ASSERT_TRUE(summary.Resumable);
    }
    // The handler holds a reference to the destroyed migration, so it has to be removed before the
    // resume pumps events.
    view.OnProcessEvents = {};
    const TTransferSummary summary = Resume(view, logDir.path());
    EXPECT_NE(summary.Outcome, toFailed) << summary.Error.toStdString();
    ExpectSourceRows(*Dst);
    EXPECT_EQ(summary.RowsFailed, kRows / 5);
    // Each refused row once in the log and once in the reject data, however the two parts split it.
    const QString log =
        QString::fromUtf8(FileBytes(QDir(logDir.path()).filePath(QStringLiteral("Transfer_Errors.log"))));
    // 600 log entries: no refused row is lost or logged twice across the cancelled part and the
    // resumed part.
    EXPECT_EQ(log.count(QStringLiteral("VNH_Check: ")), kRows / 5) << log.toStdString();
    const QByteArray rejects =
        FileBytes(QDir(logDir.path()).filePath(QStringLiteral("Transfer_Rejects_VNH_Check.csv")));
    EXPECT_EQ(rejects.count(";3;\""), kRows / 5); // a message may hold a line break
}

// A target server that drops every session ends the run as with one connection: the run fails, and
// a resume on four connections again finishes every table that was not done.
TEST_P(ParallelCopy, ALostTargetEndsTheRunAndAResumeFinishesIt)
{
    if (GetParam().second != esPostgreSQL)
        GTEST_SKIP() << "the server's sessions are ended on PostgreSQL";
    QTemporaryDir logDir;
    TFakeView view;
    view.Buffer = 50;
    // Opened before the run, so its own session survives the pg_terminate_backend call, which
    // leaves out only the calling session.
    auto admin = Dst->Connect();
    {
        TMigration migration(view);
        int pumps = 0;
        view.OnProcessEvents = [&] {
            if (++pumps == 3)
                admin->ExecSQL(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                                              "datname = current_database() and pid <> pg_backend_pid()"));
        };
        const TTransferSummary summary =
            StartTransfer(migration, Src->ConfigFile(), Dst->ConfigFile(), kTableList, logDir.path(),
                          [&] { migration.SetJobs(4); });
        ASSERT_EQ(summary.Outcome, toFailed);
        EXPECT_TRUE(summary.Resumable);
        // At least one table has to be cut short, so the resume has unfinished tables left to
        // complete.
        EXPECT_GE(std::count_if(summary.TableResults.begin(), summary.TableResults.end(),
                                [](const TTableResult& result) { return result.Outcome == tcCutShort; }),
                  1);
    }
    view.OnProcessEvents = {};
    const TTransferSummary summary = Resume(view, logDir.path());
    // The resume ends with failed rows rather than plain success, because the refused VNH_Check
    // rows count as failed again.
    EXPECT_EQ(summary.Outcome, toSuccessWithFailedRows) << summary.Error.toStdString();
    ExpectSourceRows(*Dst);
    EXPECT_EQ(summary.RowsFailed, kRows / 5);
}

// Each pair is source then target; the test name joins the two system names with "To".
INSTANTIATE_TEST_SUITE_P(
    Systems, ParallelCopy,
    ::testing::Values(TSystemPair{esSQLite, esPostgreSQL}, TSystemPair{esPostgreSQL, esMySQL},
                      TSystemPair{esPostgreSQL, esFirebird}, TSystemPair{esSQLite, esFirebirdFile},
                      TSystemPair{esSQLite, esSQLite}),
    [](const ::testing::TestParamInfo<TSystemPair>& info) {
        return (SystemName(info.param.first) + QStringLiteral("To") + SystemName(info.param.second))
            .toStdString();
    });

} // namespace
