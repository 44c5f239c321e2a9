// Cancelling a comparison (the window's cancel button, Ctrl-C of a headless run) stops it within a
// second, reports what was compared so far and leaves the tables after it unchecked; headless it
// ends with exit code 3.

#include "e2e_support.h"
#include "fault_support.h"
#include "transfer/compare/transfer_compare.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <signal.h>

namespace {

// With this many rows, comparing VNH_Big lasts well past the 200 ms at which the test cancels.
constexpr int kRows = 1000000;
// PostgreSQL compares faster: more rows, so that the cancel falls inside the table.
constexpr int kPostgresRows = 3000000;

// Builds VNH_Big with rows whose ID is x and whose text is "Zeile " followed by x. PostgreSQL uses
// generate_series; other systems use a recursive query limited to kRows. Source and target built
// this way hold identical tables, so the comparison can end early only through the cancel.
QStringList BigTable(TE2ESystem system)
{
    const QString ddl = QStringLiteral("create table VNH_Big (ID integer primary key, S varchar(40))");
    if (system == esPostgreSQL)
        return {ddl,
                QStringLiteral("insert into VNH_Big select x, 'Zeile ' || x from generate_series(1, %1) x")
                    .arg(kPostgresRows)};
    return {ddl, QStringLiteral("insert into VNH_Big with recursive c(x) as (select 1 union all select x + 1 "
                                "from c limit %1) select x, 'Zeile ' || x from c")
                     .arg(kRows)};
}

// Each run gets its own source and target of the same system. VNH_Next is a small table listed
// after VNH_Big, to show what becomes of the tables behind the cancelled one. The list file is
// used by the headless run.
class CompareCancel : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (const QString reason = UnavailableReason(GetParam()); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        Src = std::make_unique<TE2EDatabase>(GetParam());
        Dst = std::make_unique<TE2EDatabase>(GetParam());
        Src->Exec(BigTable(GetParam()) << QStringLiteral("create table VNH_Next (ID integer primary key)"));
        Dst->Exec(BigTable(GetParam()) << QStringLiteral("create table VNH_Next (ID integer primary key)"));
        TableList = Dir.filePath(QStringLiteral("tables.txt"));
        WriteListFile(TableList, {QStringLiteral("VNH_Big"), QStringLiteral("VNH_Next")});
    }

    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    QTemporaryDir Dir;
    QString TableList;
};

TEST_P(CompareCancel, ACancelStopsTheComparisonWithinASecond)
{
    TFakeView view;
    TMigration migration(view);
    // TestConnections returns an empty string on success; any text is the reason it failed.
    ASSERT_EQ(migration.TestConnections(Src->ConfigFile(), Dst->ConfigFile(), Dir.path()), QString());
    migration.SetErrDir(Dir.path());
    migration.SetTableList({QStringLiteral("VNH_Big"), QStringLiteral("VNH_Next")});
    TTransferCompare compare(migration);
    QString problem;
    ASSERT_TRUE(compare.Start(problem)) << problem.toStdString();

    // The user cancels once the rows are being compared.
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    // The clock restarts whenever a table starts. cancelledAt is set only once, so the cancel
    // always falls 200 ms into VNH_Big.
    compare.OnTableStarted = [&](const QString&) { clock.start(); };
    // OnProcessEvents is called whenever the comparison polls for user input, so this is where a
    // cancel button press would arrive. If it is never called, cancelledAt stays at -1 and the
    // assertion below reports it.
    view.OnProcessEvents = [&] {
        if (cancelledAt < 0 && clock.isValid() && clock.elapsed() > 200) {
            cancelledAt = clock.elapsed();
            migration.Abort();
        }
    };
    compare.CompareAll();
    // Taken as soon as CompareAll returns, before Finish, so the time to close down does not count
    // against the one-second limit.
    const qint64 endedAt = clock.elapsed();
    ASSERT_TRUE(compare.Finish(problem)) << problem.toStdString();

    ASSERT_GE(cancelledAt, 0) << "the comparison never asked whether to go on";
    EXPECT_LT(endedAt - cancelledAt, 1000);
    const QList<TTableComparison>& tables = compare.Report().Tables();
    ASSERT_EQ(tables.size(), 2);
    EXPECT_TRUE(tables[0].Cancelled);
    EXPECT_FALSE(tables[0].Checked);
    EXPECT_TRUE(tables[0].Reason.startsWith(QStringLiteral("abgebrochen nach ")))
        << tables[0].Reason.toStdString();
    // Fewer source rows than the table holds shows the comparison stopped partway through the
    // rows, not after them.
    EXPECT_LT(tables[0].SourceRows, GetParam() == esPostgreSQL ? kPostgresRows : kRows);
    EXPECT_EQ(tables[1].Reason, QStringLiteral("nach dem Abbruch nicht verglichen"));
}

TEST_P(CompareCancel, CtrlCEndsAHeadlessComparisonWithExitCode3)
{
    if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
        GTEST_SKIP() << "the program VNH_Transfer is not built";
    QProcess process;
    StartProgram(process, {QStringLiteral("--source"), Src->ConfigFile(), QStringLiteral("--target"),
                           Dst->ConfigFile(), QStringLiteral("--tables"), TableList,
                           QStringLiteral("--log-dir"), Dir.path(), QStringLiteral("--compare-only")});
    QByteArray output;
    // Waits up to two minutes for the line announcing that VNH_Big's comparison has started,
    // collecting output meanwhile.
    ASSERT_TRUE(WaitWhileRunning(
        process,
        [&] {
            output += process.readAll();
            return output.contains("VNH_Big: Vergleich");
        },
        120000))
        << output.toStdString();
    // Past counting and opening both sides, which a cancel does not cut short: the rows are being matched.
    QThread::msleep(GetParam() == esPostgreSQL ? 800 : 400);
    output += process.readAll();
    // If the process has already printed its summary or exited, a SIGINT would test nothing, so
    // the test stops here.
    ASSERT_TRUE(process.state() == QProcess::Running && !output.contains("Vergleich von Quelle und Ziel:"))
        << "the comparison ended before it could be cancelled";
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    // Until the summary: the comparison has stopped then (closing the connections comes after).
    WaitWhileRunning(
        process,
        [&] {
            output += process.readAll();
            return output.contains("Vergleich von Quelle und Ziel:");
        },
        30000);
    const qint64 took = clock.elapsed();
    // Waits for the process to exit and returns its exit code. Output read afterwards still goes
    // into the messages.
    const int exitCode = FinishProgram(process, 30000);
    output += process.readAll();

    EXPECT_EQ(exitCode, 3) << output.toStdString();
    // A second, and some room for a machine busy with other work.
    EXPECT_LT(took, 2000) << output.toStdString();
    EXPECT_TRUE(output.contains("VNH_Big: nicht geprüft: abgebrochen nach ")) << output.toStdString();
    EXPECT_TRUE(output.contains("VNH_Next: nicht geprüft: nach dem Abbruch nicht verglichen"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("Vergleich abgebrochen")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Systems, CompareCancel, ::testing::Values(esSQLite, esPostgreSQL),
                         [](const auto& info) { return SystemName(info.param).toStdString(); });

} // namespace
