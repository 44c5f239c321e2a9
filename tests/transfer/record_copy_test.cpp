/*
 * Copies one row between real SQLite and PostgreSQL tables with CopyDataSetRecord and
 * CopyFieldValue, and checks how the target column shapes each value. SetUp builds src and dst
 * with the same columns except a narrower text column and a smaller integer. It then inserts one
 * source row, opens both queries and leaves dst in insert state. Each test copies, checks the
 * target fields, and where it posts, reads the row back. The limit and exclusion-list tests need
 * no database.
 */
#include "db/query.h"
#include "support/test_database.h"
#include "support/test_env.h"
#include "transfer/db_utils.h"
#include "transfer/value_rules.h"

#include <gtest/gtest.h>

namespace {

class RecordCopy : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (QString missing = UnavailableReason(GetParam()); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        FDatabase = std::make_unique<TE2EDatabase>(GetParam());
        FCon = FDatabase->Connect();
        bool pg = GetParam() == esPostgreSQL;
        // %1 to %3 get each system's type names, and %4 becomes a fresh %1, so a second arg() sets
        // the size of column a: varchar(10) in src, varchar(2) in dst.
        QString columns =
            QStringLiteral(
                "a varchar(%4), b varchar(10), blank varchar(10), txtnull varchar(10), memo %1, "
                "d_old date, d_ok date, d_future %2, t %3, big bigint, small smallint, intnull integer, "
                "flag boolean, f double precision")
                .arg(pg ? "text" : "TEXT", pg ? "timestamp" : "DATETIME", pg ? "time" : "TIME", "%1");
        FCon->ExecSQL(QStringLiteral("create table src (") + columns.arg(10) +
                      QStringLiteral(", toobig integer)"));
        FCon->ExecSQL(QStringLiteral("create table dst (") + columns.arg(2) +
                      QStringLiteral(", toobig smallint)"));
        // Each value aims at one rule: padded and blank text, 1915 before the 1920 lower date
        // limit, a date 3651 days ahead (one past the upper limit), 70000 beyond a smallint, and a
        // double that needs 17 digits.
        FCon->ExecSQL(
            QStringLiteral(
                "insert into src values ('  abc  ', 'x', '   ', NULL, '%1', '1915-03-01', "
                "'1925-03-01', '%2', '13:05:09', 1099511627776, NULL, NULL, %3, 0.30000000000000004, 70000)")
                .arg(kMemo, DateTimeToQDate(Today() + 3651).toString("yyyy-MM-dd"), pg ? "true" : "1"));

        FSrc = std::make_unique<TQuery>(*FCon);
        FSrc->SetSQL(QStringLiteral("select * from src"));
        FSrc->Open();
        FDst = std::make_unique<TQuery>(*FCon);
        FDst->SetSQL(QStringLiteral("select * from dst"));
        FDst->Open();
        FDst->Append();
    }

    // The queries were built on *FCon, so they are released before it, and the connection before
    // the database it came from.
    void TearDown() override
    {
        FSrc.reset();
        FDst.reset();
        FCon.reset();
        FDatabase.reset();
    }

    TField& Dst(const char* name) { return FDst->FieldByName(QLatin1String(name)); }

    static constexpr const char16_t* kMemo = u"Grüße € Ω 😀 ǅ";
    std::unique_ptr<TE2EDatabase> FDatabase;
    std::unique_ptr<TConnection> FCon;
    std::unique_ptr<TQuery> FSrc;
    std::unique_ptr<TQuery> FDst;
};

} // namespace

TEST_P(RecordCopy, CopiesTheRowByTheTargetTypes)
{
    // In insert state the exclusion list has no effect.
    CopyDataSetRecord(*FSrc, *FDst, QStringLiteral("a;b"));

    EXPECT_EQ(Dst("a").AsString(), "ab"); // trimmed, then cut to the field's size
    EXPECT_EQ(Dst("b").AsString(), "x");
    // A blank text becomes NULL but is still written (Assigned), unlike the NULL non-text sources
    // below.
    EXPECT_TRUE(Dst("blank").IsNull());
    EXPECT_TRUE(Dst("blank").Assigned());
    EXPECT_TRUE(Dst("txtnull").IsNull());
    EXPECT_EQ(Dst("memo").AsString(), QString::fromUtf16(kMemo));
    EXPECT_TRUE(Dst("d_old").IsNull());
    EXPECT_EQ(Dst("d_ok").AsDateTime(), EncodeDate(1925, 3, 1));
    EXPECT_TRUE(Dst("d_future").IsNull());
    EXPECT_EQ(Dst("t").AsDateTime(), EncodeTime(13, 5, 9));
    EXPECT_EQ(Dst("big").AsLargeInt(), 1099511627776LL);
    EXPECT_FALSE(Dst("small").Assigned()); // a NULL source leaves non-text fields untouched
    EXPECT_FALSE(Dst("intnull").Assigned());
    EXPECT_FALSE(Dst("toobig").Assigned()); // beyond the target's range: not written
    EXPECT_TRUE(Dst("flag").AsBoolean());
    // Compared exactly: the double must be copied without rounding.
    EXPECT_EQ(Dst("f").AsFloat(), 0.1 + 0.2);

    // Posting and reading back checks what the server stored, not only the field buffers.
    FDst->Post();
    TQuery check(*FCon);
    check.SetSQL(QStringLiteral("select * from dst"));
    check.Open();
    EXPECT_EQ(check.FieldByName("a").AsString(), "ab");
    EXPECT_EQ(check.FieldByName("memo").AsString(), QString::fromUtf16(kMemo));
    EXPECT_EQ(check.FieldByName("big").AsLargeInt(), 1099511627776LL);
    EXPECT_EQ(check.FieldByName("t").AsDateTime(), EncodeTime(13, 5, 9));
    EXPECT_TRUE(check.FieldByName("d_old").IsNull());
}

