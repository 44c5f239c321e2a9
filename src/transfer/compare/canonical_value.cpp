#include "transfer/compare/canonical_value.h"

#include "db/date_time.h"
#include "db/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

bool IsNumberDef(TFieldType type)
{
    switch (type) {
    case ftFloat:
    case ftExtended:
    case ftSingle:
        return true;
    default:
        return IsIntegerType(type) || IsExactNumericType(type);
    }
}

QByteArray Unreadable(const QVariant& value)
{
    if (IsTextBytes(value))
        return "?0x" + value.value<TTextBytes>().Bytes.toHex().toUpper();
    return '?' + value.toString().toUtf8();
}

QByteArray DateTimeForm(TDateTime value, TCompareKind kind)
{
    if (!std::isfinite(value))
        return "?" + QByteArray::number(value);
    const QDateTime dateTime = DateTimeToQDateTime(value);
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    // Written by hand: QDateTime::toString is the slowest step of reading a row.
    char text[32];
    const int length =
        kind == ckDate
            ? std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day())
            : std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", date.year(),
                            date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec());
    return QByteArray(text, length);
}

QByteArray NumberForm(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QByteArray::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QByteArray::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return CanonicalDouble(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? "1" : "0";
    case QMetaType::QString: {
        const QByteArray text = value.toString().trimmed().toUtf8();
        QByteArray exact = CanonicalDecimal(text);
        if (!exact.isEmpty())
            return exact;
        // A number written with an exponent, as some systems keep floats in text.
        if (std::optional<double> number = TextToFloat(value.toString(), u'.'))
            return CanonicalDouble(*number);
        return Unreadable(value);
    }
    default:
        return Unreadable(value);
    }
}

} // namespace

TCompareKind CompareKindOf(const TFieldDef& source, const TFieldDef& target)
{
    const TFieldType s = source.DataType;
    const TFieldType t = target.DataType;
    if (IsDateTimeType(s) || IsDateTimeType(t))
        return s == ftDate || t == ftDate ? ckDate : ckDateTime;
    if (s == ftBoolean || t == ftBoolean)
        return ckBoolean;
    if (IsNumberDef(s) || IsNumberDef(t))
        return ckNumber;
    if (IsBinaryType(s) || IsBinaryType(t))
        return ckBytes;
    return ckText;
}

QByteArray CanonicalDecimal(QByteArrayView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    QByteArray whole;
    QByteArray fraction;
    bool point = false;
    bool digits = false;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '.' && !point) {
            point = true;
        } else if (ch >= '0' && ch <= '9') {
            digits = true;
            (point ? fraction : whole) += ch;
        } else {
            return {};
        }
    }
    if (!digits)
        return {};
    qsizetype lead = 0;
    while (lead < whole.size() - 1 && whole[lead] == '0')
        ++lead;
    whole = whole.mid(lead);
    if (whole.isEmpty())
        whole = "0";
    while (!fraction.isEmpty() && fraction.endsWith('0'))
        fraction.chop(1);
    QByteArray result = fraction.isEmpty() ? whole : whole + '.' + fraction;
    if (negative && result != "0")
        result.prepend('-');
    return result;
}

QByteArray CanonicalDouble(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const QByteArrayView text(buffer, result.ptr - buffer);
    // "-d.ddde+xx": digits and a decimal exponent, written out without exponent.
    const qsizetype e = text.indexOf('e');
    const bool negative = text.startsWith('-');
    QByteArray digits;
    for (char ch : text.first(e))
        if (ch >= '0' && ch <= '9')
            digits += ch;
    const int exponent = QByteArray(text.sliced(e + 1).data(), text.size() - e - 1).toInt();
    const int pointAt = exponent + 1; // digits before the point
    QByteArray plain;
    if (pointAt <= 0)
        plain = "0." + QByteArray(-pointAt, '0') + digits;
    else if (pointAt >= digits.size())
        plain = digits + QByteArray(pointAt - digits.size(), '0');
    else
        plain = digits.first(pointAt) + '.' + digits.sliced(pointAt);
    return CanonicalDecimal((negative ? "-" : "") + plain);
}

namespace {

QByteArray KindForm(const QVariant& value, TCompareKind kind)
{
    if (IsTextBytes(value)) {
        if (kind == ckBytes)
            return "0x" + value.value<TTextBytes>().Bytes.toHex().toUpper();
        return Unreadable(value);
    }
    switch (kind) {
    case ckText:
        if (value.typeId() == QMetaType::QString)
            return value.toString().toUtf8();
        if (value.typeId() == QMetaType::QByteArray)
            return Unreadable(QVariant(QString::fromLatin1(value.toByteArray())));
        if (value.typeId() == QMetaType::Double)
            return CanonicalDouble(value.toDouble());
        return value.toString().toUtf8();
    case ckNumber:
        return NumberForm(value);
    case ckBoolean:
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? "1" : "0";
        if (value.typeId() == QMetaType::QString) {
            if (std::optional<bool> truth = TextToBool(value.toString()))
                return *truth ? "1" : "0";
        }
        return NumberForm(value);
    case ckDateTime:
    case ckDate:
        if (value.typeId() == QMetaType::Double)
            return DateTimeForm(value.toDouble(), kind);
        if (value.typeId() == QMetaType::QString) {
            if (std::optional<TDateTime> parsed = TextToDateTime(value.toString()))
                return DateTimeForm(*parsed, kind);
        }
        return Unreadable(value);
    case ckBytes:
        if (value.typeId() == QMetaType::QByteArray)
            return "0x" + value.toByteArray().toHex().toUpper();
        if (value.typeId() == QMetaType::QString)
            return "0x" + value.toString().toUtf8().toHex().toUpper();
        return Unreadable(value);
    }
    return Unreadable(value);
}

} // namespace

QByteArray CanonicalValue(const QVariant& value, TCompareKind kind)
{
    if (!value.isValid())
        return {};
    QByteArray form = KindForm(value, kind);
    // An empty text may come as a null string; it is still a value, unlike NULL.
    if (form.isNull())
        form = QByteArray("");
    return form;
}
