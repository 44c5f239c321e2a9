// The headless program when things break under it: the target server dies, the program is killed,
// the source connection is cut, the log folder cannot be written. What the target holds must be
// whole committed transactions, and what the program says must match it.

#include "e2e_support.h"
#include "fault_support.h"

#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QString kTable = QStringLiteral("VNH_Big");
// Generous for a loaded two-core machine; a run that hangs still ends the test in time.
constexpr int kRowsSeenTimeoutMs = 30000;
constexpr int kEndTimeoutMs = 30000;

QString BigTableDDL()
{
    return QStringLiteral("create table VNH_Big (ID integer primary key, I integer, S varchar(50), T text)");
}

// Slows every insert into the target table down (to about a thousand rows a second at most), so
// that the fault lands in the middle of the table however fast the machine is.
QStringList SlowTargetDDL()
{
    return {QStringLiteral("create function vnh_slow() returns trigger language plpgsql as "
                           "$$ begin perform pg_sleep(0.001); return new; end $$"),
            QStringLiteral(
                "create trigger vnh_slow before insert on VNH_Big for each row execute function vnh_slow()")};
}

void FillSqliteSource(const TE2EDatabase& db, int rows)
{
    db.Exec(
        {BigTableDDL(),
         QStringLiteral("insert into VNH_Big with recursive c(x) as (select 1 union all select x + 1 from c "
                        "limit %1) select x, x * 7, 'Zeile ' || x, 'Text ' || x from c")
             .arg(rows)});
}

struct TPrefix {
    qint64 Rows = -1;
    bool Whole = false; // keys 1..Rows, every row with the source's values
};

/// Whether the target holds exactly the first rows of the source, as they were generated.
TPrefix TargetPrefix(TConnection& connection)
{
    TQuery query(connection);
    query.SetSQL(
        QStringLiteral("select count(*), coalesce(min(ID), 1), coalesce(max(ID), 0), "
                       "count(case when S = 'Zeile ' || ID and I = ID * 7 then 1 end) from VNH_Big"));
    query.Open();
    TPrefix prefix;
    prefix.Rows = query.Fields(0).AsLargeInt();
    prefix.Whole = query.Fields(1).AsLargeInt() == 1 && query.Fields(2).AsLargeInt() == prefix.Rows &&
                   query.Fields(3).AsLargeInt() == prefix.Rows;
    return prefix;
}

class TransferFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        TableList = Dir.filePath(QStringLiteral("tables.txt"));
        WriteListFile(TableList, {kTable});
    }

    QStringList Arguments(const QString& source, const QString& target, int buffer) const
    {
        return {QStringLiteral("--source"),  source,
                QStringLiteral("--target"),  target,
                QStringLiteral("--tables"),  TableList,
                QStringLiteral("--log-dir"), Dir.path(),
                QStringLiteral("--buffer"),  QString::number(buffer),
                QStringLiteral("--yes")};
    }
    /// The program's words and its log hold neither form of the password of a configuration file.
    void ExpectNoPassword(const QString& output, const QString& config, const QString& password) const
    {
        const QString stored = TIniFile(config).ReadString(QStringLiteral("Korvinconnection"),
                                                           QStringLiteral("Password"), QString());
        for (const QString& text : {output, LogText()})
            for (const QString& secret : {password, stored})
                EXPECT_FALSE(!secret.isEmpty() && text.contains(secret)) << text.toStdString();
    }
    QString LogText() const
    {
        return QString::fromUtf8(FileBytes(Dir.filePath(QStringLiteral("Transfer_Errors.log"))));
    }

    QTemporaryDir Dir;
    QString TableList;
};

