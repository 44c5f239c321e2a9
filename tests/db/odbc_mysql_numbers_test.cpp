// Whole numbers of MySQL's unsigned BIGINT arrive whole, also above the signed range, which the
// driver would turn negative when asked for a signed number.

#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "mysql_connection.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

TEST(OdbcMySqlNumbers, UnsignedBigIntArrivesWhole)
{
    VNH_REQUIRE_MARIADB();
    TConnection connection;
    SetUpMySql(connection, *TestMariaDb());
    connection.Open();
    const QString table = QStringLiteral("test.vnh_unsigned_%1").arg(QCoreApplication::applicationPid());
    connection.ExecSQL("create database if not exists test");
    connection.ExecSQL("create table " + table + " (n bigint unsigned, i int unsigned)");
    // Zero, one, the largest signed BIGINT, one above it (2^63) and the largest unsigned BIGINT
    // (2^64-1); the last two would read back negative if taken as signed.
    const QStringList numbers = {"0", "1", "9223372036854775807", "9223372036854775808",
                                 "18446744073709551615"};
    // Each row also stores 4294967295, the largest unsigned INT, which lies above the signed
    // 32-bit range.
    for (const QString& n : numbers)
        connection.ExecSQL(QStringLiteral("insert into %1 values (%2, 4294967295)").arg(table, n));
    TQuery query(connection);
    // The server sorts n as unsigned, so the rows come back in the order of numbers.
    query.SetSQL("select n, i from " + table + " order by n");
    query.Open();
    QStringList read;
    for (; !query.Eof(); query.Next()) {
        read << query.Fields(0).AsString();
        EXPECT_EQ(query.Fields(1).AsString(), QStringLiteral("4294967295"));
    }
    query.Close();
    connection.ExecSQL("drop table " + table);
    // Both lists are joined with spaces so that a mismatch shows every value at once.
    EXPECT_EQ(read.join(u' ').toStdString(), numbers.join(u' ').toStdString());
}
