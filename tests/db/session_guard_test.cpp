// A transfer's session settings on the target hold for the run and are undone when it ends, also
// when it ends with an error.

#include "db/connection.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "db/query.h"
#include "db/session_guard.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

int SessionValue(TConnection& connection, const QString& sql)
{
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    return query.Fields(0).AsInteger();
}

} // namespace

TEST(SessionGuard, MySqlUniqueChecksComeBackAlsoWhenTheRunFails)
{
    VNH_REQUIRE_MARIADB();
    const TServerParams server = *TestMariaDb();
    TConnection connection;
    connection.ProviderName = DatabaseSystem(dbpMySQL).ProviderName;
    connection.Server = server.Host;
    connection.Port = server.Port;
    connection.Username = server.User;
    connection.Password = server.Password;
    connection.Open();

    try {
        const TSessionGuard session(connection, SystemOfFormat(QStringLiteral("MYSQL")));
        EXPECT_EQ(SessionValue(connection, QStringLiteral("select @@unique_checks")), 0);
        throw EDatabaseError(QStringLiteral("the run broke off"));
    } catch (const EDatabaseError&) {
    }
    EXPECT_EQ(SessionValue(connection, QStringLiteral("select @@unique_checks")), 1);
}

// A set-up statement that must hold stops the run; one the server may refuse does not, and a
// refused tear-down does not hide the run's own outcome.
TEST(SessionGuard, OnlyErrorsThatCountLeaveTheGuard)
{
    TConnection connection;
    connection.ProviderName = DatabaseSystem(dbpSQLite).ProviderName;
    connection.Database = QStringLiteral(":memory:");
    connection.Open();
    const QString refused = QStringLiteral("SET NOTHING=1");

    TDatabaseSystem system;
    system.SessionSetUp = {{refused, true}, {QStringLiteral("PRAGMA user_version=7"), false}};
    system.SessionTearDown = {{refused, true}, {QStringLiteral("PRAGMA user_version=0"), true}};
    {
        const TSessionGuard session(connection, system);
        EXPECT_EQ(SessionValue(connection, QStringLiteral("PRAGMA user_version")), 7);
    }
    EXPECT_EQ(SessionValue(connection, QStringLiteral("PRAGMA user_version")), 0);

    system.SessionSetUp = {{refused, false}};
    EXPECT_THROW(TSessionGuard guard(connection, system), EDatabaseError);
}
