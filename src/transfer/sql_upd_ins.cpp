/*
 * Turns each source field's value into a TRowValue sorted by kind, then into a literal of the
 * target's dialect, and collects column names and value literals into two comma-separated lists
 * that Execute sends as one insert statement. FieldRowValue picks the kind from the field's
 * declared type or, for a value held as the reader found it, from the variant's own type.
 * AppendLiteral asks TSQLDialect for the literal, and AppendValueListLiteral turns an empty result
 * into NULL. The provider recorded by SetConnection picks the dialect; until it runs, the default
 * provider's forms apply. Execute empties both lists whatever the outcome.
 */
#include "transfer/sql_upd_ins.h"

#include "db/connection.h"
#include "db/db_error.h"
#include "db/field.h"
#include "db/format_settings.h"
#include "transfer/get_db_format.h"
#include "transfer/rtf_to_text.h"
#include "transfer/sql_dialect.h"
#include "transfer/transaction_handler.h"
#include "transfer/value_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Decimal digits of a whole number, as QString::number writes them without its locale machinery
// (a literal per value is a hot path).
void AppendIntegerText(QString& out, qint64 value)
{
    // 24 chars hold the longest qint64, -9223372036854775808 (20 chars), so to_chars cannot run
    // out of room; -42 gives "-42".
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out += QLatin1StringView(digits, end - digits);
}

QString PlainText(const QString& text)
{
    try {
        return RichTextToPlainText(text);
    } catch (...) {
        // The catch-all also swallows non-database exceptions from the converter; the empty text
        // later becomes NULL in the value list.
        return {}; // a document that cannot be read becomes NULL
    }
}

// Whether the field holds its value as the reader found it rather than in its type's form: every value
// of a column without a type, and a value a typed column could not take (a number in a blob column).
bool HeldAsStored(const TField& field)
{
    const QVariant& value = field.AsVariant();
    // An invalid variant is not stored data: it goes the typed path, where the field reports
    // itself null.
    if (!value.isValid())
        return false;
    if (IsTextBytes(value))
        return true;
    const TFieldType type = field.DataType();
    // For example, an integer variant in an ftBlob column counts as stored and keeps its integer
    // class.
    return type == ftUnknown || (IsBinaryType(type) && value.typeId() != QMetaType::QByteArray);
}

QString NulRefusal()
{
    return QStringLiteral("Der Text enthält das Zeichen NUL (U+0000), das die Zieldatenbank in Texten nicht "
                          "speichern kann");
}

TRowValue FloatValue(double value)
{
    return std::isfinite(value) ? TRowValue::OfFloat(value) : TRowValue::Null();
}

TRowValue BytesValue(const TSQLDialect& dialect, const QByteArray& bytes)
{
    // A system without a binary literal gets NULL.
    if (dialect.BinaryLiteral(QByteArray()).isEmpty())
        return TRowValue::Null();
    return TRowValue::OfBytes(bytes);
}

// A value in its own storage class: number, text or bytes.
TRowValue StoredValue(const TSQLDialect& dialect, const TField& field)
{
    const QVariant& value = field.AsVariant();
    if (IsTextBytes(value)) {
        // Text bytes that are not valid UTF-8, where the target stores them unchanged; elsewhere
        // reading the value as text raises with its bytes.
        const QByteArray bytes = field.AsBytes();
        if (!dialect.TextBytesLiteral(QByteArray()).isEmpty())
            return TRowValue::OfBytes(bytes, rvTextBytes);
        // Called only for the exception it raises with the bytes; its result is dropped, and NULL
        // is returned only if it does not raise.
        field.AsString();
        return TRowValue::Null();
    }
    switch (value.typeId()) {
    case QMetaType::ULongLong:
        // Values above qint64's maximum, e.g. 18446744073709551615, cannot be held by OfInteger,
        // so they go as bare decimal text.
        if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return TRowValue::OfText(value.toString(), rvDecimal);
        return TRowValue::OfInteger(value.toLongLong());
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return TRowValue::OfInteger(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatValue(value.toDouble());
    case QMetaType::Bool:
        // The target column is filled in by FieldRowValue so that BooleanLiteral can choose
        // TRUE/FALSE for a Boolean column.
        return TRowValue::OfInteger(value.toBool() ? 1 : 0, rvBoolean);
    case QMetaType::QByteArray:
        return BytesValue(dialect, value.toByteArray());
    default: {
        QString text = field.AsString();
        // Refused rather than cut at the NUL, so the row fails with a message instead of storing a
        // shortened text.
        if (!dialect.TextTakesNul() && text.contains(QChar(0)))
            throw EDatabaseError(NulRefusal());
        return TRowValue::OfText(std::move(text));
    }
    }
}

} // namespace

