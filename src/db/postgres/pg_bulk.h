#pragma once
// Rows written by COPY … FROM STDIN with the effect of one INSERT statement per row (TBulkInsert).
//
// A row's values are those of its INSERT statement, carried as COPY fields that store the same
// values (pg_copy_field.h): in the binary format where every column's type has one here, and as
// text for a row or table where not; NULL stays NULL. A column that a row leaves out gets NULL
// where the column has no default, and otherwise a COPY of its own that does not
// name it. Tables where COPY behaves differently from single INSERTs (rules, row security, insert
// triggers, a foreign key to the table itself, which COPY checks only at its end) get no writer.
// Nor does a batch draw from a sequence, which a taken-back batch would not give back: a table with
// such a default on a column outside the list gets no writer, and a row leaving out a listed column
// with one is left to its statement.

#include "db/driver.h"
#include "db/postgres/pg_copy_field.h"

#include <QByteArray>
#include <QStringView>
#include <memory>

struct TPgContext;

/// The writer for `table` and `columns` on the context's main session, or nullptr (see above).
std::unique_ptr<TBulkInsert> OpenPgBulkInsert(const std::shared_ptr<TPgContext>& context,
                                              const QString& table, const QStringList& columns);
