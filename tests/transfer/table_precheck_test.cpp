// The check before emptying on real databases: what each line's table settings hold for the
// later steps, and which lines it finds not copyable.

#include "transfer/table_precheck.h"

#include "support/test_database.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

// Runs once per target system and is skipped, with the stated reason, when that system is not
// available.
class TableCheck : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (QString missing = UnavailableReason(GetParam()); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
    }
};

TEST_P(TableCheck, SettingsNameWhatEachSideSpells)
{
    // The source is always SQLite; the target is the parameter.
    TE2EDatabase sourceDb(esSQLite);
    TE2EDatabase targetDb(GetParam());
    auto src = sourceDb.Connect();
    auto dst = targetDb.Connect();
    src->ExecSQL(
        QStringLiteral("create table VNH_A (ID integer primary key, Note text, Extra integer, W text)"));
    src->ExecSQL(QStringLiteral("create table VNH_None (ID integer primary key)"));
    // Created without quotes, as a product database is: PostgreSQL keeps the names in lower case.
    dst->ExecSQL(QStringLiteral("create table VNH_A (ID integer primary key, Note text, W text)"));
    dst->ExecSQL(QStringLiteral("create table VNH_None (X integer)"));

    // Five lines: the table in another case with a key and a skip column, a table that shares no
    // column, an empty line, a table in neither database, and VNH_A again.
    const auto checks = CheckTables(*src, *dst, {"vnh_a;;id;NOTE", "VNH_None", "", "VNH_Missing", "VNH_A"},
                                    DatabaseSystem(dbpSQLite), DatabaseSystemOf(GetParam()));
    // One check per line in list order, the empty line included.
    ASSERT_EQ(checks.size(), 5u);

    const bool folds = GetParam() == esPostgreSQL;
    const TTableSettings& a = checks[0].Settings;
    EXPECT_EQ(checks[0].Problem, QString());
    // TableName keeps the line's spelling, while SourceName and TargetName take each database's
    // own.
    EXPECT_EQ(a.TableName, QStringLiteral("vnh_a"));
    EXPECT_EQ(a.LineNumber, 1);
    EXPECT_EQ(a.SourceName, QStringLiteral("VNH_A"));
    EXPECT_EQ(a.SourceSelect, QStringLiteral("select * from \"VNH_A\""));
    EXPECT_EQ(a.KeyColumns, folds ? QStringLiteral("id") : QStringLiteral("ID"));
    // The skip column takes the source's spelling. Extra exists only in the source, so it is left
    // out.
    EXPECT_EQ(a.SkipList, QStringLiteral("Note"));
    EXPECT_EQ(a.LeftOut, QStringList({"Extra"}));
    // MySQL quotes names with backticks; the other systems use double quotes.
    const QString q = GetParam() == esMySQL ? QStringLiteral("`") : QStringLiteral("\"");
    const QString table = folds ? QStringLiteral("vnh_a") : QStringLiteral("VNH_A");
    const QString key = folds ? QStringLiteral("id") : QStringLiteral("ID");
    EXPECT_EQ(a.TargetName, table);
    EXPECT_EQ(a.TargetSelect, QStringLiteral("select * from %1%2%1 where %1%3%1=-1").arg(q, table, key));

    // The source VNH_None has only ID and the target only X.
    EXPECT_TRUE(checks[1].Problem.contains(QStringLiteral("keine gemeinsame Spalte")))
        << checks[1].Problem.toStdString();
    EXPECT_FALSE(checks[2].Problem.isEmpty());
    // Not in the catalog: the database's own text says so.
    EXPECT_TRUE(checks[3].Problem.contains(QStringLiteral("VNH_Missing"), Qt::CaseInsensitive))
        << checks[3].Problem.toStdString();
    EXPECT_EQ(
        DuplicateTableProblem(checks),
        QStringLiteral("Die Tabelle \"%1\" steht zweimal in der Tabellenliste: Zeilen 1 und 5").arg(table));
    EXPECT_EQ(DuplicateTableProblem({checks[0], checks[1], checks[2], checks[3]}), QString());
}

INSTANTIATE_TEST_SUITE_P(Targets, TableCheck, ::testing::Values(esSQLite, esPostgreSQL, esMySQL),
                         SystemParamName);

} // namespace
