#pragma once
// The COPY field of a row value: what its INSERT statement's literal stores in PostgreSQL, as text
// or in a column type's binary form.
//
// A value the statement quotes (text, truth values, bytes, dates, -0) is read by the column type's
// input function, in the statement as in a text COPY, so its text is the text field. A number the
// statement writes unquoted is a typed constant cast to the column's type, so it is carried only
// where that cast and the type's input function give the same value. A binary field is written only
// where it is certain to be what the statement stores.

#include "db/row_value.h"

#include <QByteArray>

/// Which unquoted number literals a column may take over a text COPY.
enum TPgNumberUse {
    pnNone,             // none: the constant's cast differs from the type's input function
    pnCanonicalInteger, // integers written as their cast to text writes them (text types)
    pnInteger,          // integer constants (integer types)
    pnAny,              // integer and decimal constants (numeric and floating-point types)
};

/// The number use of a column whose type, after unwrapping a domain, has this OID.
TPgNumberUse PgNumberUseOfType(unsigned typeOid);

/// Appends the text COPY field of a value (\N for NULL and for a left-out column). False for a
/// value that cannot be carried exactly; `out` may then hold part of the field.
bool PgValueToCopyField(const TRowValue& value, TPgNumberUse use, QByteArray& out);

/// The column types whose binary COPY form is written here; the others go as text.
enum TPgBinaryKind {
    pbNone,
    pbBool,
    pbInt2,
    pbInt4,
    pbInt8,
    pbFloat4,
    pbFloat8,
    pbNumeric,
    pbText,
    pbBytea,
    pbDate,
    pbTimestamp
};

/// The binary kind of a column whose type, after unwrapping a domain, has this OID.
TPgBinaryKind PgBinaryKindOfType(unsigned typeOid);

/// Appends the binary COPY field (length and bytes) of a value for a column of this kind. False
/// where that is not certain to be what the statement stores (a text the input function reads in
/// ways not repeated here, values out of range); `out` may then hold part of it.
bool PgValueToBinaryField(const TRowValue& value, TPgBinaryKind kind, QByteArray& out);

/// The start of a binary COPY's data, before its first row.
QByteArray PgBinaryCopyHeader();
/// Starts a row of a binary COPY; the field count is set by PgEndBinaryRow.
void PgBeginBinaryRow(QByteArray& out);
void PgEndBinaryRow(QByteArray& out, qsizetype rowStart, int fields);
/// The end of a binary COPY's data, after its last row.
QByteArray PgBinaryCopyTrailer();
