#pragma once
// A query's rows read by COPY (…) TO STDOUT in the text form, on a session of their own
// (TCopyTextSource). Between two PostgreSQL databases a line whose columns have the same types on
// both sides is taken by the target's COPY as it stands, so a row need not be taken apart.

#include "db/driver.h"

#include <memory>

struct TPgContext;

/// The rows of `sql` (a SELECT), or nullptr where the context may open no further session.
std::unique_ptr<TCopyTextSource> OpenPgCopyTextSource(const std::shared_ptr<TPgContext>& context,
                                                      const QString& sql);

/// A column's type for comparing across databases: "oid:typmod" for a built-in type, whose number is
/// the same in every database; "" for any other (a domain, an enum), which compares equal to nothing.
QString PgCopyTextType(unsigned typeOid, int typmod);

/// The value a field of COPY's text form stands for: "\N" is NULL, backslash escapes undone.
QByteArray PgUnescapeCopyField(QByteArrayView field, bool& isNull);
