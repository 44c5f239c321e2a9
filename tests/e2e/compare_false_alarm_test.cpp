// The comparison's false alarms and a miss: fixed-length texts with their padding against the same
// text of another system, rows of a list key that is not unique in another order, and a negative
// zero against zero.

#include "e2e_support.h"
#include "system_pair_fixture.h"

#include "transfer/compare/table_compare.h"
#include "transfer/table_list.h"

#include <gtest/gtest.h>

namespace {

struct TCompared {
    TTableComparison Table;
    QList<TCompareDifference> Differences;
};

TCompared Compare(const TE2EDatabase& src, const TE2EDatabase& dst, const QString& line)
{
    auto source = src.Connect();
    auto target = dst.Connect();
    TCompareSetup setup;
    setup.Source = &DatabaseSystemOf(src.System());
    setup.Target = &DatabaseSystemOf(dst.System());
    TCompared result;
    result.Table = CompareTable(*source, *target, ParseTableLine(line, *setup.Target), setup,
                                [&result](const TCompareDifference& d) { result.Differences << d; });
    return result;
}

QString Describe(const QList<TCompareDifference>& differences)
{
    QStringList lines;
    for (const TCompareDifference& d : differences)
        lines << QStringLiteral("[%1] %2 %3 (%4): %5 -> %6")
                     .arg(d.Key, d.Column, d.Class, d.Rule, d.SourceValue, d.TargetValue);
    return lines.join(u'\n');
}

class FalseAlarms : public TSystemPairTest {};

// char(n) on one side, the same texts without padding on the other: equal; a blank in front or a
// changed letter still differs.
TEST_P(FalseAlarms, FixedLengthTextEqualsTheSameTextWithoutPadding)
{
    const auto ddl = [](TE2ESystem system) {
        return system == esPostgreSQL
                   ? QStringLiteral("create table VNH_Pad (ID integer primary key, C char(8), F char(4))")
                   : QStringLiteral(
                         "create table VNH_Pad (ID integer primary key, C varchar(8), F varchar(4))");
    };
    const QStringList rows = {"insert into VNH_Pad values (1, 'ab', 'x')",
                              "insert into VNH_Pad values (2, 'x y', '')",
                              "insert into VNH_Pad values (3, 'ab', NULL)"};
    Src->Exec(QStringList{ddl(Src->System())} + rows);
    Dst->Exec(QStringList{ddl(Dst->System()), "insert into VNH_Pad values (1, 'ab', 'x')",
                          "insert into VNH_Pad values (2, 'x y', '')",
                          "insert into VNH_Pad values (3, ' ab', NULL)"});

    const TCompared compared = Compare(*Src, *Dst, QStringLiteral("VNH_Pad"));

    ASSERT_TRUE(compared.Table.Checked) << compared.Table.Reason.toStdString();
    EXPECT_EQ(compared.Table.Identical, 2);
    ASSERT_EQ(compared.Differences.size(), 1) << Describe(compared.Differences).toStdString();
    EXPECT_EQ(compared.Differences[0].Key.toLower(), QStringLiteral("id=3"));
    EXPECT_EQ(compared.Differences[0].Column.toLower(), QStringLiteral("c"));
    EXPECT_EQ(compared.Differences[0].Class, kdcDiffering);
}

// A list key that several rows share: the same rows in another order are equal, one changed row is
// one difference, not one for every row of its key.
TEST_P(FalseAlarms, RowsOfANonUniqueKeyCompareAsMultisets)
{
    const QString ddl = QStringLiteral("create table VNH_Dup (K integer, V varchar(10), N integer)");
    Src->Exec({ddl, "insert into VNH_Dup values (1, 'a', 1)", "insert into VNH_Dup values (1, 'b', 2)",
               "insert into VNH_Dup values (1, 'a', 1)", "insert into VNH_Dup values (1, 'c', 3)",
               "insert into VNH_Dup values (2, 'd', 4)"});
    Dst->Exec({ddl, "insert into VNH_Dup values (2, 'd', 4)", "insert into VNH_Dup values (1, 'c', 9)",
               "insert into VNH_Dup values (1, 'a', 1)", "insert into VNH_Dup values (1, 'b', 2)",
               "insert into VNH_Dup values (1, 'a', 1)"});

    const TCompared compared = Compare(*Src, *Dst, QStringLiteral("VNH_Dup;;K"));

    ASSERT_TRUE(compared.Table.Checked) << compared.Table.Reason.toStdString();
    EXPECT_EQ(compared.Table.Identical, 4);
    EXPECT_EQ(compared.Table.Differing, 1);
    EXPECT_EQ(compared.Table.Missing + compared.Table.Extra, 0);
    ASSERT_EQ(compared.Differences.size(), 1) << Describe(compared.Differences).toStdString();
    EXPECT_EQ(compared.Differences[0].Column.toLower(), QStringLiteral("n"));
    EXPECT_EQ(compared.Differences[0].SourceValue, QStringLiteral("3"));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FalseAlarms,
    ::testing::Values(TSystemPair{esPostgreSQL, esMySQL}, TSystemPair{esPostgreSQL, esSQLite},
                      TSystemPair{esMySQL, esPostgreSQL}, TSystemPair{esSQLite, esPostgreSQL},
                      TSystemPair{esSQLite, esSQLite}),
    [](const ::testing::TestParamInfo<TSystemPair>& info) {
        return (SystemName(info.param.first) + u'_' + SystemName(info.param.second)).toStdString();
    });

// A negative zero read from the source against a zero in the target: a difference where the target's
// column could have held it, the target's rule where it cannot.
TEST(NegativeZero, DifferenceWhereTheTargetKeepsItRuleWhereItCannot)
{
    if (QString reason = UnavailableReason(esPostgreSQL); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TE2EDatabase source(esPostgreSQL);
    source.Exec({"create table VNH_Zero (ID integer primary key, D double precision, N double precision)",
                 "insert into VNH_Zero values (1, '-0', '-0')", "insert into VNH_Zero values (2, '-0', 0)"});
    struct TCase {
        TE2ESystem System;
        QString DDL;
        QString Class; // of row 1's column D
    };
    const TCase cases[] = {
        {esPostgreSQL,
         "create table VNH_Zero (ID integer primary key, D double precision, N double precision)",
         kdcDiffering},
        {esPostgreSQL, "create table VNH_Zero (ID integer primary key, D numeric(10,2), N double precision)",
         kdcByRule},
        {esSQLite, "create table VNH_Zero (ID integer primary key, D real, N real)", kdcByRule},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.DDL.toStdString());
        TE2EDatabase target(c.System);
        target.Exec({c.DDL, "insert into VNH_Zero (ID, D, N) values (1, 0, 0)",
                     "insert into VNH_Zero (ID, D, N) values (2, 0, 0)"});
        const TCompared compared = Compare(source, target, QStringLiteral("VNH_Zero"));
        ASSERT_TRUE(compared.Table.Checked) << compared.Table.Reason.toStdString();
        QStringList classes;
        for (const TCompareDifference& d : compared.Differences)
            classes << (d.Key + u' ' + d.Column).toLower() + u' ' + d.Class + u' ' + d.SourceValue + u' ' +
                           d.TargetValue;
        classes.sort();
        const QString nClass = c.System == esPostgreSQL ? kdcDiffering : kdcByRule;
        EXPECT_EQ(classes, (QStringList{"id=1 d " + c.Class + " -0 0", "id=1 n " + nClass + " -0 0",
                                        "id=2 d " + c.Class + " -0 0"}))
            << Describe(compared.Differences).toStdString();
    }
}

} // namespace
