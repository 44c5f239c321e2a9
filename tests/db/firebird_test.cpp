// What the Firebird provider adds to the conformance suite: columns in other character sets, the
// exact forms of its types, the bulk writer and a connection the server ends.

#include "db/connection.h"
#include "db/db_error.h"
#include "db/driver.h"
#include "db/query.h"
#include "db/row_value.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A fresh database of its own on the test server, removed at the end.
class FirebirdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VNH_REQUIRE_FIREBIRD();
        // The process id and a counter that persists across tests give each test in each run its
        // own file, so neither tests nor concurrent runs share a database.
        static int counter = 0;
        const TServerParams server = *TestFirebird();
        FFile = QStringLiteral("%1/vnh_fb_%2_%3.fdb")
                    .arg(server.Folder)
                    .arg(QCoreApplication::applicationPid())
                    .arg(++counter);
        Setup(FConn);
        // Only FConn gets the create option, so it creates the file. A second connection set up by
        // Setup alone opens the existing file.
        FConn.SetSpecificOption(QStringLiteral("Interbase.CreateDatabase"), QStringLiteral("True"));
        FConn.Open();
    }

    void TearDown() override
    {
        FConn.Close();
        // FFile stays empty when SetUp stops before naming the file, and then nothing is removed.
        if (!FFile.isEmpty())
            QFile::remove(FFile);
    }

    // Setup is kept apart from SetUp so a second connection to the same file can be configured the
    // same way.
    void Setup(TConnection& connection) const
    {
        const TServerParams server = *TestFirebird();
        connection.ProviderName = QStringLiteral("InterBase");
        connection.Server = server.Host;
        connection.Port = server.Port;
        connection.Username = server.User;
        connection.Password = server.Password;
        connection.Database = FFile;
    }

    // Returns the first column of the first row as text. The tests use it for counts and lists.
    QString Text(const QString& sql)
    {
        TQuery query(FConn);
        query.SetSQL(sql);
        query.Open();
        return query.Fields(0).AsString();
    }

    QString FFile;
    TConnection FConn;
};

// Ten-thousandths of a second since midnight, from a value read.
qint64 Ticks(TDateTime value)
{
    // 864000000 is 86400 seconds times 10000. For 13:05:09.1234 the fraction gives 47109 × 10000 +
    // 1234 = 471091234.
    return std::llround((value - std::trunc(value)) * 864000000.0);
}

} // namespace

TEST_F(FirebirdTest, TextsOfEveryCharacterSetArriveUnchangedOrAreRefused)
{
    FConn.ExecSQL(QStringLiteral("create table vnh_sets (id integer not null primary key, "
                                 "w varchar(10) character set win1252, u varchar(10) character set utf8, "
                                 "c char(5) character set utf8, n varchar(10) character set none, "
                                 "m blob sub_type text character set win1252)"));
    const QString windows = QStringLiteral("äöüß€…");
    // A CJK character, two characters outside the Basic Multilingual Plane, and an e with a
    // combining accent. Only the utf8 column can hold them.
    const QString planes = QStringLiteral("漢😀𝄞e\u0301");
    TQuery target(FConn);
    target.SetSQL(QStringLiteral("select * from vnh_sets"));
    target.Open();
    target.Append();
    target.FieldByName(QStringLiteral("ID")).SetAsInteger(1);
    target.FieldByName(QStringLiteral("W")).SetAsString(windows);
    target.FieldByName(QStringLiteral("U")).SetAsString(planes);
    target.FieldByName(QStringLiteral("C")).SetAsString(QStringLiteral("äb"));
    target.FieldByName(QStringLiteral("N")).SetAsString(QStringLiteral("plain"));
    target.FieldByName(QStringLiteral("M")).SetAsString(windows + windows);
    target.Post();

    // A character the column's set cannot hold refuses the row; nothing is replaced.
    for (const char* column : {"W", "M"}) {
        SCOPED_TRACE(column);
        target.Append();
        target.FieldByName(QStringLiteral("ID")).SetAsInteger(2);
        // The CJK character has no place in win1252, neither in the varchar nor in the text blob.
        target.FieldByName(QString::fromLatin1(column)).SetAsString(QStringLiteral("a漢b"));
        try {
            target.Post();
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Cannot transliterate")))
                << e.Message().toStdString();
        }
        // Cancel drops the refused row, so the next pass appends a fresh one.
        target.Cancel();
    }
    target.Close();

    TQuery source(FConn);
    source.SetSQL(QStringLiteral("select * from vnh_sets"));
    source.Open();
    EXPECT_EQ(source.FieldByName(QStringLiteral("W")).AsString(), windows);
    // Size reports the declared 10 characters, not a byte count.
    EXPECT_EQ(source.FieldByName(QStringLiteral("W")).Size(), 10);
    EXPECT_EQ(source.FieldByName(QStringLiteral("U")).AsString(), planes);
    // CHAR keeps its declared length in characters, not the bytes the widest characters would take.
    EXPECT_EQ(source.FieldByName(QStringLiteral("C")).AsString(), QStringLiteral("äb   "));
    EXPECT_EQ(source.FieldByName(QStringLiteral("N")).AsString(), QStringLiteral("plain"));
    EXPECT_EQ(source.FieldByName(QStringLiteral("M")).AsString(), windows + windows);
    // A text blob is read as a wide memo.
    EXPECT_EQ(source.FieldByName(QStringLiteral("M")).DataType(), ftWideMemo);
    // Only the first row was stored; both refused rows are absent.
    source.Next();
    EXPECT_TRUE(source.Eof());
}

