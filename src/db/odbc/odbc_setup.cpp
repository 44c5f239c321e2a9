/*
 * Builds the ODBC driver name and connection settings for one database system. OdbcSetupFor
 * computes the login timeout, then hands over to the system's own function, which picks a driver
 * (a name set in an option first, then known names among the installed ones) and appends key–value
 * pairs to setup.Params in order. An empty installed list counts as unknown: any named driver is
 * accepted, and SQL Server, Access and MySQL fall back to a default name, while Oracle and generic
 * setups still need a driver found or named. A driver that cannot be found raises EDatabaseError,
 * and the message names the option that would override the choice.
 */
#include "db/odbc/odbc_setup.h"

#include "db/database_system.h"
#include "db/db_error.h"
#include "db/driver.h"

namespace {

const QString kAccessDriver = QStringLiteral("Microsoft Access Driver (*.mdb, *.accdb)");
const QString kMdbToolsDriver = QStringLiteral("MDBTools");
const QString kFreeTdsDriver = QStringLiteral("FreeTDS");
const QString kMariaDbDriver = QStringLiteral("MariaDB Unicode");
// The candidates are listed in order of preference: FirstInstalled returns the first one
// installed, so driver 18 wins over 17 when both are installed.
const QStringList kSqlServerDrivers = {QStringLiteral("ODBC Driver 18 for SQL Server"),
                                       QStringLiteral("ODBC Driver 17 for SQL Server")};

// An empty list means "not known" and accepts any name. The comparison ignores case.
bool IsInstalled(const QStringList& installed, const QString& driver)
{
    return installed.isEmpty() || installed.contains(driver, Qt::CaseInsensitive);
}

// Unlike IsInstalled, an empty list yields an empty result here. The candidate's own spelling is
// returned.
QString FirstInstalled(const QStringList& installed, const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        if (installed.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
    return {};
}

// The prefixes form the outer loop, so every installed driver is tried against the first prefix
// before the second. For the installed drivers "OracleX" and "Oracle in Y", the prefixes "Oracle
// in " and then "Oracle" give "Oracle in Y". The installed spelling is returned.
QString FirstStartingWith(const QStringList& installed, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes) {
        for (const QString& driver : installed) {
            if (driver.startsWith(prefix, Qt::CaseInsensitive))
                return driver;
        }
    }
    return {};
}

// [[noreturn]] lets callers go on without a return after the call.
[[noreturn]] void ThrowMissingDriver(const QString& system, const QString& wanted, const QString& option)
{
    throw EDatabaseError(QStringLiteral("Für %1 ist kein ODBC-Treiber installiert: benötigt wird %2 "
                                        "(ein anderer Treibername lässt sich mit der Option \"%3\" angeben).")
                             .arg(system, wanted, option));
}

/// The driver named by `option` when set; raises when it is set but not installed.
QString DriverFromOption(const TConnectParams& params, const QString& option, const QStringList& installed)
{
    // Surrounding whitespace is dropped, and an empty option means no driver was named.
    QString named = params.Option(option).trimmed();
    if (!named.isEmpty() && !IsInstalled(installed, named))
        throw EDatabaseError(QStringLiteral("Der ODBC-Treiber \"%1\" (Option \"%2\") ist nicht installiert.")
                                 .arg(named, option));
    return named;
}

// A second beyond the connection's own limit: the driver gives up by itself shortly after the
// connection stopped waiting for it, and the user reads the connection's message.
int LoginTimeout(const TConnectParams& params, const QString& provider)
{
    // An explicit connect timeout of 15 gives 16. Without one, the provider's "ConnectionTimeout"
    // option is used as it stands if it is a positive integer; otherwise kDefaultConnectTimeout is
    // used.
    if (params.ConnectTimeout > 0)
        return params.ConnectTimeout + 1;
    bool ok = false;
    int seconds = params.Option(provider + QStringLiteral(".ConnectionTimeout")).toInt(&ok);
    return ok && seconds > 0 ? seconds : kDefaultConnectTimeout;
}

// "true" in any case and "1" are true; anything else, "yes" included, is false.
bool IsTrue(const QString& value)
{
    return value.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0 || value == QStringLiteral("1");
}

// Empty values are left out so the driver keeps its own default.
void AddIfSet(TOdbcParams& params, const QString& key, const QString& value)
{
    if (!value.isEmpty())
        params.append({key, value});
}

// UID and PWD are always appended, even when empty.
void AddLogin(TOdbcParams& params, const TConnectParams& connect)
{
    params.append({QStringLiteral("UID"), connect.Username});
    params.append({QStringLiteral("PWD"), connect.Password});
}

// The option "Provider" = prDirect skips the native drivers entirely and uses FreeTDS. Otherwise
// the native driver comes from its option or the first installed candidate, and FreeTDS serves
// only when no native one is found. The FreeTDS name comes from its own option or defaults to
// "FreeTDS".
void SetUpSqlServer(TOdbcSetup& setup, const TConnectParams& params, const QStringList& installed)
{
    const QString provider = OdbcProviderName(osSqlServer);
    bool direct = params.Option(provider + QStringLiteral(".Provider"))
                      .compare(QStringLiteral("prDirect"), Qt::CaseInsensitive) == 0;
    QString freeTds = DriverFromOption(params, provider + QStringLiteral(".DirectDriver"), installed);
    if (freeTds.isEmpty())
        freeTds = kFreeTdsDriver;
    QString native;
    if (!direct) {
        native = DriverFromOption(params, provider + QStringLiteral(".OdbcDriver"), installed);
        if (native.isEmpty())
            native = FirstInstalled(installed, kSqlServerDrivers);
    }
    // Raises only when no native driver was found and FreeTDS is not installed. The wanted names
    // and the option named in the message depend on whether the direct path was chosen.
    if (native.isEmpty() && !IsInstalled(installed, freeTds)) {
        ThrowMissingDriver(provider,
                           direct ? QStringLiteral("\"%1\"").arg(freeTds)
                                  : QStringLiteral("\"%1\", \"%2\" oder \"%3\"")
                                        .arg(kSqlServerDrivers[0], kSqlServerDrivers[1], freeTds),
                           provider +
                               (direct ? QStringLiteral(".DirectDriver") : QStringLiteral(".OdbcDriver")));
    }

    if (!native.isEmpty()) {
        setup.Driver = native;
        setup.Params.append({QStringLiteral("Driver"), native});
        // The native driver takes the port after a comma; a named instance ("host\inst") has none.
        QString server = params.Server;
        // Server "db1" with port 1433 gives "db1,1433".
        if (params.Port > 0)
            server += QStringLiteral(",%1").arg(params.Port);
        setup.Params.append({QStringLiteral("Server"), server});
        AddIfSet(setup.Params, QStringLiteral("Database"), params.Database);
        AddLogin(setup.Params, params);
        // Encryption stays at the driver's default; servers commonly carry self-signed certificates.
        setup.Params.append({QStringLiteral("TrustServerCertificate"), QStringLiteral("yes")});
        return;
    }
    // FreeTDS takes the port as a key of its own instead of after a comma.
    setup.Driver = freeTds;
    setup.Params.append({QStringLiteral("Driver"), freeTds});
    setup.Params.append({QStringLiteral("Server"), params.Server});
    if (params.Port > 0)
        setup.Params.append({QStringLiteral("Port"), QString::number(params.Port)});
    AddIfSet(setup.Params, QStringLiteral("Database"), params.Database);
    AddLogin(setup.Params, params);
    // The TDS version comes from an option and defaults to 7.4.
    QString tdsVersion = params.Option(provider + QStringLiteral(".TDSVersion"), QStringLiteral("7.4"));
    setup.Params.append({QStringLiteral("TDS_Version"), tdsVersion});
    setup.Params.append({QStringLiteral("ClientCharset"), QStringLiteral("UTF-8")});
}

// There is no fallback name here: without a named driver and with no installed name starting with
// "Oracle", this raises, even when the installed list is empty.
void SetUpOracle(TOdbcSetup& setup, const TConnectParams& params, const QStringList& installed)
{
    const QString provider = OdbcProviderName(osOracle);
    const QString option = provider + QStringLiteral(".OdbcDriver");
    QString driver = DriverFromOption(params, option, installed);
    if (driver.isEmpty())
        driver = FirstStartingWith(installed, {QStringLiteral("Oracle in "), QStringLiteral("Oracle")});
    if (driver.isEmpty())
        ThrowMissingDriver(provider, QStringLiteral("der ODBC-Treiber von Oracle (\"Oracle in …\")"), option);
    setup.Driver = driver;
    setup.Params.append({QStringLiteral("Driver"), driver});
    // Without a server the database is a net service name; otherwise an easy-connect address.
    QString dbq = params.Database;
    if (!params.Server.isEmpty()) {
        // Server "ora", port 1521 and database "ORCL" give "//ora:1521/ORCL".
        dbq = QStringLiteral("//") + params.Server;
        if (params.Port > 0)
            dbq += QStringLiteral(":%1").arg(params.Port);
        if (!params.Database.isEmpty())
            dbq += u'/' + params.Database;
    }
    setup.Params.append({QStringLiteral("DBQ"), dbq});
    AddLogin(setup.Params, params);
}

void SetUpAccess(TOdbcSetup& setup, const TConnectParams& params, const QStringList& installed)
{
    const QString provider = OdbcProviderName(osAccess);
    const QString option = provider + QStringLiteral(".OdbcDriver");
    QString driver = DriverFromOption(params, option, installed);
    if (driver.isEmpty())
        driver = FirstInstalled(installed, {kAccessDriver, kMdbToolsDriver});
    // The Microsoft name is assumed only when the installed list is unknown; with a known list
    // that holds neither driver, this raises.
    if (driver.isEmpty() && installed.isEmpty())
        driver = kAccessDriver;
    if (driver.isEmpty())
        ThrowMissingDriver(provider, QStringLiteral("\"%1\" oder \"%2\"").arg(kAccessDriver, kMdbToolsDriver),
                           option);
    setup.Driver = driver;
    setup.Params.append({QStringLiteral("Driver"), driver});
    setup.Params.append({QStringLiteral("DBQ"), params.Database});
    AddLogin(setup.Params, params);
    // Only the Microsoft driver (compared without case) gets "Exclusive"; MDBTools does not. The
    // value is 1 only when the ExclusiveLock option reads as true.
    if (driver.compare(kAccessDriver, Qt::CaseInsensitive) == 0)
        setup.Params.append(
            {QStringLiteral("Exclusive"), IsTrue(params.Option(provider + QStringLiteral(".ExclusiveLock")))
                                              ? QStringLiteral("1")
                                              : QStringLiteral("0")});
}

// Search order: the named option, then exactly "MariaDB Unicode", then any driver starting with
// "MariaDB", then any starting with "MySQL ODBC", and "MariaDB Unicode" when the installed list is
// unknown.
void SetUpMySql(TOdbcSetup& setup, const TConnectParams& params, const QStringList& installed)
{
    const QString provider = OdbcProviderName(osMySql);
    const QString option = provider + QStringLiteral(".OdbcDriver");
    QString driver = DriverFromOption(params, option, installed);
    if (driver.isEmpty())
        driver = FirstInstalled(installed, {kMariaDbDriver});
    if (driver.isEmpty())
        driver = FirstStartingWith(installed, {QStringLiteral("MariaDB"), QStringLiteral("MySQL ODBC")});
    if (driver.isEmpty() && installed.isEmpty())
        driver = kMariaDbDriver;
    if (driver.isEmpty())
        ThrowMissingDriver(provider, QStringLiteral("\"%1\" (MariaDB Connector/ODBC)").arg(kMariaDbDriver),
                           option);
    setup.Driver = driver;
    setup.Params.append({QStringLiteral("Driver"), driver});
    setup.Params.append(
        {QStringLiteral("Server"), params.Server.isEmpty() ? QStringLiteral("localhost") : params.Server});
    if (params.Port > 0)
        setup.Params.append({QStringLiteral("Port"), QString::number(params.Port)});
    AddIfSet(setup.Params, QStringLiteral("Database"), params.Database);
    AddLogin(setup.Params, params);
    setup.Params.append({QStringLiteral("CHARSET"), QStringLiteral("utf8mb4")});
    // The login time-out alone does not cover the wait for the server's greeting.
    setup.Params.append({QStringLiteral("CONN_TIMEOUT"), QString::number(LoginTimeout(params, provider))});
}

void SetUpGeneric(TOdbcSetup& setup, const TConnectParams& params, const QStringList& installed)
{
    // No search here: the driver must be named, or this raises.
    const QString option = OdbcProviderName(osGeneric) + QStringLiteral(".Driver");
    QString driver = DriverFromOption(params, option, installed);
    if (driver.isEmpty())
        throw EDatabaseError(QStringLiteral("Kein ODBC-Treiber angegeben (Option \"%1\").").arg(option));
    setup.Driver = driver;
    setup.Params.append({QStringLiteral("Driver"), driver});
    AddIfSet(setup.Params, QStringLiteral("Server"), params.Server);
    if (params.Port > 0)
        setup.Params.append({QStringLiteral("Port"), QString::number(params.Port)});
    AddIfSet(setup.Params, QStringLiteral("Database"), params.Database);
    AddLogin(setup.Params, params);
    // The PostgreSQL driver would otherwise report booleans as text.
    if (driver.startsWith(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive))
        setup.Params.append({QStringLiteral("BoolsAsChar"), QStringLiteral("0")});
}

} // namespace

