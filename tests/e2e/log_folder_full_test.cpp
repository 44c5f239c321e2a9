// A log folder on a disk that fills up: a folder without room is found before anything is emptied,
// and one that fills up during the run stops it at the next commit, naming the file, with a state
// from which --resume ends as an uninterrupted run does. The folder is a small tmpfs mounted for the
// test, which needs the right to mount.

#include "e2e_support.h"
#include "fault_support.h"
#include "transfer/reject_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kRows = 400;

// Runs a system tool; true when it ended with 0.
bool Tool(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return ok;
}

/// Fills the file system of `folder` until no byte more fits.
void FillUp(const QString& folder)
{
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1024, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
}

class LogFolderFull : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        if (const QString reason = UnavailableReason(GetParam()); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        LogDir = Dir.filePath(QStringLiteral("log"));
        QDir().mkpath(LogDir);
        QString output;
        if (!Tool(QStringLiteral("mount"),
                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                   QStringLiteral("size=64k"), QStringLiteral("tmpfs"), LogDir},
                  &output))
            GTEST_SKIP() << "a small file system cannot be mounted here (mount needs root): "
                         << output.trimmed().toStdString();
        Mounted = true;

        // Every even row is refused by the target, each with a long text: its reject data fills the disk.
        const QString text = QString(300, u'ä');
        Src = std::make_unique<TE2EDatabase>(GetParam());
        Dst = std::make_unique<TE2EDatabase>(GetParam());
        QStringList fill{QStringLiteral("create table VNH_F (ID integer primary key, S varchar(400))")};
        for (int i = 1; i <= kRows; ++i)
            fill << QStringLiteral("insert into VNH_F values (%1, '%2')").arg(i).arg(text);
        Src->Exec(fill);
        Dst->Exec({QStringLiteral("create table VNH_F (ID integer primary key, S varchar(400), "
                                  "check (ID % 2 = 1))"),
                   QStringLiteral("insert into VNH_F values (999, 'alt')")});
        TableList = Dir.filePath(QStringLiteral("tables.txt"));
        WriteListFile(TableList, {QStringLiteral("VNH_F;+")});
    }
    void TearDown() override
    {
        if (Mounted)
            Tool(QStringLiteral("umount"), {LogDir});
    }

    struct TRun {
        int ExitCode = -1;
        QString Output;
    };
    TRun Run(const QStringList& more = {}) const
    {
        QProcess process;
        StartProgram(process,
                     QStringList{QStringLiteral("--source"), Src->ConfigFile(), QStringLiteral("--target"),
                                 Dst->ConfigFile(), QStringLiteral("--tables"), TableList,
                                 QStringLiteral("--log-dir"), LogDir, QStringLiteral("--yes"),
                                 QStringLiteral("--buffer"), QStringLiteral("10")} +
                         more);
        TRun run;
        run.ExitCode = FinishProgram(process, 120000);
        run.Output = QString::fromUtf8(process.readAll());
        return run;
    }
    QStringList TargetIds() const
    {
        return ColumnValues(*Dst->Connect(), QStringLiteral("VNH_F"), QStringLiteral("ID"),
                            QStringLiteral("ID"));
    }

    QTemporaryDir Dir;
    QString LogDir;
    bool Mounted = false;
    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    QString TableList;
};

TEST_P(LogFolderFull, NoRoomIsFoundBeforeAnythingIsEmptied)
{
    FillUp(LogDir);
    const TRun run = Run();
    EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(
        QStringLiteral("In das Verzeichnis \"%1\" kann das Fehlerprotokoll nicht geschrieben werden")
            .arg(LogDir)))
        << run.Output.toStdString();
    EXPECT_EQ(TargetIds(), QStringList{"999"});
}

TEST_P(LogFolderFull, FullDuringTheRunStopsItAndTheResumeEndsTheCopy)
{
    const QString rejects = TRejectFile::PathFor(LogDir, QStringLiteral("VNH_F"));
    TRun run = Run();
    EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
    // The reject data or the state, whichever meets the full disk first.
    EXPECT_TRUE(run.Output.contains(QStringLiteral("Die Datei %1/Transfer_").arg(LogDir)) &&
                run.Output.contains(QStringLiteral("kann nicht geschrieben werden")))
        << run.Output.toStdString();
    const qsizetype stoppedAt = TargetIds().size();
    EXPECT_LT(stoppedAt, kRows / 2) << "the run went on after the disk was full";

    // Room again: the resume ends the copy with every row once and every refused row's data once.
    ASSERT_TRUE(
        Tool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,size=4m"), LogDir}));
    run = Run({QStringLiteral("--resume")});
    EXPECT_EQ(run.ExitCode, 2) << run.Output.toStdString();
    QStringList odd;
    for (int i = 1; i <= kRows; i += 2)
        odd << QString::number(i);
    EXPECT_EQ(TargetIds(), odd);

    const QStringList lines =
        QString::fromUtf8(FileBytes(rejects)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + kRows / 2) << "header and one line per refused row";
    for (int i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(lines.at(i).startsWith(QString::number(2 * i) + u';')) << lines.at(i).toStdString();
        EXPECT_TRUE(lines.at(i).contains(QString(300, u'ä'))) << lines.at(i).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, LogFolderFull, ::testing::Values(esSQLite, esPostgreSQL),
                         [](const auto& info) { return SystemName(info.param).toStdString(); });

} // namespace
