// The built program without a window: exit codes, the printed summary, the pause after emptying that
// "-rm744" asks for, and Ctrl-C as cancel.

#include "e2e_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#ifdef __linux__
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Empty when the build defines no program path; every fixture's SetUp then skips the test instead
// of failing it.
QString ProgramPath()
{
#ifdef VNH_TRANSFER_PROGRAM
    return QStringLiteral(VNH_TRANSFER_PROGRAM);
#else
    return {};
#endif
}

// ExitCode stays -1 unless the program ended by itself: killed after a timeout, ended by a signal,
// or never started because forkpty failed.
struct TProgramRun {
    int ExitCode = -1;
    QString Output; // standard output and error
};

/// Runs the program with no terminal on standard input.
TProgramRun RunProgram(const QStringList& arguments)
{
    // Standard input is the null device, so the program finds no terminal to ask on. The "no --yes
    // and no terminal answers no" case relies on this: it expects exit code 3 and an untouched
    // target. The two channels are merged, so Output holds both error and normal text in the order
    // written.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(ProgramPath(), arguments);
    // After 120 s the process is killed. That makes exitStatus a crash, so the run reports -1
    // rather than whatever exit code Qt holds.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    TProgramRun run;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Output = QString::fromUtf8(process.readAll());
    return run;
}

// Each line, the last one included, ends in CRLF. If the file cannot be opened, ASSERT_TRUE
// returns from this void function and the test fails without writing.
void WriteLines(const QString& fileName, const QStringList& lines)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

// Every test starts with fresh SQLite files on both sides. The target's VNH_Check refuses I = 3,
// so of the source's three VNH_Check rows exactly one fails on the way in.
class Headless : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (ProgramPath().isEmpty() || !QFileInfo::exists(ProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        Src = std::make_unique<TE2EDatabase>(esSQLite);
        Dst = std::make_unique<TE2EDatabase>(esSQLite);
        const QStringList ddl = {
            QStringLiteral("create table VNH_Ok (ID integer primary key, I integer)"),
            QStringLiteral("create table VNH_Check (ID integer primary key, I integer)")};
        Src->Exec(ddl);
        Src->Exec({QStringLiteral("insert into VNH_Ok values (1, 1), (2, 2), (3, 3), (4, 4), (5, 5)"),
                   QStringLiteral("insert into VNH_Check values (1, 1), (2, 2), (3, 3)")});
        // VNH_Ok is created alike on both sides with ddl[0]; only VNH_Check differs.
        Dst->Exec({ddl[0], QStringLiteral(
                               "create table VNH_Check (ID integer primary key, I integer check (I <> 3))")});
        OkList = Dir.filePath(QStringLiteral("ok.txt"));
        MixedList = Dir.filePath(QStringLiteral("mixed.txt"));
        WriteLines(OkList, {QStringLiteral("VNH_Ok")});
        // With MixedList a run copies 5 VNH_Ok rows plus VNH_Check rows 1 and 2, giving the
        // "Zeilen kopiert: 7, fehlerhafte Zeilen: 1" the failed-rows case expects.
        WriteLines(MixedList, {QStringLiteral("VNH_Ok"), QStringLiteral("VNH_Check;+")});
    }

    /// The target as an earlier run left it: one old row that emptying removes.
    void ResetTarget()
    {
        // Row 99 marks a target that was not emptied; the cases expect {"99"} when the program
        // stops before emptying. The log is removed so each case's log check sees only its own
        // run.
        Dst->Exec({QStringLiteral("delete from VNH_Ok"), QStringLiteral("delete from VNH_Check"),
                   QStringLiteral("insert into VNH_Ok values (99, 99)")});
        QFile::remove(LogPath());
    }

    QStringList Arguments(const QString& tables, const QStringList& more) const
    {
        return QStringList{QStringLiteral("--source"),  Src->ConfigFile(),
                           QStringLiteral("--target"),  Dst->ConfigFile(),
                           QStringLiteral("--tables"),  tables,
                           QStringLiteral("--log-dir"), Dir.path()} +
               more;
    }

    QStringList OkIds()
    {
        return ColumnValues(*Dst->Connect(), QStringLiteral("VNH_Ok"), QStringLiteral("ID"),
                            QStringLiteral("ID"));
    }
    QString LogPath() const { return Dir.filePath(QStringLiteral("Transfer_Errors.log")); }

    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    QTemporaryDir Dir;
    QString OkList;
    QString MixedList;
};

