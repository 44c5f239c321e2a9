// A run interrupted at a random point (SIGKILL, Ctrl-C, the target server stopped hard) and then
// continued with --resume leaves the target as an uninterrupted run does, logs the same refused
// rows and writes the same reject data, and does not write the tables again that were done before
// the interruption. On PostgreSQL, SQLite, MariaDB and Firebird server targets (an embedded Firebird
// file cannot be watched from a second process while the run has it open). The points of
// interruption follow a seed that the test prints; VNH_RESUME_SEED=<number> runs it again with that seed.

#include "e2e_support.h"
#include "fault_support.h"
#include "transfer/run_state.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <iostream>
#include <optional>
#include <random>

namespace {

constexpr int kTimeoutMs = 90000;

// Three kinds of table: a whole-number key, a text key, no key (copied again on a resume). Every
// 97th row of VNH_RA is refused by the target.
const QStringList kTables = {QStringLiteral("VNH_RA"), QStringLiteral("VNH_RB"), QStringLiteral("VNH_RC")};
const QStringList kListLines = {QStringLiteral("VNH_RA;+"), QStringLiteral("VNH_RB;+"),
                                QStringLiteral("VNH_RC;+")};
constexpr int kRows = 600;

enum TInterruption { inKill, inCtrlC, inServerStop };

struct TCase {
    TInterruption Interruption;
    int Buffer;
    bool RowByRow;
};

// `kind` is the target's, or nothing for the SQLite source.
QStringList TableDDL(std::optional<TE2ESystem> kind)
{
    // Firebird has no % operator.
    const QString check = !kind                 ? QString()
                          : *kind == esFirebird ? QStringLiteral(" check (mod(ID, 97) <> 0)")
                                                : QStringLiteral(" check (ID % 97 <> 0)");
    return {QStringLiteral("create table VNH_RA (ID integer primary key, S varchar(40)%1)").arg(check),
            QStringLiteral("create table VNH_RB (K varchar(20) primary key, V integer)"),
            QStringLiteral("create table VNH_RC (A integer, B varchar(40))")};
}

// Counts the rows inserted into each target table, committed ones only; on the servers also slows
// every insert down (about a thousand rows a second at most), so that the interruption lands inside
// the tables.
QStringList CountingTriggers(TE2ESystem kind)
{
    QStringList ddl{QStringLiteral("create table vnh_inserts (t varchar(20) primary key, n integer)")};
    for (const QString& table : kTables)
        ddl << QStringLiteral("insert into vnh_inserts values ('%1', 0)").arg(table);
    if (kind == esSQLite) {
        ddl << QStringLiteral("create table vnh_slow (x integer)")
            << QStringLiteral(
                   "insert into vnh_slow with recursive c(x) as (select 1 union all select x + 1 from c "
                   "limit 20000) select x from c");
    }
    if (kind == esPostgreSQL) {
        ddl << QStringLiteral(
            "create function vnh_count() returns trigger language plpgsql as $$ begin "
            "perform pg_sleep(0.001); update vnh_inserts set n = n + 1 where t = TG_ARGV[0]; "
            "return new; end $$");
    }
    for (const QString& table : kTables) {
        switch (kind) {
        case esPostgreSQL:
            ddl << QStringLiteral(
                       "create trigger vnh_count before insert on %1 for each row execute function "
                       "vnh_count('%1')")
                       .arg(table);
            break;
        case esMySQL:
            ddl << QStringLiteral("create trigger vnh_count_%1 before insert on %1 for each row begin "
                                  "do sleep(0.001); update vnh_inserts set n = n + 1 where t = '%1'; end")
                       .arg(table);
            break;
        case esFirebird:
            // Firebird 3 has no sleep: a loop of its own slows each insert down instead.
            ddl << QStringLiteral("create trigger vnh_count_%1 for %1 before insert as "
                                  "declare i integer = 0; begin while (i < 20000) do i = i + 1; "
                                  "update vnh_inserts set n = n + 1 where t = '%1'; end")
                       .arg(table);
            break;
        case esSQLite:
            // SQLite has no sleep: a scan of a helper table slows each insert down instead.
            ddl << QStringLiteral("create trigger vnh_count_%1 after insert on %1 begin "
                                  "select count(*) from vnh_slow where x + 0 >= 0; "
                                  "update vnh_inserts set n = n + 1 where t = '%1'; end")
                       .arg(table);
            break;
        default:
            break;
        }
    }
    return ddl;
}

void FillSource(const TE2EDatabase& source)
{
    const QString numbers =
        QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c limit %1) ")
            .arg(kRows);
    source.Exec(TableDDL(std::nullopt) +
                QStringList{QStringLiteral("insert into VNH_RA ") + numbers +
                                QStringLiteral("select x, 'Zeile ' || x from c"),
                            // The text key's order differs from the insertion order.
                            QStringLiteral("insert into VNH_RB ") + numbers +
                                QStringLiteral("select 'K' || ((x * 7919) % 1000003), x from c"),
                            QStringLiteral("insert into VNH_RC ") + numbers +
                                QStringLiteral("select x % 10, 'ohne Schlüssel ' || x from c")});
}

