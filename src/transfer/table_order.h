#pragma once
// The order a table is read in, so that a run can be continued after the last committed row: its
// primary key from the catalog, and the condition that selects the rows after a given key.

#include "db/provider_type.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class TConnection;
struct TDatabaseSystem;

/// The primary key's columns in key order (PrimaryKeyColumns); empty when the table has none, the
/// system keeps no catalog that can be read, or the catalog cannot be asked. Never raises.
QStringList OrderKeyColumns(TConnection& connection, const TDatabaseSystem& system, const QString& table);
/// The key's columns as statements of the system name them, quoted. `columns` are the table's
/// columns on that side, which a key of the other side's catalog is spelled as (names that differ in
/// letter case only); without them the names are the catalog's own.
QStringList KeyInStatements(const QStringList& key, TDBProviderType system, const QStringList& columns = {});
/// " order by k1, k2" for the key, "" without one; names as KeyInStatements gives them.
QString OrderByClause(const QStringList& key, TDBProviderType system, const QStringList& columns = {});
/// The rows after `position` in key order: "k1 > v1 or (k1 = v1 and k2 > v2)", the names as
/// KeyInStatements gives them and the values as the system's literals (whole numbers and texts); ""
/// when a value is of another kind.
QString AfterPositionCondition(const QStringList& key, const QVariantList& position, TDBProviderType system,
                               const QStringList& columns = {});