TEST_F(FirebirdTest, TypesAreReadAndWrittenExactly)
{
    FConn.ExecSQL(QStringLiteral("create table vnh_exact (id integer not null primary key, n4 numeric(4,2), "
                                 "n9 numeric(9,3), n18 numeric(18,4), f float, ts timestamp, t time, "
                                 "b blob sub_type binary, o varchar(8) character set octets)"));
    FConn.ExecSQL(QStringLiteral("insert into vnh_exact values (1, -99.99, 123456.789, -99999999999999.9999, "
                                 "0.1, '2024-01-01 13:05:09.1234', '23:59:59.9990', x'00ff00', x'0001')"));
    TQuery source(FConn);
    source.SetSQL(QStringLiteral("select * from vnh_exact"));
    source.Open();
    EXPECT_EQ(source.FieldByName(QStringLiteral("N4")).AsString(), QStringLiteral("-99.99"));
    EXPECT_EQ(source.FieldByName(QStringLiteral("N9")).AsString(), QStringLiteral("123456.789"));
    EXPECT_EQ(source.FieldByName(QStringLiteral("N18")).AsString(), QStringLiteral("-99999999999999.9999"));
    EXPECT_EQ(source.FieldByName(QStringLiteral("N18")).Def().Scale, 4);
    // The float column is single precision, so 0.1 reads back as 0.1f widened to double, not as
    // the double 0.1.
    EXPECT_EQ(source.FieldByName(QStringLiteral("F")).AsFloat(), double(0.1f));
    const TDateTime ts = source.FieldByName(QStringLiteral("TS")).AsDateTime();
    EXPECT_EQ(std::trunc(ts), EncodeDate(2024, 1, 1));
    EXPECT_EQ(Ticks(ts), (13 * 3600 + 5 * 60 + 9) * 10000LL + 1234);
    // A time field keeps milliseconds (the field's own form); a date-time its ten-thousandths.
    EXPECT_EQ(Ticks(source.FieldByName(QStringLiteral("T")).AsDateTime()), 864000000LL - 10);
    EXPECT_EQ(source.FieldByName(QStringLiteral("B")).AsBytes(), QByteArray("\x00\xff\x00", 3));
    EXPECT_EQ(source.FieldByName(QStringLiteral("O")).AsBytes(), QByteArray("\x00\x01", 2));
    // The octets varchar arrives as bytes, and its type counts as binary.
    EXPECT_TRUE(IsBinaryType(source.FieldByName(QStringLiteral("O")).DataType()));
    source.Close();

    // Written back through parameters, each value lands exactly where it came from.
    FConn.ExecSQL(QStringLiteral("create table vnh_copy (id integer not null primary key, n4 numeric(4,2), "
                                 "n9 numeric(9,3), n18 numeric(18,4), f float, ts timestamp, t time, "
                                 "b blob sub_type binary, o varchar(8) character set octets)"));
    // Both tables have the same column order, so field i of the source goes to field i of the
    // target.
    source.Open();
    TQuery target(FConn);
    target.SetSQL(QStringLiteral("select * from vnh_copy"));
    target.Open();
    target.Append();
    for (int i = 0; i < source.FieldCount(); ++i)
        target.Fields(i).SetAsVariant(source.Fields(i).AsVariant());
    target.Post();
    for (const char* column : {"n4", "n9", "n18", "f", "ts", "t", "b", "o"}) {
        SCOPED_TRACE(column);
        // The join on one column at a time finds the single row only if each value was stored
        // exactly.
        EXPECT_EQ(Text(QStringLiteral("select count(*) from vnh_exact a join vnh_copy b on a.%1 = b.%1")
                           .arg(QLatin1String(column))),
                  QStringLiteral("1"));
    }
}