// The target server dies hard in the middle of the table.
TEST_F(TransferFaults, TargetServerStopsMidTable)
{
    TPrivatePostgres server;
    if (!server.Error().isEmpty())
        GTEST_SKIP() << server.Error().toStdString();
    const QString database = QStringLiteral("vnh_fault_target");
    server.CreateDatabase(database);
    {
        auto setup = server.Connect(database);
        for (const QString& statement : QStringList{BigTableDDL()} + SlowTargetDDL())
            setup->ExecSQL(statement);
    }
    const QString targetConfig = Dir.filePath(QStringLiteral("target.vdbcfg"));
    WritePostgresConfig(targetConfig, server.Params(), database);

    TE2EDatabase source(esSQLite);
    const int sourceRows = 100000;
    FillSqliteSource(source, sourceRows);

    const int buffer = 49; // a commit after every 50 rows
    QProcess program;
    StartProgram(program, Arguments(source.ConfigFile(), targetConfig, buffer));
    qint64 seen = 0;
    {
        auto watcher = server.Connect(database);
        ASSERT_TRUE(WaitWhileRunning(
            program, [&] { return (seen = CountRows(*watcher, kTable)) >= 3 * 50; }, kRowsSeenTimeoutMs))
            << program.readAll().toStdString();
    }
    ASSERT_TRUE(server.StopImmediately());

    const int exitCode = FinishProgram(program, kEndTimeoutMs);
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(exitCode, 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Die Migration wurde wegen eines Fehlers abgebrochen: ")))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Migration beendet"))) << output.toStdString();
    EXPECT_TRUE(LogText().startsWith(kTable + QStringLiteral(": "))) << LogText().toStdString();
    ExpectNoPassword(output, targetConfig, server.Params().Password);

    ASSERT_TRUE(server.Start());
    TPrefix target = TargetPrefix(*server.Connect(database));
    EXPECT_TRUE(target.Whole);
    EXPECT_EQ(target.Rows % (buffer + 1), 0) << target.Rows;
    EXPECT_GE(target.Rows, seen); // nothing committed was lost
    EXPECT_LT(target.Rows, sourceRows);
    // A commit on its way when the server died may have landed unheard of: then one transaction
    // more is in the target than the program could count.
    const qint64 printed = PrintedRowsCopied(output);
    EXPECT_TRUE(printed == target.Rows || printed == target.Rows - (buffer + 1))
        << "printed " << printed << ", target holds " << target.Rows;
}

// A target that is gone ends the table at once, on either write path: the log names the break once,
// not as a failed row, a lost commit and a failed run each.
TEST_F(TransferFaults, BrokenTargetEndsTheTableInsteadOfFailingEveryRow)
{
    TPrivatePostgres server;
    if (!server.Error().isEmpty())
        GTEST_SKIP() << server.Error().toStdString();
    for (const bool rowByRow : {false, true}) {
        SCOPED_TRACE(rowByRow ? "row by row" : "in batches");
        const QString database =
            rowByRow ? QStringLiteral("vnh_broken_rows") : QStringLiteral("vnh_broken_batches");
        server.CreateDatabase(database);
        {
            auto setup = server.Connect(database);
            for (const QString& statement : QStringList{BigTableDDL()} + SlowTargetDDL())
                setup->ExecSQL(statement);
        }
        const QString targetConfig = Dir.filePath(database + QStringLiteral(".vdbcfg"));
        WritePostgresConfig(targetConfig, server.Params(), database);
        TE2EDatabase source(esSQLite);
        FillSqliteSource(source, 20000);

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VNH_ROW_BY_ROW"),
                           rowByRow ? QStringLiteral("1") : QStringLiteral("0"));
        program.setProcessEnvironment(environment);
        StartProgram(program, Arguments(source.ConfigFile(), targetConfig, 49));
        {
            auto watcher = server.Connect(database);
            ASSERT_TRUE(WaitWhileRunning(
                program, [&] { return CountRows(*watcher, kTable) >= 100; }, kRowsSeenTimeoutMs))
                << program.readAll().toStdString();
        }
        ASSERT_TRUE(server.StopImmediately());
        EXPECT_EQ(FinishProgram(program, kEndTimeoutMs), 1);
        // The server's message may take several lines; each logged event begins with the table.
        const qsizetype events = LogText().count(kTable + QStringLiteral(": "));
        EXPECT_EQ(events, 1) << LogText().toStdString();
        ASSERT_TRUE(server.Start());
    }
}

// The program dies by SIGKILL in the middle of the table; a second whole run repairs the target.
TEST_F(TransferFaults, KilledProgramLeavesWholeTransactionsAndRerunCompletes)
{
    if (QString reason = UnavailableReason(esPostgreSQL); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esPostgreSQL);
    const int sourceRows = 20000;
    FillSqliteSource(source, sourceRows);
    target.Exec(QStringList{BigTableDDL()} + SlowTargetDDL());

    const int buffer = 99;
    auto watcher = target.Connect();
    {
        QProcess program;
        StartProgram(program, Arguments(source.ConfigFile(), target.ConfigFile(), buffer));
        ASSERT_TRUE(WaitWhileRunning(
            program, [&] { return CountRows(*watcher, kTable) >= 2 * 100; }, kRowsSeenTimeoutMs))
            << program.readAll().toStdString();
        program.kill(); // SIGKILL
        EXPECT_EQ(FinishProgram(program, kEndTimeoutMs), -1);
    }
    TPrefix killed = TargetPrefix(*watcher);
    EXPECT_TRUE(killed.Whole);
    EXPECT_EQ(killed.Rows % (buffer + 1), 0) << killed.Rows;
    EXPECT_LT(killed.Rows, sourceRows);
    watcher->ExecSQL(QStringLiteral("drop trigger vnh_slow on VNH_Big"));

    QProcess again;
    StartProgram(again, Arguments(source.ConfigFile(), target.ConfigFile(), 1000));
    const int exitCode = FinishProgram(again, 50000);
    EXPECT_EQ(exitCode, 0) << again.readAll().toStdString();
    EXPECT_EQ(CompareTables(*source.Connect(), *watcher, kTable, QStringLiteral("ID")), QStringList());
}

