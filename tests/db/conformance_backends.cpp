/*
 * Builds the list of database backends that the conformance suite is parameterized over, along
 * with the two member functions each test calls on an entry. Unavailable asks the system's own
 * check first and the entry's extra check second, so a missing server is reported before a missing
 * driver. SetUp lets the test database prepare a connection and then applies the entry's Adjust
 * hook, which may swap the provider. The list is built once in a function-local static and
 * returned by reference.
 */
#include "conformance_backends.h"

#include "db/driver.h"
#include "db/odbc/odbc_driver.h"

QString TConformanceBackend::Unavailable() const
{
    // A non-empty reason from UnavailableReason for the system wins. The entry's Missing callback
    // is asked only when the system itself is usable.
    if (QString reason = UnavailableReason(System); !reason.isEmpty())
        return reason;
    // An entry whose Missing is an empty std::function counts as available and yields an empty
    // string.
    return Missing ? Missing() : QString();
}

void TConformanceBackend::SetUp(const TE2EDatabase& database, TConnection& connection) const
{
    // The test database fills in the connection first. Adjust runs afterwards so that its changes,
    // such as ProviderName, override what SetUp wrote. Neither step opens the connection.
    database.SetUp(connection);
    if (Adjust)
        Adjust(connection);
}

namespace {

// DDL for a parent table and a child whose foreign key is checked only at commit, shared by the
// SQLite and both PostgreSQL entries. The failed-commit test inserts an orphan child so that the
// commit fails.
QStringList StandardDeferredCheck()
{
    return {QStringLiteral("create table fk_parent (id integer primary key)"),
            QStringLiteral("create table fk_child (pid integer references fk_parent(id) "
                           "deferrable initially deferred)")};
}

QString PostgresProviderMissing()
{
    // Probes by asking CreateDriver for the provider. A false result means it is not compiled in;
    // otherwise the empty string marks it as present.
    return CreateDriver(QStringLiteral("PostgreSQL"))
               ? QString()
               : QStringLiteral("the PostgreSQL provider is not built in");
}

// PostgreSQL through its ODBC driver, under a provider name only the tests register.
QString PostgresOdbcMissing()
{
    // Looks for the ODBC driver under the same name that ThroughPostgresOdbc sets as ODBC.Driver,
    // so the two strings must stay equal. When it is installed, the native provider check decides.
    if (!InstalledOdbcDrivers().contains(QStringLiteral("PostgreSQL Unicode")))
        return QStringLiteral("the PostgreSQL ODBC driver (odbc-postgresql) is not installed");
    return PostgresProviderMissing();
}

void ThroughPostgresOdbc(TConnection& connection)
{
    // The static initializer runs once per process, so RegisterDriver is called a single time for
    // this name no matter how many connections get adjusted.
    static const bool registered = [] {
        RegisterDriver(QStringLiteral("PostgreSQL-ODBC"), [] { return CreateOdbcDriver(osGeneric); });
        return true;
    }();
    (void)registered;
    // Must match the name registered above. The database settings written by the test database
    // stay; only the provider and its ODBC driver change.
    connection.ProviderName = QStringLiteral("PostgreSQL-ODBC");
    connection.SetSpecificOption(QStringLiteral("ODBC.Driver"), QStringLiteral("PostgreSQL Unicode"));
}

// Firebird gets no GUID type (empty Guid) and no deferred check (empty list, so the failed-commit
// test is skipped). It keeps 18 significant digits, which sends the typed round-trip test to its
// short exact value.
TDialectTypes FirebirdTypes()
{
    return TDialectTypes{QStringLiteral("varchar(20)"),
                         QStringLiteral("integer"),
                         QStringLiteral("bigint"),
                         QStringLiteral("double precision"),
                         QStringLiteral("numeric(18,10)"),
                         18,
                         QStringLiteral("boolean"),
                         QStringLiteral("date"),
                         QStringLiteral("time"),
                         QStringLiteral("timestamp"),
                         QStringLiteral("blob sub_type binary"),
                         QString(),
                         QStringLiteral("blob sub_type text"),
                         {}};
}

} // namespace

const std::vector<TConformanceBackend>& ConformanceBackends()
{
    // Fields in order: Name, System, Missing, Adjust, Types, MissingTableText. An empty {} for
    // Missing or Adjust means no extra check or no change. PostgreSQL and PostgreSQL_ODBC share
    // one system and differ only in how they connect.
    static const std::vector<TConformanceBackend> backends = {
        {"SQLite",
         esSQLite,
         {},
         {},
         TDialectTypes{QStringLiteral("varchar(20)"), QStringLiteral("int"), QStringLiteral("bigint"),
                       QStringLiteral("double"), QStringLiteral("decimal(30,10)"),
                       // numeric affinity keeps 15 significant digits
                       15, QStringLiteral("boolean"), QStringLiteral("date"), QStringLiteral("time"),
                       QStringLiteral("datetime"), QStringLiteral("blob"), QStringLiteral("guid"),
                       QStringLiteral("text"), StandardDeferredCheck()},
         QStringLiteral("no such table: no_such_table_vnh")},
        {"PostgreSQL",
         esPostgreSQL,
         PostgresProviderMissing,
         {},
         TDialectTypes{QStringLiteral("varchar(20)"), QStringLiteral("integer"), QStringLiteral("bigint"),
                       QStringLiteral("double precision"), QStringLiteral("numeric(30,10)"), 30,
                       QStringLiteral("boolean"), QStringLiteral("date"), QStringLiteral("time"),
                       QStringLiteral("timestamp"), QStringLiteral("bytea"), QStringLiteral("uuid"),
                       QStringLiteral("text"), StandardDeferredCheck()},
         QStringLiteral("relation \"no_such_table_vnh\" does not exist")},
        {"MySQL",
         esMySQL,
         {},
         {},
         TDialectTypes{QStringLiteral("varchar(20)"),
                       QStringLiteral("int"),
                       QStringLiteral("bigint"),
                       QStringLiteral("double"),
                       QStringLiteral("decimal(30,10)"),
                       30,
                       QStringLiteral("bit(1)"),
                       QStringLiteral("date"),
                       QStringLiteral("time"),
                       QStringLiteral("datetime(3)"),
                       QStringLiteral("longblob"),
                       QString(),
                       QStringLiteral("longtext"),
                       {}},
         QStringLiteral("no_such_table_vnh' doesn't exist")},
        {"PostgreSQL_ODBC", esPostgreSQL, PostgresOdbcMissing, ThroughPostgresOdbc,
         TDialectTypes{QStringLiteral("varchar(20)"), QStringLiteral("integer"), QStringLiteral("bigint"),
                       QStringLiteral("double precision"), QStringLiteral("numeric(30,10)"), 30,
                       QStringLiteral("boolean"), QStringLiteral("date"), QStringLiteral("time"),
                       QStringLiteral("timestamp"), QStringLiteral("bytea"), QStringLiteral("uuid"),
                       QStringLiteral("text"), StandardDeferredCheck()},
         QStringLiteral("relation \"no_such_table_vnh\" does not exist")},
        {"Firebird", esFirebird, {}, {}, FirebirdTypes(), QStringLiteral("Table unknown\nNO_SUCH_TABLE_VNH")},
        {"FirebirdEmbedded",
         esFirebirdFile,
         {},
         {},
         FirebirdTypes(),
         QStringLiteral("Table unknown\nNO_SUCH_TABLE_VNH")},
    };
    return backends;
}
