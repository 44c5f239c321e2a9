// Two runs at once, as two programs: the second into the same target database, or with the same log
// folder, is refused before it empties anything, and the first ends with every row once.

#include "e2e_support.h"
#include "fault_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kRows = 300;
constexpr int kTimeoutMs = 120000;

QStringList ExpectedIds()
{
    QStringList ids;
    for (int i = 1; i <= kRows; ++i)
        ids << QString::number(i);
    return ids;
}

// Slows every insert into the target down, so that the first run is still copying when the second
// one starts.
QStringList SlowInsertTrigger(TE2ESystem system)
{
    switch (system) {
    case esPostgreSQL:
        return {QStringLiteral("create function vnh_slow() returns trigger language plpgsql as $$ begin "
                               "perform pg_sleep(0.01); return new; end $$"),
                QStringLiteral("create trigger vnh_slow before insert on VNH_L for each row execute function "
                               "vnh_slow()")};
    case esMySQL:
        return {QStringLiteral("create trigger vnh_slow before insert on VNH_L for each row do sleep(0.01)")};
    case esFirebird:
    case esFirebirdFile:
        // Firebird 3 has no sleep: a loop of its own slows each insert down instead.
        return {QStringLiteral("create trigger vnh_slow for VNH_L before insert as declare i integer = 0; "
                               "begin while (i < 200000) do i = i + 1; end")};
    case esSQLite:
        // SQLite has no sleep: a scan of a helper table slows each insert down instead.
        return {QStringLiteral("create table vnh_slow (x integer)"),
                QStringLiteral("insert into vnh_slow with recursive c(x) as (select 1 union all select x + 1 "
                               "from c limit 200000) select x from c"),
                QStringLiteral("create trigger vnh_slow after insert on VNH_L begin "
                               "select count(*) from vnh_slow where x + 0 >= 0; end")};
    default:
        return {}; // only the systems the test runs on
    }
}

class RunLock : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        if (const QString reason = UnavailableReason(GetParam()); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        const QString ddl = QStringLiteral("create table VNH_L (ID integer primary key, S varchar(40))");
        Src = std::make_unique<TE2EDatabase>(SourceSystem());
        // One row a statement: Firebird has no multi-row VALUES.
        QStringList statements{ddl};
        for (int i = 1; i <= kRows; ++i)
            statements << QStringLiteral("insert into VNH_L values (%1, 'Zeile %1')").arg(i);
        Src->Exec(statements);
        Dst = std::make_unique<TE2EDatabase>(GetParam());
        Dst->Exec(QStringList{ddl} + SlowInsertTrigger(GetParam()));
        Other = std::make_unique<TE2EDatabase>(GetParam());
        Other->Exec({ddl, QStringLiteral("insert into VNH_L values (99, 'alt')")});
        TableList = Dir.filePath(QStringLiteral("tables.txt"));
        WriteListFile(TableList, {QStringLiteral("VNH_L")});
    }

    bool Embedded() const { return GetParam() == esFirebirdFile; }
    // An embedded Firebird file is open to one process at a time: a source of that kind would keep
    // the second run out by itself.
    TE2ESystem SourceSystem() const { return Embedded() ? esSQLite : GetParam(); }

    QStringList Arguments(const QString& target, const QString& logDir) const
    {
        return {QStringLiteral("--source"),  Src->ConfigFile(),
                QStringLiteral("--target"),  target,
                QStringLiteral("--tables"),  TableList,
                QStringLiteral("--log-dir"), logDir,
                QStringLiteral("--yes"),     QStringLiteral("--buffer"),
                QStringLiteral("1")};
    }

    static QStringList Ids(const TE2EDatabase& db)
    {
        return ColumnValues(*db.Connect(), QStringLiteral("VNH_L"), QStringLiteral("ID"),
                            QStringLiteral("ID"));
    }

    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    std::unique_ptr<TE2EDatabase> Other;
    QTemporaryDir Dir;
    QTemporaryDir OtherDir;
    QString TableList;
};

