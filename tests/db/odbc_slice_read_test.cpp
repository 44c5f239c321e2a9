// MySQL tables read in slices of their key give exactly the rows of one whole read, in the same
// order, whatever the key holds; keys that cannot be sliced are read whole, and a table changed
// behind the read raises instead of losing rows silently.

#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "support/test_database.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A MySQL database of its own for the test, with a case- and accent-blind collation.
std::unique_ptr<TE2EDatabase> ScratchDatabase()
{
    auto database = std::make_unique<TE2EDatabase>(esMySQL);
    database->Exec(QStringLiteral("alter database %1 character set utf8mb4 collate utf8mb4_unicode_ci")
                       .arg(database->Name()));
    return database;
}

// Every value of every row as text, in the order read.
QStringList ReadAll(TQuery& query)
{
    QStringList rows;
    query.Open();
    for (; !query.Eof(); query.Next()) {
        QStringList values;
        for (int i = 0; i < query.FieldCount(); ++i)
            values << (query.Fields(i).IsNull() ? QStringLiteral("NULL") : query.Fields(i).AsString());
        rows << values.join(u'|');
    }
    query.Close();
    return rows;
}

qint64 SelectsRun(TConnection& connection)
{
    TQuery status(connection);
    status.SetSQL("show session status like 'Com_select'");
    status.Open();
    const qint64 count = status.Fields(1).AsString().toLongLong();
    status.Close();
    return count;
}

// Texts that sort and compare in awkward ways under a case- and accent-blind collation: the key
// after each must still be found by comparing with the one before.
QStringList AwkwardTexts()
{
    return {QStringLiteral(""),     QStringLiteral(" x"),         QStringLiteral("a"),
            QStringLiteral("ä b"),  QStringLiteral("a\\"),        QStringLiteral("a'"),
            QStringLiteral("a\"b"), QStringLiteral("Zeile\tTab"), QStringLiteral("Ωmega"),
            QStringLiteral("😀"),    QStringLiteral("\U0002F8DA"), QStringLiteral("ß"),
            QStringLiteral("ǅ"),    QStringLiteral("%_"),         QStringLiteral("?"),
            QStringLiteral("x?y")};
}

struct TKeyCase {
    const char* Name;
    const char* Columns; // the key's columns and the padding
    const char* Key;
    bool Sliced; // read in slices (else whole)
};

} // namespace

TEST(OdbcSliceRead, GivesTheRowsOfOneWholeRead)
{
    VNH_REQUIRE_MARIADB();
    const auto database = ScratchDatabase();
    TConnection connection;
    database->SetUp(connection);
    connection.Open();

    const std::vector<TKeyCase> cases = {
        {"whole number", "k int primary key", "k", true},
        {"unsigned big numbers", "k bigint unsigned primary key", "k", true},
        {"texts", "k varchar(40) primary key", "k", true},
        {"two columns", "a int, b varchar(40), primary key (a, b)", "a, b", true},
        {"enum (sorts by its list, compares as text)", "k enum('z','b','a') primary key", "k", false},
    };
    // Wide rows, so that a slice holds a few dozen of them.
    const QString pad = QStringLiteral("repeat('p', 60000)");
    const int rows = 240;
    const QStringList texts = AwkwardTexts();
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString table = QStringLiteral("t_%1").arg(&c - cases.data());
        connection.ExecSQL(
            QStringLiteral("create table %1 (%2, v varchar(20), pad longtext)").arg(table, c.Columns));
        int written = 0;
        for (int i = 0; i < rows; ++i) {
            QString text = texts[i % texts.size()] + QString::number(i);
            text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''"));
            QString keys;
            if (QByteArray(c.Name).startsWith("whole"))
                keys = QString::number(i * 7 - 800);
            else if (QByteArray(c.Name).startsWith("unsigned"))
                keys = QString::number(18446744073709551615ULL - quint64(i) * 3);
            else if (QByteArray(c.Name).startsWith("texts"))
                keys = u'\'' + text + u'\'';
            else if (QByteArray(c.Name).startsWith("two"))
                keys = QStringLiteral("%1, '%2'").arg(i % 5).arg(text);
            else if (i < 3)
                keys = QStringLiteral("'%1'").arg(QStringLiteral("zba").at(i));
            else
                break;
            connection.ExecSQL(
                QStringLiteral("insert into %1 values (%2, 'v%3', %4)").arg(table, keys).arg(i).arg(pad));
            ++written;
        }

        TQuery whole(connection);
        TKeyedRead read{QStringLiteral("select * from ") + table, QString(),
                        QString::fromLatin1(c.Key).split(QStringLiteral(", "))};
        whole.SetSQL(read.Sql());
        const QStringList expected = ReadAll(whole);
        ASSERT_EQ(expected.size(), written);

        TQuery sliced(connection);
        sliced.SetKeyedRead(read);
        const qint64 before = SelectsRun(connection);
        const QStringList got = ReadAll(sliced);
        const qint64 statements = SelectsRun(connection) - before;
        EXPECT_EQ(got, expected);
        if (c.Sliced)
            EXPECT_GE(statements, 4) << "read in slices";
        else
            EXPECT_LE(statements, 2) << "read whole (after a first slice that is dropped)";

        // With a condition, as a resumed run reads: the rows after a key, still in slices.
        if (c.Sliced && QByteArray(c.Name).startsWith("whole")) {
            read.Condition = QStringLiteral("k > 100");
            TQuery rest(connection);
            rest.SetKeyedRead(read);
            TQuery wholeRest(connection);
            wholeRest.SetSQL(read.Sql());
            const QStringList restExpected = ReadAll(wholeRest);
            EXPECT_EQ(ReadAll(rest), restExpected);
            EXPECT_LT(restExpected.size(), written);
        }
    }
}

TEST(OdbcSliceRead, RowsAddedBehindTheReadRaise)
{
    VNH_REQUIRE_MARIADB();
    const auto database = ScratchDatabase();
    TConnection connection;
    database->SetUp(connection);
    connection.Open();
    connection.ExecSQL("create table t (k int primary key, pad longtext)");
    for (int i = 0; i < 200; ++i)
        connection.ExecSQL(QStringLiteral("insert into t values (%1, repeat('p', 60000))").arg(i * 10));

    TConnection other;
    database->SetUp(other);
    other.Open();
    TQuery sliced(connection);
    sliced.SetKeyedRead({QStringLiteral("select * from t"), QString(), {QStringLiteral("k")}});
    sliced.Open();
    for (int i = 0; i < 150 && !sliced.Eof(); ++i)
        sliced.Next();
    // A row behind the read (never to be read) and one ahead of it (read in a later slice).
    other.ExecSQL("insert into t values (5, 'behind')");
    other.ExecSQL("insert into t values (1995, 'ahead')");
    try {
        int read = 150;
        for (; !sliced.Eof(); sliced.Next())
            ++read;
        FAIL() << "a table changed behind the read was read without error (" << read << " rows)";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("202 Zeilen, gelesen wurden 201")))
            << e.Message().toStdString();
    }
}