QString Snapshot(TConnection& connection)
{
    QString text;
    for (const QString& table : kTables) {
        TQuery query(connection);
        query.SetSQL(QStringLiteral("select * from %1 order by 1, 2").arg(table));
        query.Open();
        text += table + u'\n';
        for (; !query.Eof(); query.Next())
            text += query.Fields(0).AsString() + u'|' + query.Fields(1).AsString() + u'\n';
    }
    return text;
}

qint64 Inserts(TConnection& connection, const QString& table)
{
    TQuery query(connection);
    query.SetSQL(QStringLiteral("select n from vnh_inserts where t = '%1'").arg(table));
    query.Open();
    return query.Fields(0).AsLargeInt();
}

qint64 TargetRows(TConnection& connection)
{
    qint64 rows = 0;
    for (const QString& table : kTables)
        rows += std::max<qint64>(0, CountRows(connection, table));
    return rows;
}

// The lines of the rows VNH_RA's check refused (a resumed log may also name the break or a table
// copied again).
QStringList RefusedLines(const QString& log)
{
    QStringList lines;
    for (const QString& line : log.split(u'\n')) {
        if (line.startsWith(QStringLiteral("VNH_RA: ")) &&
            line.contains(QStringLiteral("constraint"), Qt::CaseInsensitive))
            lines << line.trimmed();
    }
    return lines;
}

// VNH_RESUME_SEED when set (a whole number), else a new random seed.
unsigned RunSeed()
{
    bool given = false;
    const unsigned seed = qEnvironmentVariable("VNH_RESUME_SEED").toUInt(&given);
    return given ? seed : std::random_device()();
}

QString FileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class Resume : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        if (GetParam() == esPostgreSQL) {
            Server = std::make_unique<TPrivatePostgres>();
            if (!Server->Error().isEmpty())
                GTEST_SKIP() << Server->Error().toStdString();
        }
        if (GetParam() != esPostgreSQL) {
            if (QString reason = UnavailableReason(GetParam()); !reason.isEmpty())
                GTEST_SKIP() << reason.toStdString();
        }
        FillSource(Source);
        WriteListFile(Dir.filePath(QStringLiteral("tables.txt")), kListLines);
    }

    /// A new target with the tables; returns its configuration file.
    QString NewTarget(const QString& name)
    {
        QStringList ddl = TableDDL(GetParam()) + CountingTriggers(GetParam());
        if (GetParam() == esPostgreSQL) {
            Server->CreateDatabase(name);
            auto setup = Server->Connect(name);
            for (const QString& statement : ddl)
                setup->ExecSQL(statement);
            const QString config = Dir.filePath(name + QStringLiteral(".vdbcfg"));
            WritePostgresConfig(config, Server->Params(), name);
            Configs[config] = [this, name] { return Server->Connect(name); };
            Names[config] = name;
            return config;
        }
        Targets.push_back(std::make_unique<TE2EDatabase>(GetParam()));
        TE2EDatabase* target = Targets.back().get();
        target->Exec(ddl);
        Configs[target->ConfigFile()] = [target] { return target->Connect(); };
        Names[target->ConfigFile()] = target->Name();
        return target->ConfigFile();
    }
    std::unique_ptr<TConnection> Connect(const QString& config) { return Configs[config](); }
    /// A file of the run in `logDir` with the target database's name (which MariaDB's messages
    /// carry) put as "DB".
    QString RunFile(const QString& logDir, const QString& config, const QString& name)
    {
        QString text = FileText(logDir + u'/' + name);
        if (!Names[config].isEmpty())
            text.replace(Names[config], QStringLiteral("DB"));
        return text;
    }

    QStringList Arguments(const QString& target, const QString& logDir, int buffer) const
    {
        return {QStringLiteral("--source"),  Source.ConfigFile(),
                QStringLiteral("--target"),  target,
                QStringLiteral("--tables"),  Dir.filePath(QStringLiteral("tables.txt")),
                QStringLiteral("--log-dir"), logDir,
                QStringLiteral("--buffer"),  QString::number(buffer),
                QStringLiteral("--yes")};
    }

    int Run(const QStringList& arguments, bool rowByRow, QString* output = nullptr)
    {
        QProcess program;
        Environment(program, rowByRow);
        StartProgram(program, arguments);
        const int code = FinishProgram(program, kTimeoutMs);
        if (output)
            *output = QString::fromUtf8(program.readAll());
        return code;
    }

    static void Environment(QProcess& program, bool rowByRow)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VNH_ROW_BY_ROW"),
                           rowByRow ? QStringLiteral("1") : QStringLiteral("0"));
        program.setProcessEnvironment(environment);
    }

    std::unique_ptr<TPrivatePostgres> Server;
    TE2EDatabase Source{esSQLite};
    std::vector<std::unique_ptr<TE2EDatabase>> Targets;
    std::map<QString, std::function<std::unique_ptr<TConnection>()>> Configs;
    std::map<QString, QString> Names;
    QTemporaryDir Dir;
};

