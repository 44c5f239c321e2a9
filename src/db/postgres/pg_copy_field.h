#pragma once
// The COPY field of an INSERT value literal, in the forms the statement builder writes for
// PostgreSQL: as text, or in a column type's binary form where that is exactly what the literal
// stores.
//
// A quoted literal is read by the column type's input function, in the statement as in a COPY, so
// its content is the text field, and its binary form is what that input function makes of it. An
// unquoted number is a typed constant in the statement, cast to the column's type, so it is carried
// only where that cast and the type's input function give the same value.

#include <QByteArray>
#include <QStringView>

/// Which unquoted number literals a column may take over a text COPY.
enum TPgNumberUse {
    pnNone,             // none: the constant's cast differs from the type's input function
    pnCanonicalInteger, // integers written as their cast to text writes them (text types)
    pnInteger,          // integer constants (integer types)
    pnAny,              // integer and decimal constants (numeric and floating-point types)
};

/// The number use of a column whose type, after unwrapping a domain, has this OID.
TPgNumberUse PgNumberUseOfType(unsigned typeOid);

/// Appends the text COPY field of a literal. False for a literal that cannot be carried exactly;
/// `out` may then hold part of the field.
bool PgLiteralToCopyField(QStringView literal, TPgNumberUse use, QByteArray& out);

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
    pbDate,
    pbTimestamp
};

/// The binary kind of a column whose type, after unwrapping a domain, has this OID.
TPgBinaryKind PgBinaryKindOfType(unsigned typeOid);

/// Appends the binary COPY field (length and bytes) of a literal for a column of this kind. False
/// where the literal's binary form is not certain to be what the statement stores (forms the input
/// function reads in ways not repeated here, values out of range); `out` may then hold part of it.
bool PgLiteralToBinaryField(QStringView literal, TPgBinaryKind kind, QByteArray& out);

/// The start of a binary COPY's data, before its first row.
QByteArray PgBinaryCopyHeader();
/// Starts a row of a binary COPY; the field count is set by PgEndBinaryRow.
void PgBeginBinaryRow(QByteArray& out);
void PgEndBinaryRow(QByteArray& out, qsizetype rowStart, int fields);
/// The end of a binary COPY's data, after its last row.
QByteArray PgBinaryCopyTrailer();