// Exit codes checked: 0 for success, 2 with failed rows, 3 when the user declines, 64 for
// command-line errors, 1 when the target cannot be reached. Each case starts from ResetTarget.
TEST_F(Headless, ExitCodesSummaryAndTarget)
{
    const QStringList copied = {"1", "2", "3", "4", "5"};
    const QStringList untouched = {"99"};
    // Port 1 on the loopback address is where this configuration points; the file has no Password
    // line.
    const QString unreachable = Dir.filePath(QStringLiteral("unreachable.vdbcfg"));
    WriteLines(unreachable, {QStringLiteral("[Korvinconnection]"), QStringLiteral("ProviderName=POSTGRESQL"),
                             QStringLiteral("Server=127.0.0.1"), QStringLiteral("Port=1"),
                             QStringLiteral("Database=nichts"), QStringLiteral("Username=niemand")});
    const struct {
        const char* Name;
        QStringList Arguments;
        int ExitCode;
        QStringList Printed;
        QStringList TargetIds;
        bool Log;
    } cases[] = {
        {"success",
         Arguments(OkList, {"--yes"}),
         0,
         {"Migration beendet", "Tabellen: 1, Zeilen kopiert: 5, fehlerhafte Zeilen: 0"},
         copied,
         false},
        {"failed rows",
         Arguments(MixedList, {"--yes", "--buffer", "1"}),
         2,
         {"Migration beendet", "Tabellen: 2, Zeilen kopiert: 7, fehlerhafte Zeilen: 1", "Fehlerprotokoll: "},
         copied,
         true},
        {"no --yes and no terminal answers no",
         Arguments(OkList, {}),
         3,
         {"Daten in Zieldatenbank werden zuvor gelöscht"},
         untouched,
         false},
        {"-rm744 first with --yes goes on",
         QStringList{"-rm744"} + Arguments(OkList, {"--yes"}),
         0,
         {"Migration beendet"},
         copied,
         false},
        {"--verbose names the table's write path and why",
         Arguments(OkList, {"--yes", "--verbose"}),
         0,
         {"VNH_Ok: Schreibweg prepared (das Ziel nimmt keine COPY-Zeilen)", "Migration beendet"},
         copied,
         false},
        {"--verbose with --row-by-row",
         Arguments(OkList, {"--yes", "--verbose", "--row-by-row"}),
         0,
         {"VNH_Ok: Schreibweg statements (jede Zeile mit ihrer eigenen Anweisung eingestellt)"},
         copied,
         false},
        {"missing --target", {"--source", Src->ConfigFile(), "--yes"}, 64, {"--target"}, untouched, false},
        {"unknown option", Arguments(OkList, {"--yes", "--schnell"}), 64, {"schnell"}, untouched, false},
        {"unreachable target",
         QStringList{"--source", Src->ConfigFile(), "--target", unreachable, "--tables", OkList, "--yes"},
         1,
         {"Fehler beim Verbindungsaufbau zur Ziel"},
         untouched,
         false},
    };
    // SCOPED_TRACE puts the case name on every failure inside one pass of the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetTarget();
        TProgramRun run = RunProgram(c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output.toStdString();
        for (const QString& text : c.Printed)
            EXPECT_TRUE(run.Output.contains(text)) << text.toStdString() << " not in:\n"
                                                   << run.Output.toStdString();
        EXPECT_EQ(OkIds(), c.TargetIds);
        EXPECT_EQ(QFileInfo::exists(LogPath()), c.Log);
    }
}

#ifdef __linux__