// The returned name is also the prefix of every option read in this file, such as
// "<name>.OdbcDriver". osGeneric gives "ODBC".
QString OdbcProviderName(TOdbcSystem system)
{
    switch (system) {
    case osSqlServer:
        return DatabaseSystem(dbpMSSQL).ProviderName;
    case osOracle:
        return DatabaseSystem(dbpOracle).ProviderName;
    case osAccess:
        return DatabaseSystem(dbpAccess).ProviderName;
    case osMySql:
        return DatabaseSystem(dbpMySQL).ProviderName;
    case osGeneric:
        break;
    }
    return QStringLiteral("ODBC");
}

TOdbcSetup OdbcSetupFor(TOdbcSystem system, const TConnectParams& params, const QStringList& installedDrivers)
{
    TOdbcSetup setup;
    // The timeout is set before the system's function runs. MySQL also sends it as CONN_TIMEOUT.
    // If a setup function raises, no setup is returned.
    setup.LoginTimeout = LoginTimeout(params, OdbcProviderName(system));
    switch (system) {
    case osSqlServer:
        SetUpSqlServer(setup, params, installedDrivers);
        break;
    case osOracle:
        SetUpOracle(setup, params, installedDrivers);
        break;
    case osAccess:
        SetUpAccess(setup, params, installedDrivers);
        break;
    case osMySql:
        SetUpMySql(setup, params, installedDrivers);
        break;
    case osGeneric:
        SetUpGeneric(setup, params, installedDrivers);
        break;
    }
    return setup;
}
