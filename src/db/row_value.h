#pragma once
// One column's value in a row on its way to the target: what the row's INSERT statement states for
// that column, after the transfer's rules, but typed rather than as literal text. The statement's
// literal is made from it (sql_upd_ins.h); a bulk writer stores the same value from it, or declines.

#include "db/field_type.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

enum TRowValueKind : unsigned char {
    rvOmitted,   // the row leaves the column out: the target fills it as for an omitted column
    rvNull,      // NULL
    rvInteger,   // Integer, written as its digits
    rvFloat,     // Float, finite; the literal reads back as exactly this double
    rvDecimal,   // Text: a plain decimal number ("-", digits, "." and digits) written unquoted
    rvBoolean,   // Integer 0 or 1, written as the quoted '1' or '0' (TRUE or FALSE where Column asks so)
    rvText,      // Text, not empty, in a quoted literal
    rvTextBytes, // Bytes: text bytes stored unchecked, where the target stores them so
    rvBytes,     // Bytes in the target's binary literal
    rvDateTime,  // Float (the clamped date-time) and Column; Stated says what the literal states
    rvTime,      // Float: the time of day of the value
    rvLiteral,   // Text: a literal as it stands, for writers that join statements' VALUES lists
    rvEmptyText, // the empty text, written as such: the column takes no NULL and has no default
};

/// A date or date and time as a quoted 'yyyy-mm-dd[ HH:MM:SS[.f…]]' literal states it.
struct TStatedDateTime {
    bool Plain = false; // the literal has exactly that form; otherwise Date and Time are not set
    QDate Date;
    QTime Time; // whole seconds
    bool WithTime = false;
    int Usec = 0;   // microseconds of the second, already cut to Digits
    int Digits = 0; // digits of the fraction the literal writes (0 to 6); none when Usec is 0
};

/// A plain stated date-time as its literal's text between the quotes.
QByteArray StatedText(const TStatedDateTime& stated);
/// Room for the text PutStatedText writes.
constexpr int kStatedTextRoom = 40;
/// The same text written at `out` where the year has four digits (the usual case, without allocating);
/// returns its end, or nullptr for other years.
char* PutStatedText(char* out, const TStatedDateTime& stated);

struct TRowValue {
    TRowValueKind Kind = rvOmitted;
    qint64 Integer = 0;
    double Float = 0;
    TFieldType Column = ftUnknown;
    int FractionDigits = 0; // rvDateTime, rvTime: digits of a second the target column holds
    QString Text;
    QByteArray Bytes;
    TStatedDateTime Stated;

    bool Listed() const { return Kind != rvOmitted; }

    static TRowValue Null()
    {
        TRowValue value;
        value.Kind = rvNull;
        return value;
    }
    static TRowValue OfInteger(qint64 number, TRowValueKind kind = rvInteger)
    {
        TRowValue value;
        value.Kind = kind;
        value.Integer = number;
        return value;
    }
    static TRowValue OfFloat(double number)
    {
        TRowValue value;
        value.Kind = rvFloat;
        value.Float = number;
        return value;
    }
    static TRowValue OfText(QString text, TRowValueKind kind = rvText)
    {
        TRowValue value;
        value.Kind = kind;
        value.Text = std::move(text);
        return value;
    }
    static TRowValue OfBytes(QByteArray bytes, TRowValueKind kind = rvBytes)
    {
        TRowValue value;
        value.Kind = kind;
        value.Bytes = std::move(bytes);
        return value;
    }
};