/// Runs the program on a pseudo terminal and types each answer once its question has appeared.
TProgramRun RunOnTerminal(const QStringList& arguments, const QList<QPair<QByteArray, QByteArray>>& answers)
{
    // All strings are pushed before any data() pointer is taken, so the pointers in argv stay
    // valid for execv.
    std::vector<std::string> strings = {ProgramPath().toStdString()};
    for (const QString& argument : arguments)
        strings.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    TProgramRun run;
    int master = -1;
    // The child gets the pseudo terminal as its controlling terminal and standard streams, so the
    // program sees a terminal and asks its questions. The parent reads and writes through master.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        // execv does not search PATH, so argv[0] must be the program's full path. If exec fails,
        // the child leaves with 127 without running the parent's cleanup.
        execv(argv[0], argv.data());
        _exit(127);
    }
    QByteArray output;
    qsizetype searchFrom = 0;
    qsizetype next = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        pollfd fd{master, POLLIN, 0};
        // The 200 ms poll lets the answer check below run even when no new output came. A read of
        // zero or less (EIO once the child has closed the terminal) ends the loop.
        if (poll(&fd, 1, 200) > 0) {
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // the program closed the terminal
            output.append(buffer, n);
        }
        // Answers are sent strictly in order. searchFrom moves past each matched question, so a
        // later question is looked for only in output that came after the previous one.
        if (next < answers.size()) {
            qsizetype at = output.indexOf(answers[next].first, searchFrom);
            if (at >= 0) {
                searchFrom = at + answers[next].first.size();
                const QByteArray& answer = answers[next].second;
                if (write(master, answer.constData(), answer.size()) != answer.size())
                    break;
                ++next;
            }
        }
    }
    int status = 0;
    // WNOHANG returns 0 while the child still runs, for example after the 120 s limit. Only then
    // is it killed and reaped.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    // A child ended by a signal reports -1, like RunProgram.
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Output = QString::fromUtf8(output);
    return run;
}

// Answering j to emptying and n to the pause question ends the run with 3. Row 99 is already gone,
// so the empty target shows that emptying happened before the pause and copying did not.
TEST_F(Headless, RM744AsFirstArgumentPausesAfterEmptying)
{
    ResetTarget();
    // Yes to emptying, no to going on: the target stays empty.
    TProgramRun run = RunOnTerminal(QStringList{"-rm744"} + Arguments(OkList, {}),
                                    {{"zuvor gelöscht", "j\n"}, {"Tabellen gelöscht...weiter?", "n\n"}});
    EXPECT_EQ(run.ExitCode, 3) << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("Tabellen gelöscht...weiter?")))
        << run.Output.toStdString();
    EXPECT_TRUE(OkIds().isEmpty());

    // Yes to both questions: the transfer runs.
    ResetTarget();
    run = RunOnTerminal(QStringList{"-rm744"} + Arguments(OkList, {}),
                        {{"zuvor gelöscht", "j\n"}, {"Tabellen gelöscht...weiter?", "j\n"}});
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(OkIds(), (QStringList{"1", "2", "3", "4", "5"}));
}

// 200000 source rows make the copy long enough to interrupt. The wait for "Verbindungsaufbau
// erfolgreich" and a further 700 ms aim the SIGINT into the copy itself.
TEST_F(Headless, InterruptCancelsAndCommitsWhatWasCopied)
{
    Src->Exec({QStringLiteral("create table VNH_Gross (ID integer primary key, S varchar(40))"),
               QStringLiteral(
                   "insert into VNH_Gross with recursive n(i) as (select 1 union all select i + 1 from n "
                   "where i < 200000) select i, 'Zeile ' || i from n")});
    Dst->Exec({QStringLiteral("create table VNH_Gross (ID integer primary key, S varchar(40))")});
    const QString list = Dir.filePath(QStringLiteral("gross.txt"));
    WriteLines(list, {QStringLiteral("VNH_Gross")});

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(ProgramPath(), Arguments(list, {"--yes"}));
    ASSERT_TRUE(process.waitForStarted());
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // The wait also ends if the program stops on its own or after 60 s; the SIGINT is sent
    // regardless.
    while (!output.contains("Verbindungsaufbau erfolgreich") && clock.elapsed() < 60000 &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        output += process.readAll();
    }
    QThread::msleep(700);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(120000));
    output += process.readAll();
    const QString text = QString::fromUtf8(output);

    // A normal exit with code 3 shows SIGINT was handled as a cancel rather than ending the
    // process by the signal.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << text.toStdString();
    EXPECT_EQ(process.exitCode(), 3) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Abbruch durch Benutzer"))) << text.toStdString();
    // Takes the first "Zeilen kopiert:" number printed. The target count must equal it, so a
    // cancelled run commits what it reports and nothing more.
    QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Zeilen kopiert: (\\d+)")).match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    const qint64 copied = match.captured(1).toLongLong();
    EXPECT_LT(copied, 200000) << "the interrupt came too late to show anything";
    EXPECT_EQ(Dst->Count(QStringLiteral("VNH_Gross")), copied) << "every row reported as copied is committed";
    // The table cut short is named with what it holds, so nobody takes it for complete.
    EXPECT_TRUE(
        text.contains(QStringLiteral("Unvollständig: VNH_Gross enthält %1 von 200000 Zeilen").arg(copied)))
        << text.toStdString();
}

#endif

} // namespace
