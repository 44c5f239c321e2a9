#pragma once

#include <QString>
#include <QStringList>

class TConnection;
struct TDatabaseSystem;

/// The primary key columns of a table, in key order, as the catalog of `system` names them; empty
/// when the table has none or the system keeps no catalog the layer can read (Access). Raises with
/// the database's text when the catalog query fails.
QStringList PrimaryKeyColumns(TConnection& connection, const TDatabaseSystem& system, const QString& table);
