#pragma once
// Rows written by one prepared INSERT per row, its values bound rather than written as literals,
// with exactly the effect of the row's own statement: the statements stay prepared for the next
// rows. A value is bound as the storage class its literal gives (an unquoted integer as an integer,
// a float as the double it reads back as, a decimal through the same text-to-real conversion the
// literal goes through, quoted forms as text, bytes as a blob), so the column's affinity treats it
// alike; a value it cannot bind so goes by its statement.

#include "db/driver.h"

#include <memory>

struct sqlite3;

/// The writer for `table` and `columns` (as in the statement's column list) on this database.
std::unique_ptr<TBulkInsert> OpenSQLiteBulkInsert(sqlite3* db, const QString& table,
                                                  const QStringList& columns);
