#include "transfer/sql_upd_ins.h"

#include "db/connection.h"
#include "db/db_error.h"
#include "db/field.h"
#include "db/format_settings.h"
#include "transfer/get_db_format.h"
#include "transfer/rtf_to_text.h"
#include "transfer/sql_dialect.h"
#include "transfer/transaction_handler.h"

#include <algorithm>
#include <charconv>

namespace {

// Decimal digits of a whole number, as QString::number writes them without its locale machinery
// (a literal per value is a hot path).
void AppendIntegerText(QString& out, qint64 value)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out += QLatin1StringView(digits, end - digits);
}

QString IntegerText(qint64 value)
{
    QString text;
    AppendIntegerText(text, value);
    return text;
}

QString PlainText(const QString& text)
{
    try {
        return RichTextToPlainText(text);
    } catch (...) {
        return {}; // a document that cannot be read becomes NULL
    }
}

// Text bytes that are not valid UTF-8, where the target stores them unchanged; elsewhere reading the
// value as text raises with its bytes.
QString TextBytesLiteral(const TSQLDialect& dialect, const TField& field)
{
    QString literal = dialect.TextBytesLiteral(field.AsBytes());
    if (literal.isEmpty())
        field.AsString();
    return literal;
}

// Whether the field holds its value as the reader found it rather than in its type's form: every value
// of a column without a type, and a value a typed column could not take (a number in a blob column).
bool HeldAsStored(const TField& field)
{
    const QVariant& value = field.AsVariant();
    if (!value.isValid())
        return false;
    if (IsTextBytes(value))
        return true;
    const TFieldType type = field.DataType();
    return type == ftUnknown || (IsBinaryType(type) && value.typeId() != QMetaType::QByteArray);
}

// A value in its own storage class: number, text or bytes.
QString StoredValueLiteral(const TSQLDialect& dialect, const TField& field)
{
    const QVariant& value = field.AsVariant();
    if (IsTextBytes(value))
        return TextBytesLiteral(dialect, field);
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        return dialect.FloatLiteral(value.toDouble());
    case QMetaType::Bool:
        return dialect.BooleanLiteral(value.toBool());
    case QMetaType::QByteArray:
        return dialect.BinaryLiteral(value.toByteArray());
    default:
        return dialect.TextLiteral(field.AsString());
    }
}

} // namespace

TSQLUpdIns::TSQLUpdIns() : FMinDate(EncodeDate(1900, 1, 1)), FMaxDate(Today() + 3650) {}

void TSQLUpdIns::SetConnection(TConnection& connection)
{
    FCon = &connection;
    FDBProvider = GetDBProviderType(connection);
}

void TSQLUpdIns::AddInsField(const TField& field)
{
    AddIns(field.FieldName(), FieldValueToSQL(field));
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
    return QStringLiteral("insert into %1 (%2) values (%3)").arg(FTableName, FFldIns, FValIns);
}

bool TSQLUpdIns::Execute()
{
    struct TListsCleaner {
        TSQLUpdIns& Owner;
        ~TListsCleaner() { Owner.Reset(); }
    } cleaner{*this};

    FErrMsg.clear();
    FErrSqlState.clear();
    if (FFldIns.isEmpty())
        return false;
    qint64 rows = 0;
    if (TransactionHandler().DoExecute(InsertStatement(), rows))
        return true;
    FErrMsg = TransactionHandler().MessageText();
    FErrSqlState = TransactionHandler().SqlState();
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
    if (FRichEdit && IsRichText(text))
        text = PlainText(text);
    return text;
}

QString TSQLUpdIns::FieldValueToSQL(const TField& field, TFieldType column) const
{
    TSQLDialect dialect(FDBProvider);
    if (HeldAsStored(field))
        return StoredValueLiteral(dialect, field);
    switch (field.DataType()) {
    case ftString:
    case ftMemo:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo:
        return dialect.TextLiteral(TextValue(field));
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftByte:
    case ftShortint:
    case ftLongWord:
        return field.IsNull() ? QString() : IntegerText(field.AsLargeInt());
    case ftFloat:
    case ftSingle:
    case ftExtended:
        return field.IsNull() ? QString() : dialect.FloatLiteral(field.AsFloat());
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: {
        if (field.IsNull())
            return {};
        QString text = field.AsVariant().toString();
        return IsDecimalNumberText(text) ? text : dialect.TextLiteral(text);
    }
    case ftBoolean:
        return field.IsNull() ? QString() : dialect.BooleanLiteral(field.AsBoolean());
    case ftGuid:
        return field.IsNull() ? QString() : dialect.TextLiteral(field.AsString());
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
        return field.IsNull() ? QString() : dialect.BinaryLiteral(field.AsBytes());
    case ftTime:
        return field.IsNull() ? QString() : dialect.TimeLiteral(field.AsDateTime());
    case ftTimeStamp:
        if (field.IsNull())
            return {};
        [[fallthrough]];
    case ftDate:
    case ftDateTime: {
        // A NULL date reads as 0 and is written as the lower limit.
        QString literal;
        dialect.AppendDateTimeLiteral(literal, std::clamp(field.AsDateTime(), FMinDate, FMaxDate), column);
        return literal;
    }
    default:
        return {};
    }
}

void TSQLUpdIns::AppendValueListText(const TField& field, QString& out, TFieldType column) const
{
    // The kinds every row has are written straight into `out`, with the same helpers as above.
    TSQLDialect dialect(FDBProvider);
    const qsizetype start = out.size();
    const TFieldType type = field.DataType();
    if (HeldAsStored(field)) {
        out += StoredValueLiteral(dialect, field);
    } else if (IsTextType(type)) {
        dialect.AppendTextLiteral(out, TextValue(field));
    } else if (IsIntegerType(type)) {
        if (!field.IsNull())
            AppendIntegerText(out, field.AsLargeInt());
    } else if (type == ftDate || type == ftDateTime || type == ftTimeStamp) {
        if (type != ftTimeStamp || !field.IsNull())
            dialect.AppendDateTimeLiteral(out, std::clamp(field.AsDateTime(), FMinDate, FMaxDate), column);
    } else {
        out += FieldValueToSQL(field, column);
    }
    // As ValueListText: no text, or an empty text literal, stands for NULL.
    const QStringView added = QStringView(out).sliced(start);
    if (added.isEmpty() || added == u"''") {
        out.truncate(start);
        out += u"NULL";
    }
}

TSQLUpdIns& SQLUpdIns()
{
    static TSQLUpdIns builder;
    return builder;
}

QString ReplaceDecimalSeparator(const QString& text, QChar replacement)
{
    QChar separator = FormatSettings().DecimalSeparator;
    if (separator == replacement)
        return text;
    qsizetype pos = text.lastIndexOf(separator);
    if (pos < 0)
        return text;
    QString result = text;
    result[pos] = replacement;
    return result;
}
