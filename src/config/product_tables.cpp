/*
 * Holds the fixed rows of the product's tables and finds a row by name, without regard to letter
 * case.
 */
#include "config/product_tables.h"

const std::vector<TProductTable>& ProductTables()
{
    // The function-local static is built once on first use; designated initializers leave the
    // unnamed fields at their defaults.
    static const std::vector<TProductTable> rows = {
        {.Name = QStringLiteral("VNH_Version"), .IsVersionTable = true},
        {.Name = QStringLiteral("VNH_MSStamm"),
         .NotCarriedFromAccess = {QStringLiteral("LetzteMessung"), QStringLiteral("LetzteBeprobung")},
         .ZeroIdShows = QStringLiteral("KennNr")},
        {.Name = QStringLiteral("VNH_ValueMarkers"), .IdentityInsertOn = dbpMSSQL},
        {.Name = QStringLiteral("VNH_ChangeLogger"), .IdentityInsertOn = dbpMSSQL},
    };
    return rows;
}

const TProductTable& ProductTable(const QString& tableName)
{
    for (const TProductTable& table : ProductTables()) {
        if (tableName.compare(table.Name, Qt::CaseInsensitive) == 0)
            return table;
    }
    // Every unknown name gets this one shared default row, so callers always receive a reference
    // and find no rule set.
    static const TProductTable other;
    return other;
}

QString VersionTableName()
{
    for (const TProductTable& table : ProductTables()) {
        if (table.IsVersionTable)
            return table.Name;
    }
    return {};
}
