#pragma once
// The product's own tables that the programs treat in a way of their own, one row each, with what
// applies to each. Table and column names are compared without regard to letter case.

#include "db/provider_type.h"

#include <QString>
#include <QStringList>
#include <vector>

struct TProductTable {
    QString Name{};
    /// The product's version table: a login counts as a successful connection test only where it
    /// is readable (for the systems that ask for it).
    bool IsVersionTable = false;
    /// On a target of this system its rows are written with their own key values (identity insert);
    /// dbpUndefined for none.
    TDBProviderType IdentityInsertOn = dbpUndefined;
    /// Columns that an Access source does not pass on: they arrive as NULL (the measurement dates,
    /// which the Access databases do not hold reliably).
    QStringList NotCarriedFromAccess{};
    /// A row whose ID is 0 shows this column's value in a box before it is copied; "" for none.
    QString ZeroIdShows{};

    bool WritesIdentityOn(TDBProviderType target) const
    {
        return IdentityInsertOn != dbpUndefined && target == IdentityInsertOn;
    }
    bool NotCarriedFromAccessColumn(const QString& column) const
    {
        return NotCarriedFromAccess.contains(column, Qt::CaseInsensitive);
    }
};

const std::vector<TProductTable>& ProductTables();
/// The row of the table of that name; a row without any rule for a name that is not the product's.
const TProductTable& ProductTable(const QString& tableName);
/// The name of the product's version table.
QString VersionTableName();