TEST_P(RunLock, SecondRunIntoTheTargetOrTheLogFolderIsRefusedWhileTheFirstRuns)
{
    QProcess first;
    StartProgram(first, Arguments(Dst->ConfigFile(), Dir.path()));
    auto copying = [&] {
        // The embedded file cannot be opened beside the run: its folder lock shows it connected.
        if (Embedded())
            return QFileInfo::exists(Dir.filePath(QStringLiteral("Transfer.lock")));
        std::unique_ptr<TConnection> connection = Dst->Connect();
        return CountRows(*connection, QStringLiteral("VNH_L")) > 0;
    };
    // The second process cannot attach to an embedded file the first has open: refused with the
    // engine's own words before anything is emptied.
    const QString targetHeld =
        Embedded() ? QStringLiteral("Fehler beim Verbindungsaufbau zur Zieldatenank: ")
                   : QStringLiteral("Eine andere Übertragung in diese Zieldatenbank läuft bereits");
    ASSERT_TRUE(WaitWhileRunning(first, copying, kTimeoutMs)) << first.readAll().toStdString();

    const struct {
        const char* Name;
        QStringList Arguments;
        QString Printed;
    } cases[] = {
        {"same target, other log folder", Arguments(Dst->ConfigFile(), OtherDir.path()), targetHeld},
        {"other target, same log folder", Arguments(Other->ConfigFile(), Dir.path()),
         QStringLiteral("Eine andere Übertragung mit dem Protokollverzeichnis \"%1\" läuft bereits")
             .arg(Dir.path())},
        {"a resume of the run", Arguments(Dst->ConfigFile(), Dir.path()) << QStringLiteral("--resume"),
         Embedded() ? targetHeld : QStringLiteral("Eine andere Übertragung")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QProcess second;
        StartProgram(second, c.Arguments);
        const int exitCode = FinishProgram(second, kTimeoutMs);
        const QString output = QString::fromUtf8(second.readAll());
        EXPECT_EQ(exitCode, 1) << output.toStdString();
        EXPECT_TRUE(output.contains(c.Printed)) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Lösche"))) << output.toStdString();
    }
    // Otherwise the refusals above prove nothing.
    ASSERT_NE(first.state(), QProcess::NotRunning) << "the first run ended before the second ones";
    EXPECT_EQ(Ids(*Other), QStringList{"99"});

    const int exitCode = FinishProgram(first, kTimeoutMs);
    EXPECT_EQ(exitCode, 0) << first.readAll().toStdString();
    EXPECT_EQ(Ids(*Dst), ExpectedIds());
    EXPECT_TRUE(CompareTables(*Src->Connect(), *Dst->Connect(), QStringLiteral("VNH_L"), QStringLiteral("ID"))
                    .isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("Transfer.lock"))));

    // Once the first has ended, the same run may begin again.
    QProcess again;
    StartProgram(again, Arguments(Other->ConfigFile(), Dir.path()));
    EXPECT_EQ(FinishProgram(again, kTimeoutMs), 0) << again.readAll().toStdString();
    EXPECT_EQ(Ids(*Other), ExpectedIds());
}

TEST_P(RunLock, IsHeldUntilReleasedAndTheFolderAndTheTargetEachKeepASecondOut)
{
    TFakeView view;
    TMigration first(view);
    TMigration second(view);
    ASSERT_EQ(first.TestConnections(Src->ConfigFile(), Dst->ConfigFile(), Dir.path()), QString());
    ASSERT_EQ(second.TestConnections(Src->ConfigFile(), Dst->ConfigFile(), OtherDir.path()), QString());
    first.SetErrDir(Dir.path());
    second.SetErrDir(OtherDir.path());
    ASSERT_EQ(first.LockRun(), QString());
    const QString refused = second.LockRun();
    EXPECT_TRUE(
        refused.startsWith(QStringLiteral("Eine andere Übertragung in diese Zieldatenbank läuft bereits")))
        << refused.toStdString();
    // The refused attempt left the folder free for a run elsewhere.
    TMigration third(view);
    ASSERT_EQ(third.TestConnections(Src->ConfigFile(), Other->ConfigFile(), OtherDir.path()), QString());
    third.SetErrDir(OtherDir.path());
    EXPECT_EQ(third.LockRun(), QString());
    third.UnlockRun();

    first.UnlockRun();
    EXPECT_EQ(second.LockRun(), QString());
    EXPECT_FALSE(first.LockRun().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Systems, RunLock,
                         ::testing::Values(esSQLite, esPostgreSQL, esMySQL, esFirebird, esFirebirdFile),
                         [](const auto& info) { return SystemName(info.param).toStdString(); });

} // namespace
