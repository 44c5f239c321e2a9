/*
 * Converts one column value between the canonical form a TField keeps and the typed getters and
 * setters callers use. KindOf sorts the declared column type into a few kinds. Setters switch on
 * that kind and convert into the canonical form, often by handing off to each other: SetAsInteger
 * goes to SetAsLargeInt, SetAsDateTime to SetAsFloat, and SetAsVariant and SetAsBytes to the typed
 * setters. Getters switch on the QVariant's actual type instead, because a value may be kept as
 * stored. Every setter ends in Store, which marks the field assigned, and any failed conversion
 * throws EDatabaseError with a German message naming the field.
 */
#include "db/field.h"

#include "db/db_error.h"
#include "db/format_settings.h"
#include "db/value_text.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// How a field holds its value; see the canonical forms in field.h.
enum class TKind { Text, Integer, Float, Exact, Boolean, DateTime, Binary, Guid, Other };

// The predicate checks run before the switch and in this order, so a type matched by an earlier
// one never reaches a later test; anything matched by none of them becomes Other.
TKind KindOf(TFieldType type)
{
    if (IsTextType(type))
        return TKind::Text;
    if (IsIntegerType(type))
        return TKind::Integer;
    if (IsExactNumericType(type))
        return TKind::Exact;
    if (IsDateTimeType(type))
        return TKind::DateTime;
    if (IsBinaryType(type))
        return TKind::Binary;
    switch (type) {
    case ftFloat:
    case ftExtended:
    case ftSingle:
        return TKind::Float;
    case ftBoolean:
        return TKind::Boolean;
    case ftGuid:
        return TKind::Guid;
    default:
        return TKind::Other;
    }
}

struct TRange {
    qint64 Min;
    qint64 Max;
};

