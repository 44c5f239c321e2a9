// What --resume checks before it trusts the state an interrupted run left: a target table changed
// behind its back while keeping its count is copied again, and reject data that is gone refuses the
// resume unless the user confirms. The state is the one an interrupted run writes, made here so
// that the interruption falls exactly where the case needs it.

#include "e2e_support.h"
#include "fault_support.h"
#include "transfer/database_identity.h"
#include "transfer/reject_file.h"
#include "transfer/run_state.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kRows = 50;
constexpr int kSaved = 30; // rows 1..30 were committed before the interruption

QStringList Range(int from, int to)
{
    QStringList ids;
    for (int i = from; i <= to; ++i)
        ids << QString::number(i);
    return ids;
}

class ResumeCheck : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        if (const QString reason = UnavailableReason(GetParam()); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        const QString ddl = QStringLiteral("create table VNH_K (ID integer primary key, S varchar(20))");
        Src = std::make_unique<TE2EDatabase>(GetParam());
        Dst = std::make_unique<TE2EDatabase>(GetParam());
        QStringList fill{ddl};
        for (int i = 1; i <= kRows; ++i)
            fill << QStringLiteral("insert into VNH_K values (%1, 'Zeile %1')").arg(i);
        Src->Exec(fill);
        Dst->Exec({ddl});
        TableList = Dir.filePath(QStringLiteral("tables.txt"));
        WriteListFile(TableList, {QStringLiteral("VNH_K")});
    }

    /// The target holds `ids`, and the log folder the state of a run interrupted after row kSaved
    /// with `rejectBytes` of reject data.
    void Interrupted(const QStringList& ids, qint64 rejectBytes = 0)
    {
        QStringList statements;
        for (const QString& id : ids)
            statements << QStringLiteral("insert into VNH_K values (%1, 'Zeile %1')").arg(id);
        Dst->Exec(statements);
        TRunState state(Dir.path(), Src->ConfigFile(), Dst->ConfigFile(), {QStringLiteral("VNH_K")});
        state.SourceIdentity = DatabaseIdentityOf(*Src->Connect(), DatabaseSystemOf(GetParam()));
        state.TargetIdentity = DatabaseIdentityOf(*Dst->Connect(), DatabaseSystemOf(GetParam()));
        TTableState& table = state.Tables[0];
        table.Emptied = true;
        table.Committed = kSaved;
        table.Position = {QVariant(qlonglong(kSaved))};
        table.RejectBytes = rejectBytes;
        state.Save();
    }

    struct TRun {
        int ExitCode = -1;
        QString Output;
    };
    TRun Resume(bool yes) const
    {
        QStringList arguments{
            QStringLiteral("--source"), Src->ConfigFile(), QStringLiteral("--target"),  Dst->ConfigFile(),
            QStringLiteral("--tables"), TableList,         QStringLiteral("--log-dir"), Dir.path(),
            QStringLiteral("--resume")};
        if (yes)
            arguments << QStringLiteral("--yes");
        QProcess process;
        StartProgram(process, arguments);
        TRun run;
        run.ExitCode = FinishProgram(process, 120000);
        run.Output = QString::fromUtf8(process.readAll());
        return run;
    }
    QStringList TargetIds() const
    {
        return ColumnValues(*Dst->Connect(), QStringLiteral("VNH_K"), QStringLiteral("ID"),
                            QStringLiteral("ID"));
    }
    // The log is written in Windows-1252 where every character fits.
    QString Log() const
    {
        return QString::fromLatin1(FileBytes(Dir.filePath(QStringLiteral("Transfer_Errors.log"))));
    }

    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    QTemporaryDir Dir;
    QString TableList;
};

TEST_P(ResumeCheck, TargetAsSavedIsContinuedAfterTheSavedRow)
{
    Interrupted(Range(1, kSaved));
    const TRun run = Resume(true);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(TargetIds(), Range(1, kRows));
    EXPECT_FALSE(Log().contains(QStringLiteral("neu kopiert"))) << Log().toStdString();
}

TEST_P(ResumeCheck, TargetWithTheSameCountButAForeignRowAfterTheSavedOneIsCopiedAgain)
{
    // Row 30 deleted and row 1000 added: the count still says 30.
    Interrupted(Range(1, kSaved - 1) << QStringLiteral("1000"));
    const TRun run = Resume(true);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(TargetIds(), Range(1, kRows));
    // The key column as the catalog spells it.
    EXPECT_TRUE(
        Log().contains(QStringLiteral("VNH_K: Die Zieltabelle enthält 1 Zeilen nach der zuletzt bestätigten "
                                      "Zeile (ID=30); die Tabelle wird neu kopiert"),
                       Qt::CaseInsensitive))
        << Log().toStdString();
    EXPECT_TRUE(CompareTables(*Src->Connect(), *Dst->Connect(), QStringLiteral("VNH_K"), QStringLiteral("ID"))
                    .isEmpty());
}

TEST_P(ResumeCheck, MissingRejectDataRefusesUnlessConfirmed)
{
    Interrupted(Range(1, kSaved), 120);
    const QString rejects = TRejectFile::PathFor(Dir.path(), QStringLiteral("VNH_K"));
    ASSERT_FALSE(QFileInfo::exists(rejects));

    TRun run = Resume(false);
    EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(
        QStringLiteral("Die abgelehnten Zeilen der unterbrochenen Übertragung fehlen: ") + rejects))
        << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("kann nicht fortgesetzt werden")))
        << run.Output.toStdString();
    EXPECT_EQ(TargetIds(), Range(1, kSaved));

    run = Resume(true);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(TargetIds(), Range(1, kRows));
}

INSTANTIATE_TEST_SUITE_P(Systems, ResumeCheck, ::testing::Values(esSQLite, esPostgreSQL, esMySQL),
                         [](const auto& info) { return SystemName(info.param).toStdString(); });

} // namespace
