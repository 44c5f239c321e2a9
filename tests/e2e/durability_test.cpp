// An SQLite target's commits inside a table need not wait for the disk, only in WAL mode, where
// that keeps whole transactions; after the table's last commit the connection has its own level
// again (and the log is synced), and the file keeps its settings. A trigger on the target notes the
// level in force for each row.

#include "e2e_support.h"

#include "db/query.h"
#include "transfer/migration.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

constexpr int kRows = 23; // with buffer 4: five commits

QString Scalar(TConnection& connection, const QString& sql)
{
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    return query.Fields(0).AsString();
}

struct TDurabilityCase {
    const char* Name;
    QString JournalMode; // a statement that sets it in the file, or ""
    QString DuringCopy;  // the level the trigger sees for every row
    QString AfterRun;    // the copying connection's level after the run
};

void PrintTo(const TDurabilityCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SQLiteDurability : public ::testing::TestWithParam<TDurabilityCase> {};

TEST_P(SQLiteDurability, LevelIsLoweredOnlyInWalModeAndComesBackAfterTheTable)
{
    const TDurabilityCase& c = GetParam();
    TE2EDatabase src(esSQLite);
    QStringList rows;
    for (int id = 1; id <= kRows; ++id)
        rows << QStringLiteral("(%1, 'Zeile %1')").arg(id);
    src.Exec({QStringLiteral("create table VNH_Los (ID integer primary key, S varchar(20))"),
              QStringLiteral("insert into VNH_Los values ") + rows.join(u',')});

    TE2EDatabase dst(esSQLite);
    QStringList setup{QStringLiteral("create table VNH_Los (ID integer primary key, S varchar(20))"),
                      QStringLiteral("create table VNH_Sync (ID integer, Setting varchar(20))")};
    if (!c.JournalMode.isEmpty())
        setup << c.JournalMode;
    setup << QStringLiteral("create trigger vnh_sync after insert on VNH_Los begin insert into VNH_Sync "
                            "select new.ID, synchronous from pragma_synchronous; end");
    const QString ownQuery = QStringLiteral("PRAGMA synchronous");
    dst.Exec(setup);
    auto before = dst.Connect();
    const QString ownBefore = Scalar(*before, ownQuery);
    const QString journalBefore = Scalar(*before, QStringLiteral("PRAGMA journal_mode"));
    before.reset();

    TFakeView view;
    view.Buffer = 4;
    TMigration migration(view);
    QTemporaryDir logDir;
    TTransferSummary summary = StartTransfer(migration, src.ConfigFile(), dst.ConfigFile(),
                                             {QStringLiteral("VNH_Los;+")}, logDir.path());
    EXPECT_EQ(summary.RowsCopied, kRows);
    EXPECT_EQ(Scalar(migration.DstConnection(), ownQuery), c.AfterRun);

    QStringList expected;
    for (int id = 1; id <= kRows; ++id)
        expected << c.DuringCopy;
    auto after = dst.Connect();
    EXPECT_EQ(
        ColumnValues(*after, QStringLiteral("VNH_Sync"), QStringLiteral("Setting"), QStringLiteral("ID")),
        expected);
    // Nothing lasting was changed: a new session starts as one did before the run.
    EXPECT_EQ(Scalar(*after, ownQuery), ownBefore);
    EXPECT_EQ(Scalar(*after, QStringLiteral("PRAGMA journal_mode")), journalBefore);
}

// SQLite's default level is FULL (2).
INSTANTIATE_TEST_SUITE_P(JournalModes, SQLiteDurability,
                         ::testing::Values(TDurabilityCase{"Wal", QStringLiteral("PRAGMA journal_mode = wal"),
                                                           QStringLiteral("1"), QStringLiteral("2")},
                                           TDurabilityCase{"RollbackJournal", QString(), QStringLiteral("2"),
                                                           QStringLiteral("2")}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
