#pragma once

/// The database systems, in this order; what each one is and needs stands in its row of the systems
/// table (database_system.h).
enum TDBProviderType {
    dbpAccess,
    dbpSQLite,
    dbpMSSQL,
    dbpFirebird,
    dbpOracle,
    dbpMySQL,
    dbpNexusDB,
    dbpPostgreSQL,
    dbpUndefined,
};
