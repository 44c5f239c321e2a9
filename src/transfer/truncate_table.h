#pragma once
// Emptying a target table at the speed of its system where that gives the same result as DELETE.

#include "db/provider_type.h"

#include <QString>

class TConnection;

/// Empties `table` (as statements name it) by TRUNCATE in a transaction of its own where `system`
/// empties it so with the same result as a DELETE of every row: on PostgreSQL a plain table that no
/// foreign key references and that has no trigger on DELETE or TRUNCATE, no rule on DELETE, no row
/// security and no child tables. True when the table is empty and committed; false when the caller's
/// DELETE is to empty it (the table does not qualify, or the TRUNCATE failed and was taken back).
/// Raises only when the connection is lost.
bool TruncateLikeDelete(TConnection& target, TDBProviderType system, const QString& table);