// Every session of the source database is cut in the middle of the table.
TEST_F(TransferFaults, BrokenSourceConnectionEndsTheTableAsAFailure)
{
    if (QString reason = UnavailableReason(esPostgreSQL); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TE2EDatabase source(esPostgreSQL);
    TE2EDatabase target(esPostgreSQL);
    // No slowed target here: after the cut the program still writes the rows it has read ahead (a
    // block or two of a few thousand rows), and a slow target would make that take long. The table
    // is large enough that the cut still lands in its middle.
    const int sourceRows = 300000;
    source.Exec(
        {BigTableDDL(), QStringLiteral("insert into VNH_Big select x, x * 7, 'Zeile ' || x, 'Text ' || x "
                                       "from generate_series(1, %1) x")
                            .arg(sourceRows)});
    target.Exec({BigTableDDL()});
    const QString sourceName = source.Connect()->Database;

    const int buffer = 99;
    auto watcher = target.Connect();
    QProcess program;
    StartProgram(program, Arguments(source.ConfigFile(), target.ConfigFile(), buffer));
    ASSERT_TRUE(WaitWhileRunning(
        program, [&] { return CountRows(*watcher, kTable) >= 2 * 100; }, kRowsSeenTimeoutMs))
        << program.readAll().toStdString();
    {
        // The provider reads through sessions of its own besides the main one: all of them go.
        TConnection admin;
        TServerParams pg = *TestPostgres();
        admin.ProviderName = QStringLiteral("PostgreSQL");
        admin.Server = pg.Host;
        admin.Port = pg.Port;
        admin.Username = pg.User;
        admin.Password = pg.Password;
        admin.Database = QStringLiteral("postgres");
        admin.Open();
        admin.ExecSQL(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                     "where datname = '%1' and pid <> pg_backend_pid()")
                          .arg(sourceName));
    }

    const int exitCode = FinishProgram(program, kEndTimeoutMs);
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(exitCode, 1) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Migration beendet"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Fehler: Die Migration ist unvollständig: VNH_Big: ")))
        << output.toStdString();
    EXPECT_TRUE(LogText().startsWith(kTable + QStringLiteral(": "))) << LogText().toStdString();
    ExpectNoPassword(output, source.ConfigFile(), TestPostgres()->Password);

    // The rows read before the break are committed, and the program says how many.
    TPrefix copied = TargetPrefix(*watcher);
    EXPECT_TRUE(copied.Whole);
    EXPECT_LT(copied.Rows, sourceRows);
    EXPECT_EQ(PrintedRowsCopied(output), copied.Rows) << output.toStdString();
}

// The log folder cannot be created: the failures it should have held reach the user instead.
TEST_F(TransferFaults, UnwritableLogFolderStopsBeforeTheTargetIsEmptied)
{
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esSQLite);
    source.Exec({QStringLiteral("create table VNH_Check (ID integer primary key, I integer)"),
                 QStringLiteral("insert into VNH_Check values (1, 1), (2, 2), (3, 3)")});
    target.Exec({QStringLiteral("create table VNH_Check (ID integer primary key, I integer check (I <> 2))"),
                 QStringLiteral("insert into VNH_Check values (9, 9)")});
    WriteListFile(TableList, {QStringLiteral("VNH_Check;+")});
    // A folder below a regular file cannot be made, not even by root.
    const QString blocker = Dir.filePath(QStringLiteral("datei"));
    WriteListFile(blocker, {QStringLiteral("kein Ordner")});
    QStringList arguments = Arguments(source.ConfigFile(), target.ConfigFile(), 100);
    arguments[arguments.indexOf(QStringLiteral("--log-dir")) + 1] = blocker + QStringLiteral("/log");

    QProcess program;
    StartProgram(program, arguments);
    const int exitCode = FinishProgram(program, 60000);
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(exitCode, 1) << output.toStdString();
    EXPECT_TRUE(output.contains(blocker + QStringLiteral("/log"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("kann das Fehlerprotokoll nicht geschrieben werden")))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Migration beendet"))) << output.toStdString();
    EXPECT_EQ(target.Count(QStringLiteral("VNH_Check")), 1);
}

} // namespace