// Fractions of a second arrive to the digits the target column holds, cut, so that no value moves on
// to the next second; SQLite keeps what it is given.
TEST_P(RecordCopy, FractionsOfASecondAreCutToTheTargetColumn)
{
    const bool pg = GetParam() == esPostgreSQL;
    FCon->ExecSQL(pg ? QStringLiteral("create table fsrc (ts timestamp(6), tm time(6))")
                     : QStringLiteral("create table fsrc (ts DATETIME, tm TIME)"));
    FCon->ExecSQL(
        pg ? QStringLiteral("create table fdst (ts timestamp(6), ts0 timestamp(0), ts3 timestamp(3), "
                            "tm time(6), tm0 time(0))")
           : QStringLiteral(
                 "create table fdst (ts DATETIME, ts0 DATETIME, ts3 DATETIME, tm TIME, tm0 TIME)"));
    FCon->ExecSQL(
        QStringLiteral("insert into fsrc values ('2021-06-15 13:45:30.999999', '23:59:59.999999')"));
    TQuery src(*FCon);
    src.SetSQL(QStringLiteral("select ts, ts as ts0, ts as ts3, tm, tm as tm0 from fsrc"));
    src.Open();
    TQuery dst(*FCon);
    dst.SetSQL(QStringLiteral("select * from fdst"));
    dst.Open();
    dst.Append();
    CopyDataSetRecord(src, dst, {});
    dst.Post();

    TQuery check(*FCon);
    check.SetSQL(QStringLiteral("select * from fdst"));
    check.Open();
    // Microseconds since midnight. 13:45:30 is 49530 s, so at is 49,530,000,000.
    const qint64 at = ((13 * 60 + 45) * 60 + 30) * qint64(1000000);
    const qint64 clock = ((23 * 60 + 59) * 60 + 59) * qint64(1000000);
    // On PostgreSQL, timestamp(0) and time(0) cut the fraction, so 30.999999 stays in second 30
    // and does not round to 31; timestamp(3) keeps 999000 µs.
    const struct {
        const char* Column;
        qint64 Usec;
    } cases[] = {
        {"ts", at + 999999},    {"ts0", pg ? at : at + 999999},       {"ts3", pg ? at + 999000 : at + 999999},
        {"tm", clock + 999999}, {"tm0", pg ? clock : clock + 999999},
    };
    for (const auto& c : cases) {
        const TDateTime value = check.FieldByName(QLatin1String(c.Column)).AsDateTime();
        EXPECT_EQ(UsecOfDay(value), c.Usec) << c.Column;
        // A second letter 's' picks ts, ts0 and ts3, the columns that also carry a date.
        if (c.Column[1] == 's') {
            EXPECT_EQ(DateTimeToQDate(value), QDate(2021, 6, 15)) << c.Column;
        }
    }
}

TEST_P(RecordCopy, SingleFieldRules)
{
    // Wide memo text is taken unchanged, also where no 8-bit code page holds it.
    CopyFieldValue(*FSrc, *FDst, QStringLiteral("memo"), ftWideMemo);
    EXPECT_EQ(Dst("memo").AsString(), QString::fromUtf16(kMemo));
    // The target generates auto-increment values.
    CopyFieldValue(*FSrc, *FDst, QStringLiteral("big"), ftAutoInc);
    // Copied as ftAutoInc, the field stays unwritten even though the source has a value.
    EXPECT_FALSE(Dst("big").Assigned());
    // A field the target lacks is skipped without failing.
    CopyFieldValue(*FSrc, *FDst, QStringLiteral("missing"), ftString);
}

TEST(RecordCopyLimits, FixedAtStart)
{
    // These are the limits that turned 1915 and today+3651 in SetUp into NULL.
    EXPECT_EQ(RecordCopyDateLimits().Lower, EncodeDate(1920, 1, 1));
    EXPECT_EQ(RecordCopyDateLimits().Upper, Today() + 3650);
}

TEST(RecordCopyLimits, ExclusionListMatchesWholeNamesWithoutCase)
{
    // Entries are whole names from the semicolon list, compared without case. "ab" does not cover
    // "b", and an empty list excludes nothing.
    EXPECT_TRUE(IsExcludedField("a;B", "b"));
    EXPECT_TRUE(IsExcludedField("A", "a"));
    EXPECT_FALSE(IsExcludedField("ab;c", "b"));
    EXPECT_FALSE(IsExcludedField("", "a"));
}

// SystemParamName names each instance; SetUp skips a system whose server is unavailable.
INSTANTIATE_TEST_SUITE_P(Systems, RecordCopy, ::testing::Values(esSQLite, esPostgreSQL), SystemParamName);
