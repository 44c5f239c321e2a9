// How the target tables are emptied before the copy, run as the user runs it: a PostgreSQL table
// that TRUNCATE empties with the same result is truncated, every other table keeps its DELETE with
// what the DELETE brings (triggers fired, a refusal reported), and no key counter starts anew.

#include "e2e_support.h"
#include "fault_support.h"

#include "db/query.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QString OneValue(TConnection& connection, const QString& sql)
{
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    const QString value = query.Eof() ? QString() : query.Fields(0).AsString();
    query.Close();
    return value;
}

class Emptying : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        const QString reason = UnavailableReason(GetParam());
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        Src = std::make_unique<TE2EDatabase>(GetParam());
        Dst = std::make_unique<TE2EDatabase>(GetParam());
        TableList = Dir.filePath(QStringLiteral("tables.txt"));
    }

    int Run(QString& output) const
    {
        QProcess process;
        StartProgram(process, {QStringLiteral("--source"), Src->ConfigFile(), QStringLiteral("--target"),
                               Dst->ConfigFile(), QStringLiteral("--tables"), TableList,
                               QStringLiteral("--log-dir"), Dir.path(), QStringLiteral("--yes")});
        const int exitCode = FinishProgram(process, 120000);
        output = QString::fromUtf8(process.readAll());
        return exitCode;
    }
    QStringList Ids(const QString& table) const
    {
        return ColumnValues(*Dst->Connect(), table, QStringLiteral("ID"), QStringLiteral("ID"));
    }

    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    QTemporaryDir Dir;
    QString TableList;
};

using PostgresEmptying = Emptying;

TEST_P(PostgresEmptying, TruncatesOnlyWhereTheResultIsThatOfTheDelete)
{
    const QStringList tables = {QStringLiteral("VNH_Plain"), QStringLiteral("VNH_Trig"),
                                QStringLiteral("VNH_Parent"), QStringLiteral("VNH_Locked")};
    QStringList srcDdl;
    QStringList dstDdl;
    for (const QString& table : tables) {
        const QString ddl = QStringLiteral("create table %1 (ID integer primary key, I integer)").arg(table);
        srcDdl << ddl << QStringLiteral("insert into %1 values (1, 10), (2, 20), (3, 30)").arg(table);
        dstDdl << ddl << QStringLiteral("insert into %1 values (99, 990)").arg(table);
    }
    Src->Exec(srcDdl);
    Dst->Exec(dstDdl);
    // A delete trigger that notes each row; a table whose row another table outside the list refers to.
    Dst->Exec({QStringLiteral("create table deleted_rows (ID integer)"),
               QStringLiteral("create function note_delete() returns trigger language plpgsql as "
                              "$$ begin insert into deleted_rows values (old.ID); return old; end $$"),
               QStringLiteral("create trigger note after delete on VNH_Trig for each row execute "
                              "function note_delete()"),
               QStringLiteral("create table outside (P integer references VNH_Parent (ID))"),
               QStringLiteral("insert into outside values (99)")});
    WriteListFile(TableList, tables);

    // TRUNCATE gives a table a new file; DELETE keeps the one it has.
    auto connection = Dst->Connect();
    const auto fileNode = [&](const QString& table) {
        return OneValue(*connection,
                        QStringLiteral("select pg_relation_filenode('%1')").arg(table.toLower()));
    };
    QHash<QString, QString> nodesBefore;
    for (const QString& table : tables)
        nodesBefore.insert(table, fileNode(table));

    // Someone reads VNH_Locked in an open transaction: TRUNCATE would wait for them, DELETE need not.
    auto reader = Dst->Connect();
    reader->StartTransaction();
    OneValue(*reader, QStringLiteral("select count(*) from VNH_Locked"));

    QString output;
    const int exitCode = Run(output);
    reader->Rollback();

    // The refused DELETE is reported as before, with the database's text, and the table is not filled.
    EXPECT_EQ(exitCode, 2) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Nicht geöffnete Tabellen: 1"))) << output.toStdString();
    const QString log = QString::fromUtf8(FileBytes(Dir.filePath(QStringLiteral("Transfer_Errors.log"))));
    EXPECT_TRUE(log.contains(QStringLiteral("VNH_Parent: ")) && log.contains(QStringLiteral("outside")))
        << log.toStdString();
    EXPECT_EQ(Ids(QStringLiteral("VNH_Parent")), QStringList{"99"});

    const QStringList copied = {"1", "2", "3"};
    for (const QString& table :
         {QStringLiteral("VNH_Plain"), QStringLiteral("VNH_Trig"), QStringLiteral("VNH_Locked")})
        EXPECT_EQ(Ids(table), copied) << table.toStdString();
    EXPECT_EQ(
        ColumnValues(*connection, QStringLiteral("deleted_rows"), QStringLiteral("ID"), QStringLiteral("ID")),
        QStringList{"99"});
    EXPECT_NE(fileNode(QStringLiteral("VNH_Plain")), nodesBefore.value(QStringLiteral("VNH_Plain")));
    for (const QString& table :
         {QStringLiteral("VNH_Trig"), QStringLiteral("VNH_Parent"), QStringLiteral("VNH_Locked")})
        EXPECT_EQ(fileNode(table), nodesBefore.value(table)) << table.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Systems, PostgresEmptying, ::testing::Values(esPostgreSQL),
                         [](const auto& info) { return SystemName(info.param).toStdString(); });

// The product's next insert must not draw a key the emptied table had given out before the run.
TEST_P(Emptying, KeyCounterGoesOnAfterTheKeysGivenOutBefore)
{
    const bool postgres = GetParam() == esPostgreSQL;
    const QString key = postgres ? QStringLiteral("ID serial primary key")
                                 : QStringLiteral("ID integer auto_increment primary key");
    const QString ddl = QStringLiteral("create table VNH_Auto (%1, I integer)").arg(key);
    Src->Exec({ddl, QStringLiteral("insert into VNH_Auto (ID, I) values (1, 10), (2, 20)")});
    // The counter stands at 499 (the row that drew it is gone); MySQL counts past a row's own key.
    Dst->Exec({ddl, QStringLiteral("insert into VNH_Auto (ID, I) values (499, 0)"),
               postgres ? QStringLiteral("select setval(pg_get_serial_sequence('vnh_auto', 'id'), 499)")
                        : QStringLiteral("select 1")});
    WriteListFile(TableList, {QStringLiteral("VNH_Auto")});

    QString output;
    EXPECT_EQ(Run(output), 0) << output.toStdString();
    Dst->Exec({QStringLiteral("insert into VNH_Auto (I) values (30)")});
    EXPECT_EQ(Ids(QStringLiteral("VNH_Auto")), (QStringList{"1", "2", "500"}));
}

INSTANTIATE_TEST_SUITE_P(Systems, Emptying, ::testing::Values(esPostgreSQL, esMySQL),
                         [](const auto& info) { return SystemName(info.param).toStdString(); });

} // namespace