TEST_P(Resume, InterruptedRunContinuedEqualsAnUninterruptedOne)
{
    // The uninterrupted run everything is compared with.
    const QString referenceLog = Dir.filePath(QStringLiteral("reference"));
    QDir().mkpath(referenceLog);
    const QString referenceConfig = NewTarget(QStringLiteral("vnh_resume_ref"));
    ASSERT_EQ(Run(Arguments(referenceConfig, referenceLog, 49), false), 2);
    const QString reference = Snapshot(*Connect(referenceConfig));
    const QStringList referenceRefused =
        RefusedLines(RunFile(referenceLog, referenceConfig, QStringLiteral("Transfer_Errors.log")));
    const QString referenceRejects =
        RunFile(referenceLog, referenceConfig, QStringLiteral("Transfer_Rejects_VNH_RA.csv"));
    ASSERT_EQ(referenceRefused.size(), kRows / 97);
    EXPECT_FALSE(QFile::exists(referenceLog + QStringLiteral("/Transfer_State.json")))
        << "a finished run keeps no state";

    std::vector<TCase> cases = {{inKill, 1, true}, {inKill, 49, false}, {inCtrlC, 49, false}};
    if (GetParam() != esMySQL)
        cases.push_back({inKill, 500, false});
    if (GetParam() == esPostgreSQL)
        cases.push_back({inServerStop, 49, true});
    // Where each case interrupts the run comes from one seed, new every run unless
    // VNH_RESUME_SEED gives it; it is printed, so that a failed run can be repeated exactly.
    const unsigned seed = RunSeed();
    std::cout << "[ seed     ] VNH_RESUME_SEED=" << seed << std::endl;
    RecordProperty("VNH_RESUME_SEED", std::to_string(seed));
    SCOPED_TRACE("VNH_RESUME_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    int number = 0;
    for (const TCase& c : cases) {
        const qint64 stopAt = std::uniform_int_distribution<qint64>(50, 3 * kRows - 200)(random);
        SCOPED_TRACE(QStringLiteral("case %1: interruption %2, buffer %3, %4, after %5 rows")
                         .arg(number)
                         .arg(c.Interruption)
                         .arg(c.Buffer)
                         .arg(c.RowByRow ? QStringLiteral("row by row") : QStringLiteral("batches"))
                         .arg(stopAt)
                         .toStdString());
        const QString database = QStringLiteral("vnh_resume_%1").arg(number++);
        const QString config = NewTarget(database);
        const QString logDir = Dir.filePath(database);
        QDir().mkpath(logDir);

        QProcess program;
        Environment(program, c.RowByRow);
        StartProgram(program, Arguments(config, logDir, c.Buffer));
        {
            auto watcher = Connect(config);
            ASSERT_TRUE(WaitWhileRunning(
                program, [&] { return TargetRows(*watcher) >= stopAt; }, kTimeoutMs))
                << program.readAll().toStdString();
        }
        if (c.Interruption == inKill) {
            ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
            FinishProgram(program, kTimeoutMs);
        } else if (c.Interruption == inCtrlC) {
            ::kill(static_cast<pid_t>(program.processId()), SIGINT);
            EXPECT_EQ(FinishProgram(program, kTimeoutMs), 3);
        } else {
            ASSERT_TRUE(Server->StopImmediately());
            EXPECT_EQ(FinishProgram(program, kTimeoutMs), 1);
            ASSERT_TRUE(Server->Start());
        }
        ASSERT_TRUE(QFile::exists(logDir + QStringLiteral("/Transfer_State.json")));

        // The tables the state calls done, and the rows inserted into them before the resume.
        const std::optional<TRunState> state = TRunState::Load(logDir);
        ASSERT_TRUE(state.has_value());
        QStringList done;
        for (size_t i = 0; i < state->Tables.size(); ++i) {
            const TTableState& table = state->Tables[i];
            const QString name = kTables.at(static_cast<qsizetype>(i));
            if (table.Done) {
                done << name;
            } else if (i < 2 && table.Committed > 0) {
                // A table with a key cut short records where to go on.
                EXPECT_FALSE(table.Position.isEmpty()) << name.toStdString();
            }
        }
        std::vector<qint64> insertsBefore;
        for (const QString& table : done)
            insertsBefore.push_back(Inserts(*Connect(config), table));

        QString output;
        const int code =
            Run(Arguments(config, logDir, c.Buffer) << QStringLiteral("--resume"), c.RowByRow, &output);
        EXPECT_EQ(code, 2) << output.toStdString();
        auto target = Connect(config);
        EXPECT_EQ(Snapshot(*target), reference);
        for (size_t i = 0; i < insertsBefore.size(); ++i)
            EXPECT_EQ(Inserts(*target, done.at(static_cast<qsizetype>(i))), insertsBefore[i])
                << done.at(static_cast<qsizetype>(i)).toStdString() << " written again";
        EXPECT_EQ(RefusedLines(RunFile(logDir, config, QStringLiteral("Transfer_Errors.log"))),
                  referenceRefused);
        // The refused rows as data: those before the interruption kept, none twice.
        EXPECT_EQ(RunFile(logDir, config, QStringLiteral("Transfer_Rejects_VNH_RA.csv")), referenceRejects);
        EXPECT_FALSE(QFile::exists(logDir + QStringLiteral("/Transfer_State.json")));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Resume, ::testing::Values(esPostgreSQL, esSQLite, esMySQL, esFirebird),
                         SystemParamName);

// A resume refuses a state that belongs to another target, and one that is missing.
TEST(ResumeRefused, ForAnotherTargetOrWithoutState)
{
    if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
        GTEST_SKIP() << "the program VNH_Transfer is not built";
    QTemporaryDir dir;
    TE2EDatabase source(esSQLite);
    FillSource(source);
    TE2EDatabase first(esSQLite);
    TE2EDatabase other(esSQLite);
    first.Exec(TableDDL(esSQLite));
    other.Exec(TableDDL(esSQLite));
    WriteListFile(dir.filePath(QStringLiteral("tables.txt")), kListLines);
    const auto arguments = [&](const TE2EDatabase& target) {
        return QStringList{QStringLiteral("--source"),  source.ConfigFile(),
                           QStringLiteral("--target"),  target.ConfigFile(),
                           QStringLiteral("--tables"),  dir.filePath(QStringLiteral("tables.txt")),
                           QStringLiteral("--log-dir"), dir.path(),
                           QStringLiteral("--yes"),     QStringLiteral("--resume")};
    };
    QProcess program;
    StartProgram(program, arguments(first));
    EXPECT_EQ(FinishProgram(program, kTimeoutMs), 1);
    EXPECT_TRUE(QString::fromUtf8(program.readAll()).contains(QStringLiteral("Transfer_State.json")));

    // A state of a run into the first target, as a Ctrl-C right after the start leaves it.
    QProcess interrupted;
    QStringList startAnew = arguments(first);
    startAnew.removeLast();
    StartProgram(interrupted, startAnew);
    ASSERT_TRUE(WaitWhileRunning(
        interrupted, [&] { return QFile::exists(dir.filePath(QStringLiteral("Transfer_State.json"))); },
        kTimeoutMs));
    ::kill(static_cast<pid_t>(interrupted.processId()), SIGKILL);
    FinishProgram(interrupted, kTimeoutMs);

    QProcess elsewhere;
    StartProgram(elsewhere, arguments(other));
    EXPECT_EQ(FinishProgram(elsewhere, kTimeoutMs), 1);
    EXPECT_TRUE(QString::fromUtf8(elsewhere.readAll())
                    .contains(QStringLiteral("das Ziel ist nicht dieselbe Datenbank")));
    EXPECT_EQ(other.Count(kTables.at(0)), 0);
}

} // namespace
