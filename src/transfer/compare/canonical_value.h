#pragma once
// Values of two database systems brought to one form per column, so that equal values have equal
// forms whatever system, column type or storage class held them.

#include "db/field.h"

#include <QByteArray>
#include <QVariant>

/// What the values of a column pair are compared as. ckPaddedText: text where one side is of
/// fixed length, whose system pads it with blanks that do not count.
enum TCompareKind { ckText, ckNumber, ckBoolean, ckDateTime, ckDate, ckBytes, ckPaddedText };

/// The kind for a source and a target column: a date or time on either side compares as date-time
/// (as date alone when either side holds only dates), a number or truth value as number (as truth
/// value when either side is Boolean), bytes as bytes, anything else as text (padded text when
/// either side is of fixed length).
TCompareKind CompareKindOf(const TFieldDef& source, const TFieldDef& target);
/// ckText or ckPaddedText.
inline bool IsTextKind(TCompareKind kind)
{
    return kind == ckText || kind == ckPaddedText;
}

/// The canonical form of a value (a null array for NULL) as UTF-8 text that a person can read:
/// numbers as plain decimals without exponent, leading or trailing zeros (a double by its shortest
/// text that reads back as the same double, so 0.99 of a REAL equals 0.99 of a NUMERIC(10,2));
/// truth values "1"/"0"; date-times "yyyy-mm-dd hh:nn:ss.zzz"; dates "yyyy-mm-dd"; bytes "0x" and
/// hex; text unchanged (padded text without its trailing blanks); a double's negative zero "-0",
/// unlike a decimal's, which no system keeps. A value that cannot be read as the kind (a text that
/// is no number in a number column of the other side) keeps its text with a leading "?", so it
/// equals no value of the kind.
QByteArray CanonicalValue(const QVariant& value, TCompareKind kind);

/// Appends the value as a part of a row's key or values: the canonical form's length (-1 for NULL)
/// as a 32-bit number of this machine, then its bytes.
void AppendCanonicalPart(QByteArray& out, const QVariant& value, TCompareKind kind);

/// The exact decimal form of a decimal number text ("-0.990" gives "-0.99", "007" gives "7");
/// empty when the text is no number.
QByteArray CanonicalDecimal(QByteArrayView text);
/// The shortest decimal text that reads back as the same double, without exponent.
QByteArray CanonicalDouble(double value);

/// How the field of a column in the text form of PostgreSQL's COPY gives the canonical form of its
/// value without being taken apart: numbers, truth values, texts without escapes and dates of the
/// common range stand in their field as CanonicalValue writes them, or nearly so.
enum TCopyFieldForm { cfValue, cfInteger, cfText, cfBoolean, cfDecimal, cfDouble, cfDate, cfDateTime };

/// The form for a column of that type (TCopyTextSource::ColumnTypes) compared as `kind`; cfValue
/// where the field must be read as its value first.
TCopyFieldForm CopyFieldForm(const QString& columnType, TCompareKind kind);

/// Appends the part AppendCanonicalPart appends for the field's value, where the field alone tells
/// it; false, and nothing appended, for a field whose value must be read (cfValue, escapes, NaN,
/// dates outside the years 1900 to 9999 …).
bool AppendCopyFieldPart(QByteArray& out, QByteArrayView field, TCopyFieldForm form, TCompareKind kind);
