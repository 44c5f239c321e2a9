#pragma once
// A query's rows read by COPY (…) TO STDOUT (FORMAT binary), on a session of their own
// (TCopyBinarySource). The server spends less on the binary form than on the text form, on both
// sides; a tuple whose values no rule changes goes to the target's COPY as it stands.

#include "db/driver.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

struct TPgContext;

/// The rows of `sql` (a SELECT), or nullptr where the context may open no further session, a
/// column's type has no layout read here (PgCopyBinaryForm), or the session writes dates or bytes
/// in another text form than the one the values are made from.
std::unique_ptr<TCopyBinarySource> OpenPgCopyBinarySource(const std::shared_ptr<TPgContext>& context,
                                                          const QString& sql);

/// The layout of a built-in type's binary fields; cyNone for any other type.
TCopyBinaryForm PgCopyBinaryForm(unsigned typeOid);

/// How the server writes floating-point numbers as text (extra_float_digits and the version).
struct TPgFloatText {
    bool Shortest = true; // the shortest text that reads back as the same number
    int Digits = 0;       // otherwise extra_float_digits, added to 6 (real) or 15 (double) digits
};

/// The text the server writes in COPY's text form (ISO dates, hex bytes), unescaped, for the value
/// of a non-NULL binary field; empty for a number, date or time whose size does not fit its form.
QByteArray PgBinaryFieldText(TCopyBinaryForm form, QByteArrayView field, const TPgFloatText& floats);