// Both limits are taken once, when the builder is made; every date literal is clamped into them.
TSQLUpdIns::TSQLUpdIns() : FMinDate(StatementDateLimits().Lower), FMaxDate(StatementDateLimits().Upper) {}

void TSQLUpdIns::SetConnection(TConnection& connection)
{
    FCon = &connection;
    FDBProvider = GetDBProviderType(connection);
}

void TSQLUpdIns::AddInsField(const TField& field)
{
    AddIns(field.FieldName(), FieldValueToSQL(field));
}

void TSQLUpdIns::AddInsValue(const QString& columnName, const TRowValue& value)
{
    // Each list gets its comma only when it already has an entry, so the two lists stay aligned
    // position by position.
    if (!FFldIns.isEmpty())
        FFldIns += QLatin1Char(',');
    if (!FValIns.isEmpty())
        FValIns += QLatin1Char(',');
    FFldIns += ColumnListText(columnName);
    // Unlike AddIns, the literal is built here from the value, so an rvEmptyText value keeps its
    // '' instead of becoming NULL.
    AppendValueListLiteral(value, FValIns);
}

void TSQLUpdIns::AddIns(const QString& columnName, const QString& valueText)
{
    if (!FFldIns.isEmpty())
        FFldIns += QLatin1Char(',');
    if (!FValIns.isEmpty())
        FValIns += QLatin1Char(',');
    FFldIns += ColumnListText(columnName);
    FValIns += ValueListText(valueText);
}

QString TSQLUpdIns::ValueListText(const QString& valueText)
{
    // Every empty string written through this path is stored as NULL; e.g. both "" and "''" give
    // "NULL".
    if (valueText.isEmpty() || valueText == QLatin1String("''"))
        return QStringLiteral("NULL");
    return valueText;
}

QString TSQLUpdIns::ColumnListText(const QString& columnName) const
{
    return TSQLDialect(FDBProvider).ColumnName(columnName);
}

QString TSQLUpdIns::InsertStatement() const
{
    // The table name goes in as set by SetTableName, without the column quoting that
    // ColumnListText applies.
    return QStringLiteral("insert into %1 (%2) values (%3)").arg(FTableName, FFldIns, FValIns);
}

bool TSQLUpdIns::Execute(TTransactionHandler& handler)
{
    struct TListsCleaner {
        TSQLUpdIns& Owner;
        // The destructor runs on every exit, including an exception from DoExecute, which keeps
        // the header's promise that the lists end up empty.
        ~TListsCleaner() { Owner.Reset(); }
    } cleaner{*this};

    FErrMsg.clear();
    FErrSqlState.clear();
    // No column means no statement; the error fields stay empty, so callers can tell this false
    // from a failed statement.
    if (FFldIns.isEmpty())
        return false;
    qint64 rows = 0;
    if (handler.DoExecute(InsertStatement(), rows))
        return true;
    FErrMsg = handler.MessageText();
    FErrSqlState = handler.SqlState();
    return false;
}

void TSQLUpdIns::Reset()
{
    FFldIns.clear();
    FValIns.clear();
}

QString TSQLUpdIns::TextValue(const TField& field) const
{
    QString text = field.AsString();
    // Only text that IsRichText recognises is converted; plain text passes unchanged even with the
    // setting on.
    if (FRichEdit && IsRichText(text))
        text = PlainText(text);
    return text;
}

TRowValue TSQLUpdIns::FieldRowValue(const TField& field, TFieldType column, int digits) const
{
    TSQLDialect dialect(FDBProvider);
    if (HeldAsStored(field)) {
        TRowValue value = StoredValue(dialect, field);
        // Stored Booleans get the target column just like typed ones below.
        if (value.Kind == rvBoolean)
            value.Column = column;
        return value;
    }
    const TFieldType type = field.DataType();
    if (IsTextType(type)) {
        QString text = TextValue(field);
        if (!dialect.TextTakesNul() && text.contains(QChar(0)))
            throw EDatabaseError(NulRefusal());
        return TRowValue::OfText(std::move(text));
    }
    const bool null = field.IsNull();
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftByte:
    case ftShortint:
    case ftLongWord:
        return null ? TRowValue::Null() : TRowValue::OfInteger(field.AsLargeInt());
    case ftFloat:
    case ftSingle:
    case ftExtended:
        return null ? TRowValue::Null() : FloatValue(field.AsFloat());
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: {
        if (null)
            return TRowValue::Null();
        QString text = field.AsVariant().toString();
        // "12.50" passes IsDecimalNumberText and goes bare as rvDecimal; text in another form,
        // e.g. with a locale separator, is quoted as text.
        return TRowValue::OfText(text, IsDecimalNumberText(text) ? rvDecimal : rvText);
    }
    case ftBoolean: {
        if (null)
            return TRowValue::Null();
        TRowValue value = TRowValue::OfInteger(field.AsBoolean() ? 1 : 0, rvBoolean);
        value.Column = column;
        return value;
    }
    case ftGuid:
        return null ? TRowValue::Null() : TRowValue::OfText(field.AsString());
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
        return null ? TRowValue::Null() : BytesValue(dialect, field.AsBytes());
    case ftTime: {
        if (null)
            return TRowValue::Null();
        TRowValue value;
        value.Kind = rvTime;
        value.Float = field.AsDateTime();
        value.FractionDigits = digits;
        return value;
    }
    case ftTimeStamp:
    case ftDate:
    case ftDateTime: {
        if (type == ftTimeStamp && null)
            return TRowValue::Null();
        // A NULL date reads as 0 and is written as the lower limit.
        TRowValue value;
        value.Kind = rvDateTime;
        value.Float = std::clamp(field.AsDateTime(), FMinDate, FMaxDate);
        value.Column = column;
        value.FractionDigits = digits;
        // Stated records what the literal will say after the cut to `digits`: with 0 digits,
        // 10:00:00.7 states 10:00:00, not 10:00:01.
        value.Stated = dialect.StatedDateTime(value.Float, column, digits);
        return value;
    }
    default:
        // Any type not listed is written as NULL rather than refused.
        return TRowValue::Null();
    }
}

