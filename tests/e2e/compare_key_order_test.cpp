// Tables whose primary key is of whole numbers on both sides are read in key order and matched as the
// rows come; keys that cannot be merged so (an SQLite key column holding a text or a real, the same
// key twice on a side without the key) compare the table by buckets, with the same outcome and no
// difference reported twice.

#include "e2e_support.h"
#include "system_pair_fixture.h"

#include "transfer/compare/table_compare.h"
#include "transfer/table_list.h"

#include <gtest/gtest.h>

namespace {

struct TCompared {
    TTableComparison Table;
    QStringList Lines; // "key class column", lower case, sorted
};

TCompared Compare(const TE2EDatabase& src, const TE2EDatabase& dst, const QString& table)
{
    auto source = src.Connect();
    auto target = dst.Connect();
    TCompareSetup setup;
    setup.Source = &DatabaseSystemOf(src.System());
    setup.Target = &DatabaseSystemOf(dst.System());
    TCompared result;
    result.Table = CompareTable(*source, *target, ParseTableLine(table, *setup.Target), setup,
                                [&result](const TCompareDifference& d) {
                                    result.Lines
                                        << (d.Key + u' ' + d.Class + u' ' + d.Column).trimmed().toLower();
                                });
    result.Lines.sort();
    return result;
}

QString Values(const QList<int>& keys, int changed = -1)
{
    QStringList rows;
    for (int key : keys)
        rows
            << QStringLiteral("(%1, 'v%1%2')").arg(key).arg(key == changed ? QStringLiteral("!") : QString());
    return rows.join(QStringLiteral(", "));
}

class CompareKeyOrder : public TSystemPairTest {};

TEST_P(CompareKeyOrder, MissingExtraAndChangedRowsAtStartMiddleAndEnd)
{
    const QString ddl = QStringLiteral("create table VNH_M (ID integer primary key, V varchar(10))");
    const QString composite =
        QStringLiteral("create table VNH_M2 (A integer, B integer, V varchar(10), primary key (A, B))");
    Src->Exec(
        {ddl, composite, QStringLiteral("insert into VNH_M values ") + Values({1, 2, 3, 4, 5, 6, 7, 9}),
         QStringLiteral("insert into VNH_M2 values (1, 2, 'a'), (1, 10, 'b'), (2, -1, 'c'), (3, 0, 'd')")});
    // Missing: 1 (first), 5 (middle), 9 (last); extra: -4 (first), 8 (middle), 1000 (last); 3 changed.
    Dst->Exec(
        {ddl, composite,
         QStringLiteral("insert into VNH_M values ") + Values({1000, 8, 7, 6, 4, 3, 2, -4}, 3),
         QStringLiteral("insert into VNH_M2 values (1, 10, 'b'), (1, 2, 'a'), (2, -1, 'x'), (2, 5, 'e')")});

    const TCompared m = Compare(*Src, *Dst, QStringLiteral("VNH_M"));
    ASSERT_TRUE(m.Table.Checked) << m.Table.Reason.toStdString();
    EXPECT_EQ(m.Table.MatchedBy.toLower(), QStringLiteral("primärschlüssel: id"));
    EXPECT_EQ(m.Lines, (QStringList{"id=-4 zusätzlich im ziel", "id=1 fehlt im ziel",
                                    "id=1000 zusätzlich im ziel", "id=3 abweichend v", "id=5 fehlt im ziel",
                                    "id=8 zusätzlich im ziel", "id=9 fehlt im ziel"}));
    EXPECT_EQ(m.Table.SourceRows, 8);
    EXPECT_EQ(m.Table.TargetRows, 8);
    EXPECT_EQ(m.Table.Identical, 4);
    EXPECT_EQ(m.Table.Differing, 1);

    const TCompared m2 = Compare(*Src, *Dst, QStringLiteral("VNH_M2"));
    ASSERT_TRUE(m2.Table.Checked) << m2.Table.Reason.toStdString();
    EXPECT_EQ(m2.Table.MatchedBy.toLower(), QStringLiteral("primärschlüssel: a, b"));
    EXPECT_EQ(m2.Lines, (QStringList{"a=2, b=-1 abweichend v", "a=2, b=5 zusätzlich im ziel",
                                     "a=3, b=0 fehlt im ziel"}));
    EXPECT_EQ(m2.Table.Identical, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CompareKeyOrder,
    ::testing::Values(TSystemPair{esPostgreSQL, esSQLite}, TSystemPair{esSQLite, esPostgreSQL},
                      TSystemPair{esSQLite, esSQLite}, TSystemPair{esPostgreSQL, esPostgreSQL}),
    [](const auto& info) {
        return (SystemName(info.param.first) + QStringLiteral("To") + SystemName(info.param.second))
            .toStdString();
    });

// Keys the merge cannot take, on either side: the table is compared by buckets and says why.
TEST(CompareKeyOrderFallback, KeysThatAreNoWholeNumbersOrRepeatCompareByBuckets)
{
    for (TE2ESystem system : {esPostgreSQL, esSQLite}) {
        if (QString reason = UnavailableReason(system); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }
    struct TCase {
        const char* Name;
        const char* SqliteTable; // the SQLite side's table and rows; the PostgreSQL side holds 1 to 4
        QStringList Expected;    // beside the rows 1 to 4, which are identical
        qint64 Identical;
    };
    const std::vector<TCase> cases = {
        // INT PRIMARY KEY is no row id: SQLite keeps a text or a real in it as it is.
        {"text key after the numbers",
         "create table VNH_F (ID int primary key, V varchar(10)); "
         "insert into VNH_F values (1, 'v1'), (2, 'v2'), (3, 'v3'), (4, 'v4'), ('abc', 'x')",
         {"id='abc' zusätzlich im ziel"},
         4},
        {"real key between the numbers",
         "create table VNH_F (ID int primary key, V varchar(10)); "
         "insert into VNH_F values (1, 'v1'), (2, 'v2'), (2.5, 'x'), (3, 'v3'), (4, 'v4')",
         {"id=2.5 zusätzlich im ziel"},
         4},
        // Without the key on this side the same key may stand twice.
        {"repeated key without primary key",
         "create table VNH_F (ID integer, V varchar(10)); "
         "insert into VNH_F values (1, 'v1'), (2, 'v2'), (2, 'v2'), (3, 'v3'), (4, 'v4!')",
         {"id=2 zusätzlich im ziel", "id=4 abweichend v"},
         3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TE2EDatabase pg(esPostgreSQL);
        TE2EDatabase sqlite(esSQLite);
        pg.Exec({QStringLiteral("create table VNH_F (ID integer primary key, V varchar(10))"),
                 QStringLiteral("insert into VNH_F values ") + Values({1, 2, 3, 4})});
        sqlite.Exec(QString::fromUtf8(c.SqliteTable).split(QStringLiteral("; ")));
        const TCompared toSqlite = Compare(pg, sqlite, QStringLiteral("VNH_F"));
        ASSERT_TRUE(toSqlite.Table.Checked) << toSqlite.Table.Reason.toStdString();
        EXPECT_TRUE(toSqlite.Table.MatchedBy.contains(QStringLiteral("nicht in Schlüsselfolge")))
            << toSqlite.Table.MatchedBy.toStdString();
        EXPECT_EQ(toSqlite.Lines, c.Expected);
        EXPECT_EQ(toSqlite.Table.Identical, c.Identical);
        EXPECT_EQ(toSqlite.Table.SourceRows, 4);
        EXPECT_EQ(toSqlite.Table.TargetRows, 5);

        // The other way round the same rows are missing instead of extra.
        const TCompared fromSqlite = Compare(sqlite, pg, QStringLiteral("VNH_F"));
        ASSERT_TRUE(fromSqlite.Table.Checked) << fromSqlite.Table.Reason.toStdString();
        QStringList missing;
        for (QString line : c.Expected)
            missing << line.replace(QStringLiteral("zusätzlich im ziel"), QStringLiteral("fehlt im ziel"));
        EXPECT_EQ(fromSqlite.Lines, missing);
        EXPECT_EQ(fromSqlite.Table.Identical, c.Identical);
    }
}

} // namespace