TEST_F(FirebirdTest, BulkRowsHaveTheirStatementsEffect)
{
    FConn.ExecSQL(
        QStringLiteral("create table vnh_bulk (id integer not null primary key, "
                       "txt varchar(20) default 'vorgabe', flag boolean, d date, n numeric(10,2))"));
    // One bulk writer serves both transactions below.
    std::unique_ptr<TBulkInsert> bulk = FConn.OpenBulkInsert(
        QStringLiteral("vnh_bulk"), {QStringLiteral("id"), QStringLiteral("txt"), QStringLiteral("flag"),
                                     QStringLiteral("d"), QStringLiteral("n")});
    ASSERT_NE(bulk, nullptr);
    // The boolean is given as integer 1 with the column type set to boolean, and the date through
    // its stated parts.
    TRowValue flag = TRowValue::OfInteger(1, rvBoolean);
    flag.Column = ftBoolean;
    TRowValue date;
    date.Kind = rvDateTime;
    date.Stated = {true, QDate(2024, 2, 29), QTime(0, 0), false};
    FConn.StartTransaction();
    ASSERT_TRUE(bulk->Add({TRowValue::OfInteger(1), TRowValue::OfText(QStringLiteral("eins")), flag, date,
                           TRowValue::OfText(QStringLiteral("12.345"), rvDecimal)}));
    // A row that leaves a column out gets its default.
    ASSERT_TRUE(bulk->Add({TRowValue::OfInteger(2), TRowValue(), TRowValue::Null(), TRowValue::Null(),
                           TRowValue::OfText(QStringLiteral("-0.01"), rvDecimal)}));
    // This Write happens inside the transaction, so the Rollback further on removes these two rows
    // as well.
    bulk->Write();
    // The same key again: the batch fails and names its row.
    ASSERT_TRUE(bulk->Add({TRowValue::OfInteger(3), TRowValue::Null(), TRowValue::Null(), TRowValue::Null(),
                           TRowValue::Null()}));
    ASSERT_TRUE(bulk->Add({TRowValue::OfInteger(1), TRowValue::Null(), TRowValue::Null(), TRowValue::Null(),
                           TRowValue::Null()}));
    // Id 1 already exists from the first Write. The failing row is the second of this batch, index
    // 1.
    EXPECT_THROW(bulk->Write(), EDatabaseError);
    EXPECT_EQ(bulk->FailedRow(), 1);
    FConn.Rollback();
    // The count of 0 shows that the Rollback undid both batches.
    EXPECT_EQ(Text(QStringLiteral("select count(*) from vnh_bulk")), QStringLiteral("0"));

    FConn.StartTransaction();
    // The same writer is reused after the failure and the Rollback.
    ASSERT_TRUE(bulk->Add({TRowValue::OfInteger(1), TRowValue::OfText(QStringLiteral("eins")), flag, date,
                           TRowValue::OfText(QStringLiteral("12.345"), rvDecimal)}));
    ASSERT_TRUE(bulk->Add({TRowValue::OfInteger(2), TRowValue(), TRowValue::Null(), TRowValue::Null(),
                           TRowValue::OfText(QStringLiteral("-0.01"), rvDecimal)}));
    bulk->Write();
    FConn.Commit();
    // 12.345 is rounded into two places as the literal 12.345 would be.
    EXPECT_EQ(
        Text(QStringLiteral("select list(id || ':' || txt || ':' || iif(flag is null, 'null', "
                            "trim(iif(flag, 'TRUE', 'FALSE'))) || ':' || coalesce(cast(d as varchar(10)), "
                            "'null') || ':' || n, ' ') from (select * from vnh_bulk order by id)")),
        QStringLiteral("1:eins:TRUE:2024-02-29:12.35 2:vorgabe:null:null:-0.01"));
}

TEST_F(FirebirdTest, AConnectionTheServerEndsIsReportedBroken)
{
    // The query gets the attachment id of this second connection. FConn then deletes that row from
    // mon$attachments, which ends the connection on the server.
    TConnection victim;
    Setup(victim);
    victim.Open();
    TQuery id(victim);
    id.SetSQL(QStringLiteral("select current_connection from rdb$database"));
    id.Open();
    const QString attachment = id.Fields(0).AsString();
    id.Close();
    FConn.ExecSQL(QStringLiteral("delete from mon$attachments where mon$attachment_id = ") + attachment);
    try {
        victim.ExecSQL(QStringLiteral("select 1 from rdb$database"));
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        // The error must be marked as a broken connection, not as an ordinary statement failure.
        EXPECT_TRUE(e.ConnectionBroken()) << e.Message().toStdString();
    }
    // Close still runs after the break and is expected not to throw.
    victim.Close();
}

TEST(FirebirdEmbedded, AMissingFileIsNamedAndNotCreated)
{
    QTemporaryDir dir;
    TConnection connection;
    connection.ProviderName = QStringLiteral("InterBase");
    connection.Username = QStringLiteral("SYSDBA");
    // No server is set and the create option is absent. Opening must fail with an error naming the
    // file and must not create it.
    connection.Database = dir.filePath(QStringLiteral("fehlt.fdb"));
    try {
        connection.Open();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("fehlt.fdb"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(connection.Database));
}