TRowValue TSQLUpdIns::ValueListRowValue(const TField& field, TFieldType column, int digits) const
{
    TRowValue value = FieldRowValue(field, column, digits);
    // As ValueListText: an empty text stands for NULL.
    if (value.Kind == rvText && value.Text.isEmpty())
        return TRowValue::Null();
    return value;
}

void TSQLUpdIns::AppendLiteral(const TRowValue& value, QString& out) const
{
    TSQLDialect dialect(FDBProvider);
    switch (value.Kind) {
    case rvOmitted:
    case rvNull:
        // NULL appends nothing: the empty result is what FieldValueToSQL and
        // AppendValueListLiteral read as NULL.
        break;
    case rvInteger:
        AppendIntegerText(out, value.Integer);
        break;
    case rvFloat:
        out += dialect.FloatLiteral(value.Float);
        break;
    case rvDecimal:
    case rvLiteral:
        out += value.Text;
        break;
    case rvBoolean:
        out += dialect.BooleanLiteral(value.Integer != 0, value.Column);
        break;
    case rvText:
        dialect.AppendTextLiteral(out, value.Text);
        break;
    case rvEmptyText:
        // The one kind whose '' survives AppendValueListLiteral, so it is the only way to store an
        // empty string through the value list.
        dialect.AppendTextLiteral(out, QString());
        break;
    case rvTextBytes:
        out += dialect.TextBytesLiteral(value.Bytes);
        break;
    case rvBytes:
        // On a system without a hex literal this appends nothing, and the value list gets NULL.
        out += dialect.BinaryLiteral(value.Bytes);
        break;
    case rvDateTime:
        dialect.AppendDateTimeLiteral(out, value.Float, value.Column, value.FractionDigits);
        break;
    case rvTime:
        out += dialect.TimeLiteral(value.Float, value.FractionDigits);
        break;
    }
}

void TSQLUpdIns::AppendValueListLiteral(const TRowValue& value, QString& out) const
{
    const qsizetype start = out.size();
    AppendLiteral(value, out);
    // As ValueListText: no text, or an empty text literal, stands for NULL.
    const QStringView added = QStringView(out).sliced(start);
    // Worked cases: rvText "" gives '' and becomes NULL; rvEmptyText gives '' and stays; rvNull
    // gives nothing and becomes NULL.
    if (added.isEmpty() || (added == u"''" && value.Kind != rvEmptyText)) {
        out.truncate(start);
        out += u"NULL";
    }
}

QString TSQLUpdIns::FieldValueToSQL(const TField& field, TFieldType column) const
{
    QString literal;
    // No `digits` are passed, so a date-time or time literal loses any fraction of a second where
    // the dialect states fractions.
    AppendLiteral(FieldRowValue(field, column), literal);
    return literal;
}

void TSQLUpdIns::AppendValueListText(const TField& field, QString& out, TFieldType column) const
{
    AppendValueListLiteral(ValueListRowValue(field, column), out);
}

QString ReplaceDecimalSeparator(const QString& text, QChar replacement)
{
    // The separator comes from the user's format settings at each call, not from the target's
    // dialect.
    QChar separator = FormatSettings().DecimalSeparator;
    if (separator == replacement)
        return text;
    // Only the last occurrence changes: with separator "," and replacement ".", "3,14" gives
    // "3.14".
    qsizetype pos = text.lastIndexOf(separator);
    if (pos < 0)
        return text;
    QString result = text;
    result[pos] = replacement;
    return result;
}