// These are the bounds a setter checks for the fixed-width integer types, e.g. ftByte 0 to 255 and
// ftLongWord 0 to 4294967295. Every other type, ftLargeint included, gets the full qint64 range.
TRange IntegerRange(TFieldType type)
{
    switch (type) {
    case ftSmallint:
        return {-32768, 32767};
    case ftWord:
        return {0, 65535};
    case ftByte:
        return {0, 255};
    case ftShortint:
        return {-128, 127};
    case ftInteger:
        return {std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
    case ftLongWord:
        return {0, 4294967295LL};
    default:
        return {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    }
}

// These are QVariant type ids that hold a whole number. Bool is left out and handled on its own.
// ULongLong is in, so AsLargeInt and SetAsVariant test it for values above the qint64 maximum
// before taking this path.
bool IsIntegerVariant(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// The separator is read on every call, so a change to the format settings applies to the next
// conversion.
QChar DecimalSeparator()
{
    return FormatSettings().DecimalSeparator;
}

// Rounds half to even, as the integer reading of a float does elsewhere in the system.
std::optional<qint64> RoundToInt64(double value)
{
    // NaN and infinities have no integer value.
    if (!std::isfinite(value))
        return std::nullopt;
    // In the default rounding mode, 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    double rounded = std::nearbyint(value);
    // The limits are -2^63 and 2^63. The lower one is a valid qint64 and so allowed; the upper one
    // is one past the maximum and so excluded, which keeps the cast defined.
    if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(rounded);
}

} // namespace

// This matches only the exact TTextBytes metatype, never a plain QByteArray.
bool IsTextBytes(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<TTextBytes>();
}

TField::TField(TFieldDef def) : FDef(std::move(def)) {}

// ---- errors -------------------------------------------------------------------------------------

namespace {

// Each raiser is noreturn, so a reader such as AsLargeInt can end on one without a return
// statement.
[[noreturn]] void RaiseInvalid(const QString& field, const QString& text, const QString& what)
{
    throw EDatabaseError(QStringLiteral("Feld '%1': '%2' ist kein gültiger %3").arg(field, text, what));
}

[[noreturn]] void RaiseRange(const QString& field, const QString& value, TRange range)
{
    throw EDatabaseError(QStringLiteral("Feld '%1': Der Wert %2 liegt außerhalb des zulässigen Bereichs "
                                        "(%3 bis %4)")
                             .arg(field, value, QString::number(range.Min), QString::number(range.Max)));
}

[[noreturn]] void RaiseCannotRead(const QString& field, TFieldType type, const QString& as)
{
    throw EDatabaseError(QStringLiteral("Feld '%1' vom Typ %2 kann nicht als %3 gelesen werden")
                             .arg(field, FieldTypeName(type), as));
}

[[noreturn]] void RaiseCannotWrite(const QString& field, TFieldType type, const QString& what)
{
    throw EDatabaseError(QStringLiteral("Feld '%1' vom Typ %2 kann keinen Wert vom Typ %3 aufnehmen")
                             .arg(field, FieldTypeName(type), what));
}

[[noreturn]] void RaiseNotUtf8(const QString& field, const QByteArray& bytes)
{
    // The bytes appear as uppercase hex pairs separated by spaces, e.g. bytes 0xff 0x41 show as FF
    // 41.
    throw EDatabaseError(QStringLiteral("Feld '%1': Der Text ist kein gültiges UTF-8 (Bytes %2)")
                             .arg(field, QString::fromLatin1(bytes.toHex(' ').toUpper())));
}

} // namespace

// ---- reading ------------------------------------------------------------------------------------

QString TField::AsString() const
{
    if (IsNull())
        return {};
    // Bytes that are not UTF-8 have no text form, so the error shows them instead.
    if (IsTextBytes(FValue))
        RaiseNotUtf8(FDef.Name, FValue.value<TTextBytes>().Bytes);
    // The declared kind decides first, so a float, date or Boolean field formats its value the
    // same way whatever numeric type it holds.
    switch (KindOf(FDef.DataType)) {
    case TKind::Float:
        return FloatToText(FValue.toDouble(), DecimalSeparator());
    case TKind::DateTime:
        return DateTimeToText(FValue.toDouble(), FDef.DataType);
    case TKind::Boolean:
        return FValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        break;
    }
    // Values kept as stored in a field of another kind fall back to their own type. Bytes map one
    // to one to Latin-1 characters, which SetAsString on a binary field turns back into the same
    // bytes.
    if (FValue.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(FValue.toByteArray());
    if (FValue.typeId() == QMetaType::Double)
        return FloatToText(FValue.toDouble(), DecimalSeparator());
    if (FValue.typeId() == QMetaType::Bool)
        return FValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Remaining values, such as a qlonglong or a QString, use QVariant's own text.
    return FValue.toString();
}

qint64 TField::AsLargeInt() const
{
    if (IsNull())
        return 0;
    int typeId = FValue.typeId();
    if (typeId == QMetaType::Bool)
        return FValue.toBool() ? 1 : 0;
    // This is checked before the general integer path, where toLongLong would wrap a value above
    // 2^63-1. The error quotes the full qint64 range.
    if (typeId == QMetaType::ULongLong) {
        if (FValue.toULongLong() > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            RaiseRange(FDef.Name, FValue.toString(), IntegerRange(ftLargeint));
        return FValue.toLongLong();
    }
    if (IsIntegerVariant(typeId))
        return FValue.toLongLong();
    // Floats round half to even, e.g. 2.5 gives 2. NaN, infinity or a result outside qint64 raises
    // a range error.
    if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
        if (std::optional<qint64> v = RoundToInt64(FValue.toDouble()))
            return *v;
        RaiseRange(FDef.Name, FloatToText(FValue.toDouble(), DecimalSeparator()), IntegerRange(ftLargeint));
    }
    if (typeId == QMetaType::QString) {
        QString text = FValue.toString();
        // Plain integer text is tried first.
        if (std::optional<qint64> v = TextToInt64(text))
            return *v;
        // Otherwise the text is read as a decimal number with the locale separator and rewritten
        // with '.', so the integer and fraction parts can be split at that point.
        if (std::optional<QString> exact = NormalizeDecimalText(text, DecimalSeparator())) {
            qsizetype point = exact->indexOf(u'.');
            QString fraction = point < 0 ? QString() : exact->mid(point + 1);
            // A fraction of zeros only, or no fraction at all (0 of 0), keeps the integer part
            // exact without going through double, e.g. 12.000 gives 12. An integer part that
            // TextToInt64 rejects is a range error.
            if (fraction.count(u'0') == fraction.size()) {
                if (std::optional<qint64> v = TextToInt64(exact->left(point < 0 ? exact->size() : point)))
                    return *v;
                RaiseRange(FDef.Name, text, IntegerRange(ftLargeint));
            }
            // A real fraction goes through double and rounds half to even, e.g. 7.5 gives 8 and
            // 6.5 gives 6.
            if (std::optional<qint64> v = RoundToInt64(exact->toDouble()))
                return *v;
            RaiseRange(FDef.Name, text, IntegerRange(ftLargeint));
        }
        RaiseInvalid(FDef.Name, text, QStringLiteral("Ganzzahlwert"));
    }
    // Any other stored type, including bytes and TTextBytes, cannot be read as a number.
    RaiseCannotRead(FDef.Name, FDef.DataType, QStringLiteral("Ganzzahl"));
}

qint32 TField::AsInteger() const
{
    // The value is read at 64 bits and narrowed afterwards, so every AsLargeInt rule applies
    // first. For example, 3000000000 passes there and fails the qint32 check here.
    qint64 value = AsLargeInt();
    TRange range = IntegerRange(ftInteger);
    if (value < range.Min || value > range.Max)
        RaiseRange(FDef.Name, QString::number(value), range);
    return static_cast<qint32>(value);
}

double TField::AsFloat() const
{
    if (IsNull())
        return 0;
    int typeId = FValue.typeId();
    if (typeId == QMetaType::Bool)
        return FValue.toBool() ? 1 : 0;
    if (typeId == QMetaType::Double || typeId == QMetaType::Float || IsIntegerVariant(typeId))
        return FValue.toDouble();
    if (typeId == QMetaType::QString) {
        if (std::optional<double> v = TextToFloat(FValue.toString(), DecimalSeparator()))
            return *v;
        RaiseInvalid(FDef.Name, FValue.toString(), QStringLiteral("Gleitkommawert"));
    }
    RaiseCannotRead(FDef.Name, FDef.DataType, QStringLiteral("Gleitkommazahl"));
}

TDateTime TField::AsDateTime() const
{
    // NULL gives 0 as for any other number, so a NULL and a TDateTime of 0 read the same.
    if (IsNull())
        return 0;
    int typeId = FValue.typeId();
    // A number is taken as the TDateTime day value itself, e.g. integer 2 gives 2.0. A bool is not
    // listed here or below and ends in the cannot-read error.
    if (typeId == QMetaType::Double || typeId == QMetaType::Float || IsIntegerVariant(typeId))
        return FValue.toDouble();
    if (typeId == QMetaType::QString) {
        // Text is parsed with the configured time separator.
        if (std::optional<TDateTime> v = TextToDateTime(FValue.toString(), FormatSettings().TimeSeparator))
            return *v;
        RaiseInvalid(FDef.Name, FValue.toString(), QStringLiteral("Datums-/Zeitwert"));
    }
    RaiseCannotRead(FDef.Name, FDef.DataType, QStringLiteral("Datum/Zeit"));
}

bool TField::AsBoolean() const
{
    if (IsNull())
        return false;
    int typeId = FValue.typeId();
    if (typeId == QMetaType::Bool)
        return FValue.toBool();
    if (typeId == QMetaType::Double || typeId == QMetaType::Float || IsIntegerVariant(typeId))
        return FValue.toDouble() != 0;
    if (typeId == QMetaType::QString) {
        if (std::optional<bool> v = TextToBool(FValue.toString()))
            return *v;
        RaiseInvalid(FDef.Name, FValue.toString(), QStringLiteral("boolescher Wert"));
    }
    RaiseCannotRead(FDef.Name, FDef.DataType, QStringLiteral("boolescher Wert"));
}

QByteArray TField::AsBytes() const
{
    if (IsNull())
        return {};
    // This is the only reader that returns TTextBytes, as their raw bytes, instead of raising.
    if (IsTextBytes(FValue))
        return FValue.value<TTextBytes>().Bytes;
    if (FValue.typeId() == QMetaType::QByteArray)
        return FValue.toByteArray();
    // Everything else is the UTF-8 of AsString, so numbers follow its formatting, including the
    // locale separator.
    return AsString().toUtf8();
}

// ---- writing ------------------------------------------------------------------------------------

void TField::Store(QVariant value)
{
    // Every setter ends here, so FAssigned becomes true even when the value written is NULL.
    // LoadValue sets the value without touching the flag.
    FValue = std::move(value);
    FAssigned = true;
}

void TField::Clear()
{
    // NULL is an invalid QVariant, which is what IsNull tests.
    Store(QVariant());
}

namespace {

// The value a date field keeps: a date drops the time, a time drops the date.
TDateTime DateTimeForType(TDateTime value, TFieldType type)
{
    if (type == ftDate)
        return DateOf(value);
    // ftTime keeps the microseconds of the day as a fraction of one day, clamped one microsecond
    // short so the result stays below 1.0; half of kMicrosecondsPerDay gives 0.5. Other date/time
    // types keep the value unchanged.
    if (type == ftTime)
        return static_cast<double>(std::min(UsecOfDay(value), kMicrosecondsPerDay - 1)) /
               static_cast<double>(kMicrosecondsPerDay);
    return value;
}

} // namespace

void TField::SetAsString(const QString& value)
{
    TKind kind = KindOf(FDef.DataType);
    // Text and untyped fields keep the string exactly as given, untrimmed and unchecked.
    if (kind == TKind::Text || kind == TKind::Other) {
        Store(value);
        return;
    }
    if (kind == TKind::Binary) {
        // Latin-1 gives back the bytes that AsString showed; other text keeps its characters as UTF-8.
        bool latin1 = true;
        // Every character must be at most U+00FF for the Latin-1 path. For example, 'é' stores one
        // byte, while a single character above that switches the whole string to UTF-8.
        for (QChar ch : value)
            latin1 = latin1 && ch.unicode() <= 0xFF;
        Store(latin1 ? value.toLatin1() : value.toUtf8());
        return;
    }
    // An empty text empties a field of any other type.
    if (value.trimmed().isEmpty()) {
        // Whitespace alone also counts as empty, so "  " stores NULL.
        Clear();
        return;
    }
    switch (kind) {
    case TKind::Integer: {
        // The pattern is compiled once. It tells a well-formed digit string apart from text that
        // is not a number at all.
        static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+$"));
        std::optional<qint64> v = TextToInt64(value);
        if (!v) {
            // Digits that TextToInt64 still rejects are reported as out of range with this field's
            // bounds; anything else is invalid.
            if (digits.match(value.trimmed()).hasMatch())
                RaiseRange(FDef.Name, value.trimmed(), IntegerRange(FDef.DataType));
            RaiseInvalid(FDef.Name, value, QStringLiteral("Ganzzahlwert"));
        }
        // This goes through SetAsLargeInt so the field's own range is enforced, e.g. "300" into
        // ftByte raises with 0 to 255.
        SetAsLargeInt(*v);
        return;
    }
    case TKind::Float: {
        std::optional<double> v = TextToFloat(value, DecimalSeparator());
        if (!v)
            RaiseInvalid(FDef.Name, value, QStringLiteral("Gleitkommawert"));
        Store(*v);
        return;
    }
    case TKind::Exact: {
        // Exact fields keep normalized decimal text rather than a double.
        std::optional<QString> v = NormalizeDecimalText(value, DecimalSeparator());
        if (!v)
            RaiseInvalid(FDef.Name, value, QStringLiteral("Dezimalwert"));
        Store(*v);
        return;
    }
    case TKind::Boolean: {
        std::optional<bool> v = TextToBool(value);
        if (!v)
            RaiseInvalid(FDef.Name, value, QStringLiteral("boolescher Wert"));
        Store(*v);
        return;
    }
    case TKind::DateTime: {
        std::optional<TDateTime> v = TextToDateTime(value, FormatSettings().TimeSeparator);
        if (!v)
            RaiseInvalid(FDef.Name, value, QStringLiteral("Datums-/Zeitwert"));
        // The parsed value is then cut to a date or a time for ftDate and ftTime.
        Store(DateTimeForType(*v, FDef.DataType));
        return;
    }
    case TKind::Guid: {
        // The pattern accepts 8-4-4-4-12 hex digits, with or without one pair of braces. The value
        // is stored trimmed but otherwise in the case and form given.
        static const QRegularExpression guid(
            QStringLiteral("^(\\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\\}|[0-9A-Fa-f]{8}(-[0-9A-"
                           "Fa-f]{4}){3}-[0-9A-Fa-f]{12})$"));
        QString text = value.trimmed();
        if (!guid.match(text).hasMatch())
            RaiseInvalid(FDef.Name, value, QStringLiteral("GUID-Wert"));
        Store(text);
        return;
    }
    default:
        Store(value);
    }
}

void TField::SetAsInteger(qint32 value)
{
    SetAsLargeInt(value);
}

void TField::SetAsLargeInt(qint64 value)
{
    switch (KindOf(FDef.DataType)) {
    case TKind::Integer: {
        // The value is checked against the declared type's range, e.g. -1 into ftWord raises. It
        // is stored as qlonglong whatever the width.
        TRange range = IntegerRange(FDef.DataType);
        if (value < range.Min || value > range.Max)
            RaiseRange(FDef.Name, QString::number(value), range);
        Store(static_cast<qlonglong>(value));
        return;
    }
    case TKind::Text:
    case TKind::Exact:
    case TKind::Other:
        // The value becomes decimal digits, e.g. 42 gives "42", which is also valid exact decimal
        // text without a point.
        Store(QString::number(value));
        return;
    case TKind::Float:
        Store(static_cast<double>(value));
        return;
    case TKind::Boolean:
        Store(value != 0);
        return;
    case TKind::DateTime:
        // The integer counts as a whole TDateTime day value, then is cut for ftDate or ftTime.
        Store(DateTimeForType(static_cast<double>(value), FDef.DataType));
        return;
    default:
        // Binary and GUID fields take no integer.
        RaiseCannotWrite(FDef.Name, FDef.DataType, QStringLiteral("Ganzzahl"));
    }
}

void TField::SetAsFloat(double value)
{
    switch (KindOf(FDef.DataType)) {
    case TKind::Integer: {
        // The value is rounded half to even, then range-checked by SetAsLargeInt. So 2.5 into
        // ftInteger stores 2, while 255.6 into ftByte becomes 256 and raises.
        std::optional<qint64> v = RoundToInt64(value);
        if (!v)
            RaiseRange(FDef.Name, FloatToText(value, DecimalSeparator()), IntegerRange(FDef.DataType));
        SetAsLargeInt(*v);
        return;
    }
    case TKind::Text:
    case TKind::Other:
        // Text uses the locale decimal separator, as AsString does for floats.
        Store(FloatToText(value, DecimalSeparator()));
        return;
    case TKind::Float:
        Store(value);
        return;
    case TKind::Exact:
        // Infinity and NaN have no decimal or date value.
        if (!std::isfinite(value))
            RaiseInvalid(FDef.Name, FloatToText(value, DecimalSeparator()), QStringLiteral("Dezimalwert"));
        Store(DoubleToDecimalText(value));
        return;
    case TKind::Boolean:
        Store(value != 0);
        return;
    case TKind::DateTime:
        if (!std::isfinite(value))
            RaiseInvalid(FDef.Name, FloatToText(value, DecimalSeparator()),
                         QStringLiteral("Datums-/Zeitwert"));
        Store(DateTimeForType(value, FDef.DataType));
        return;
    default:
        RaiseCannotWrite(FDef.Name, FDef.DataType, QStringLiteral("Gleitkommazahl"));
    }
}

void TField::SetAsDateTime(TDateTime value)
{
    switch (KindOf(FDef.DataType)) {
    case TKind::Text:
    case TKind::Other:
        // A value without a time part is written in date-only format; otherwise it is written as a
        // full date-time.
        Store(DateTimeToText(value, HasTimePart(value) ? ftDateTime : ftDate));
        return;
    case TKind::Integer:
        // Integer fields keep the day only: DateOf first, then SetAsFloat's rounding and range
        // check.
        SetAsFloat(DateOf(value));
        return;
    case TKind::Float:
    case TKind::Exact:
    case TKind::DateTime:
        // SetAsFloat applies the finite check and the date/time cut.
        SetAsFloat(value);
        return;
    default:
        // Boolean, binary and GUID fields raise.
        RaiseCannotWrite(FDef.Name, FDef.DataType, QStringLiteral("Datum/Zeit"));
    }
}

void TField::SetAsBoolean(bool value)
{
    switch (KindOf(FDef.DataType)) {
    case TKind::Text:
    case TKind::Other:
        // These are the same words AsString gives for a Boolean field.
        Store(value ? QStringLiteral("True") : QStringLiteral("False"));
        return;
    case TKind::Integer:
    case TKind::Float:
    case TKind::Exact:
        // Numbers get 1 or 0 through SetAsLargeInt, so an exact field holds "1" and a float field
        // holds 1.0.
        SetAsLargeInt(value ? 1 : 0);
        return;
    case TKind::Boolean:
        Store(value);
        return;
    default:
        // Date/time, binary and GUID fields raise.
        RaiseCannotWrite(FDef.Name, FDef.DataType, QStringLiteral("boolescher Wert"));
    }
}

void TField::SetAsBytes(const QByteArray& value)
{
    TKind kind = KindOf(FDef.DataType);
    if (kind == TKind::Binary || kind == TKind::Other) {
        Store(value);
        return;
    }
    // Exactly 16 bytes for a GUID field are taken in RFC 4122 byte order and stored as braced
    // upper-case text, the same form SetAsVariant gives a QUuid. Other lengths are read as text.
    if (kind == TKind::Guid && value.size() == 16) {
        Store(QUuid::fromRfc4122(value).toString(QUuid::WithBraces).toUpper());
        return;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(value);
    // Bytes that are not valid UTF-8 fall back to Latin-1, where each byte is one character, and
    // then parse like any text.
    if (utf8.hasError())
        text = QString::fromLatin1(value);
    SetAsString(text);
}

void TField::SetAsVariant(const QVariant& value)
{
    // Both an invalid QVariant and a null pointer value store NULL.
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
        Clear();
        return;
    }
    int typeId = value.typeId();
    TKind kind = KindOf(FDef.DataType);
    // Binary fields take the raw bytes, and text and untyped fields keep the TTextBytes wrapper as
    // their canonical form. Every other kind raises with the bytes shown.
    if (IsTextBytes(value)) {
        if (kind == TKind::Binary)
            Store(value.value<TTextBytes>().Bytes);
        else if (kind == TKind::Text || kind == TKind::Other)
            Store(value);
        else
            RaiseNotUtf8(FDef.Name, value.value<TTextBytes>().Bytes);
        return;
    }
    // A column without a type takes each value in its own class.
    if (kind == TKind::Other && (IsIntegerVariant(typeId) || typeId == QMetaType::Double ||
                                 typeId == QMetaType::QString || typeId == QMetaType::QByteArray)) {
        // Integers of every width are widened to qlonglong, while a double, string or byte array
        // is kept as is. Bool, dates and other types fall through to the conversions below.
        Store(IsIntegerVariant(typeId) ? QVariant(value.toLongLong()) : value);
        return;
    }
    if (typeId == QMetaType::Bool) {
        SetAsBoolean(value.toBool());
    } else if (typeId == QMetaType::ULongLong &&
               value.toULongLong() > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
        // A ULongLong above the qint64 maximum only fits as text, e.g. 18446744073709551615 into a
        // text or exact field. Other kinds raise with their own range.
        if (kind != TKind::Text && kind != TKind::Exact && kind != TKind::Other)
            RaiseRange(FDef.Name, value.toString(), IntegerRange(FDef.DataType));
        Store(value.toString());
    } else if (IsIntegerVariant(typeId)) {
        SetAsLargeInt(value.toLongLong());
    } else if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
        SetAsFloat(value.toDouble());
    } else if (typeId == QMetaType::QString) {
        SetAsString(value.toString());
    } else if (typeId == QMetaType::QByteArray) {
        SetAsBytes(value.toByteArray());
    } else if (typeId == QMetaType::QDate) {
        SetAsDateTime(QDateToDateTime(value.toDate()));
    } else if (typeId == QMetaType::QTime) {
        SetAsDateTime(QTimeToDateTime(value.toTime()));
    } else if (typeId == QMetaType::QDateTime) {
        QDateTime dt = value.toDateTime();
        // The date and time are kept as shown and read as UTC, so no time-zone shift reaches the
        // stored value.
        SetAsDateTime(QDateTimeToDateTime(QDateTime(dt.date(), dt.time(), Qt::UTC)));
    } else if (typeId == QMetaType::QUuid) {
        // This is the same braced upper-case form as a 16-byte GUID in SetAsBytes.
        SetAsString(value.toUuid().toString(QUuid::WithBraces).toUpper());
    } else if (value.canConvert<QString>()) {
        SetAsString(value.toString());
    } else {
        // The error names the QVariant's type.
        RaiseCannotWrite(FDef.Name, FDef.DataType, QString::fromLatin1(value.typeName()));
    }
}
