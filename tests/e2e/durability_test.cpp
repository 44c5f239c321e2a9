// Commits inside a table need not wait for the disk, the table's last one does, and the session
// and the database keep their own settings. Triggers on the target note the setting in force: on
// PostgreSQL a deferred trigger runs at the commit itself; SQLite lowers its level only in WAL mode
// and gives it back (with the log synced) after the last commit.

#include "e2e_support.h"

#include "db/query.h"
#include "transfer/migration.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

constexpr int kRows = 23; // with buffer 4: commits after rows 5, 10, 15, 20 and the last with 21..23

QString Scalar(TConnection& connection, const QString& sql)
{
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    return query.Fields(0).AsString();
}

struct TDurabilityCase {
    const char* Name;
    TE2ESystem System;
    QString Setup;       // the database's own setting, made before the run
    QString Relaxed;     // the setting the trigger sees for rows 1..20
    QString LastCommit;  // ... and for rows 21..23
    QString OwnAfterRun; // the copying session's setting after the run
};

void PrintTo(const TDurabilityCase& c, std::ostream* os)
{
    *os << c.Name;
}

class Durability : public ::testing::TestWithParam<TDurabilityCase> {};

TEST_P(Durability, OnlyTheLastCommitOfATableWaitsAndTheSettingsStayTheUsers)
{
    const TDurabilityCase& c = GetParam();
    for (TE2ESystem system : {esSQLite, c.System}) {
        if (QString reason = UnavailableReason(system); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }
    TE2EDatabase src(esSQLite);
    QStringList rows;
    for (int id = 1; id <= kRows; ++id)
        rows << QStringLiteral("(%1, 'Zeile %1')").arg(id);
    src.Exec({QStringLiteral("create table VNH_Los (ID integer primary key, S varchar(20))"),
              QStringLiteral("insert into VNH_Los values ") + rows.join(u',')});

    TE2EDatabase dst(c.System);
    QStringList setup{QStringLiteral("create table VNH_Los (ID integer primary key, S varchar(20))"),
                      QStringLiteral("create table VNH_Sync (ID integer, Setting varchar(20))")};
    QString ownQuery;
    if (c.System == esPostgreSQL) {
        setup << QStringLiteral("create function vnh_note_sync() returns trigger language plpgsql as $$ "
                                "begin insert into VNH_Sync values (new.ID, "
                                "current_setting('synchronous_commit')); return null; end $$")
              << QStringLiteral("create constraint trigger vnh_sync after insert on VNH_Los deferrable "
                                "initially deferred for each row execute function vnh_note_sync()");
        if (!c.Setup.isEmpty())
            setup << c.Setup.arg(dst.Name());
        ownQuery = QStringLiteral("SHOW synchronous_commit");
    } else {
        if (!c.Setup.isEmpty())
            setup << c.Setup;
        setup << QStringLiteral("create trigger vnh_sync after insert on VNH_Los begin insert into VNH_Sync "
                                "select new.ID, synchronous from pragma_synchronous; end");
        ownQuery = QStringLiteral("PRAGMA synchronous");
    }
    dst.Exec(setup);
    auto before = dst.Connect();
    const QString ownBefore = Scalar(*before, ownQuery);
    const QString journalBefore =
        c.System == esSQLite ? Scalar(*before, QStringLiteral("PRAGMA journal_mode")) : QString();
    before.reset();

    TFakeView view;
    view.Buffer = 4;
    TMigration migration(view);
    QTemporaryDir logDir;
    TTransferSummary summary = StartTransfer(migration, src.ConfigFile(), dst.ConfigFile(),
                                             {QStringLiteral("VNH_Los;+")}, logDir.path());
    EXPECT_EQ(summary.RowsCopied, kRows);
    EXPECT_EQ(Scalar(migration.DstConnection(), ownQuery), c.OwnAfterRun);

    QStringList expected;
    for (int id = 1; id <= kRows; ++id)
        expected << (id <= 20 ? c.Relaxed : c.LastCommit);
    auto after = dst.Connect();
    EXPECT_EQ(ColumnValues(*after, QStringLiteral("VNH_Sync"), QStringLiteral("Setting"), QStringLiteral("ID")),
              expected);
    // Nothing lasting was changed: a new session starts as one did before the run.
    EXPECT_EQ(Scalar(*after, ownQuery), ownBefore);
    if (c.System == esSQLite) {
        EXPECT_EQ(Scalar(*after, QStringLiteral("PRAGMA journal_mode")), journalBefore);
    }
}

// The PostgreSQL test server runs with synchronous_commit off; a database setting gives the
// session another own value. SQLite's default level is FULL (2).
INSTANTIATE_TEST_SUITE_P(
    Systems, Durability,
    ::testing::Values(
        TDurabilityCase{"PostgreSQLOwnOff", esPostgreSQL, QString(), QStringLiteral("off"), QStringLiteral("on"),
                        QStringLiteral("off")},
        TDurabilityCase{"PostgreSQLOwnLocal", esPostgreSQL, QStringLiteral("alter database %1 set synchronous_commit = local"),
                        QStringLiteral("off"), QStringLiteral("local"), QStringLiteral("local")},
        TDurabilityCase{"SQLiteWal", esSQLite, QStringLiteral("PRAGMA journal_mode = wal"), QStringLiteral("1"),
                        QStringLiteral("1"), QStringLiteral("2")},
        TDurabilityCase{"SQLiteRollbackJournal", esSQLite, QString(), QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("2")}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
