#pragma once
// How values are written as literals in the SQL of each database system. Everything that differs
// between the systems' literal forms is answered here, so the builder never asks which system it has.

#include "db/date_time.h"
#include "db/field_type.h"
#include "db/literal_forms.h"
#include "db/provider_type.h"
#include "db/row_value.h"

#include <QByteArray>
#include <QString>

/// Literal forms and column quoting of one database system.
class TSQLDialect {
public:
    explicit TSQLDialect(TDBProviderType type);

    TDBProviderType Type() const { return FType; }

    /// The text in single quotes, written so that the database stores exactly this text.
    QString TextLiteral(const QString& text) const;
    /// TextLiteral appended to `out`.
    void AppendTextLiteral(QString& out, const QString& text) const;
    /// '1' or '0'.
    /// '1' or '0'; TRUE or FALSE into a Boolean column of a system whose Booleans take no other literal.
    QString BooleanLiteral(bool value, TFieldType column = ftUnknown) const;
    /// Bytes as the system's hex literal; "" when the system has none (the value becomes NULL).
    QString BinaryLiteral(const QByteArray& bytes) const;
    /// A date (without time part) or a date and time, by the system's date patterns.
    QString DateTimeLiteral(TDateTime value) const;
    /// DateTimeLiteral appended to `out`.
    void AppendDateTimeLiteral(QString& out, TDateTime value) const;
    /// DateTimeLiteral for a column of type `column` that holds `digits` digits of a second. Where the
    /// system keeps a date as the literal's text (SQLite), the column chooses the form: a date-time
    /// column gets 'yyyy-mm-dd HH:NN:SS' also at midnight, with the value's fraction of a second as
    /// ".zzz", or ".zzzzzz" where the milliseconds do not hold it; a date column gets 'yyyy-mm-dd'.
    /// Where the system's literals state fractions, they are cut to `digits`, never rounded up.
    void AppendDateTimeLiteral(QString& out, TDateTime value, TFieldType column, int digits = 0) const;
    /// What that literal states, where it is a plain quoted 'yyyy-mm-dd[ HH:MM:SS[.f…]]'.
    TStatedDateTime StatedDateTime(TDateTime value, TFieldType column, int digits = 0) const;
    /// Text bytes that are not valid UTF-8, for a system that stores them as they are; "" elsewhere.
    QString TextBytesLiteral(const QByteArray& bytes) const;
    /// False where a text value cannot hold the character U+0000.
    bool TextTakesNul() const;
    /// A finite double that reads back as exactly this value; "" for NaN and infinities.
    QString FloatLiteral(double value) const;
    /// A time of day (the fraction of the value), with its fraction of a second cut to `digits` where
    /// the system's literals state fractions.
    QString TimeLiteral(TDateTime value, int digits = 0) const;
    /// The column name as it stands in a column list.
    QString ColumnName(const QString& name) const;

private:
    void AppendPlainTextLiteral(QString& out, const QString& text) const;
    TDBProviderType FType;
    const TLiteralTraits* FTraits; // the row of the systems table, which lives as long as the program
};

/// Shortest decimal text that reads back as the same double, with "." and no locale; "" for NaN and
/// infinities, which have no literal.
QString FloatLiteral(double value);
/// True when the text is a plain decimal number: optional "-", digits, optional "." and digits.
bool IsDecimalNumberText(const QString& text);
