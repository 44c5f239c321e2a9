#pragma once
// A connection to a MySQL server (the tests' MariaDB) through the MySQL provider.

#include "db/connection.h"
#include "support/test_env.h"

inline void SetUpMySql(TConnection& connection, const TServerParams& server, const QString& database = {})
{
    connection.ProviderName = "MySQL";
    connection.Server = server.Host;
    connection.Port = server.Port;
    connection.Username = server.User;
    connection.Password = server.Password;
    if (!database.isEmpty())
        connection.Database = database;
}
