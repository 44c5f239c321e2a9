/*
 * Turns database values into byte strings that are equal exactly when the values count as equal
 * under a compare kind. CompareKindOf picks the kind from both column types. AppendKindForm then
 * dispatches on the kind and on the QVariant's type to helpers for integers, decimals, doubles,
 * date-times and text; anything it cannot read falls back to Unreadable's "?" form. CanonicalValue
 * returns the form alone, and AppendCanonicalPart writes it behind a 32-bit length. For PostgreSQL
 * COPY text, CopyFieldForm chooses a shortcut from the column's type number, and
 * AppendCopyFieldPart writes the same part straight from the field, or writes nothing so that the
 * caller reads the value instead.
 */
#include "transfer/compare/canonical_value.h"

#include "db/date_time.h"
#include "db/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Covers the three float types plus whatever IsIntegerType or IsExactNumericType accepts.
// CompareKindOf tests dates and Booleans before this, so those take precedence over number.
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

// Text bytes become "?0x" followed by upper-case hex, and anything else becomes "?" followed by
// its string as UTF-8.
QByteArray Unreadable(const QVariant& value)
{
    if (IsTextBytes(value))
        return "?0x" + value.value<TTextBytes>().Bytes.toHex().toUpper();
    return '?' + value.toString().toUtf8();
}

// Writes the value right to left into exactly `width` characters, zero-padded, and drops digits
// beyond the width. For example, 5 with width 4 gives "0005". The value must not be negative, and
// the return is the position just after the field.
char* Digits(char* at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        at[i] = static_cast<char>('0' + value % 10);
    return at + width;
}

void AppendDateTimeForm(QByteArray& out, TDateTime value, TCompareKind kind)
{
    // A non-finite serial number has no calendar date, so it keeps its number behind "?".
    if (!std::isfinite(value)) {
        out += "?" + QByteArray::number(value);
        return;
    }
    const QDateTime dateTime = DateTimeToQDateTime(value);
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    char text[32];
    int length = 0;
    // The fast path runs only when the year fits in four digits and both parts are valid. Every
    // field has a fixed width, so a date-time is always 23 characters and a date 10.
    if (date.isValid() && time.isValid() && date.year() >= 0 && date.year() <= kLastFourDigitYear) {
        // Written by hand: formatting is the slowest step of reading a row.
        char* at = Digits(text, date.year(), 4);
        *at++ = '-';
        at = Digits(at, date.month(), 2);
        *at++ = '-';
        at = Digits(at, date.day(), 2);
        // ckDate ends after the day, so two date-times on the same day compare equal.
        if (kind != ckDate) {
            *at++ = ' ';
            at = Digits(at, time.hour(), 2);
            *at++ = ':';
            at = Digits(at, time.minute(), 2);
            *at++ = ':';
            at = Digits(at, time.second(), 2);
            *at++ = '.';
            at = Digits(at, time.msec(), 3);
        }
        length = static_cast<int>(at - text);
    } else {
        // Invalid dates and years outside the fast path's range go through snprintf. Its return
        // value is the length written, and the 32-byte buffer holds the longest of these forms.
        length = kind == ckDate ? std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(),
                                                date.month(), date.day())
                                : std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                                                date.year(), date.month(), date.day(), time.hour(),
                                                time.minute(), time.second(), time.msec());
    }
    out.append(text, length);
}

// Twenty-four bytes hold any qint64, which needs at most 20 characters including the sign.
void AppendInteger(QByteArray& out, qint64 value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr - text);
}

/// CanonicalDecimal into `out`; false, and nothing appended, when the text is no number.
bool AppendDecimal(QByteArray& out, QByteArrayView text)
{
    // Accepts an optional sign followed by digits with at most one point, and needs at least one
    // digit. Spaces, exponents and a second point return false before anything is appended.
    // Traces: "-0.990" gives "-0.99", "007" gives "7", ".5" gives "0.5", "5." gives "5", and
    // "-0.000" gives "0".
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    qsizetype wholeFrom = -1, wholeTo = -1, fractionFrom = -1, fractionTo = -1;
    qsizetype point = -1;
    bool digits = false;
    for (qsizetype at = i; at < text.size(); ++at) {
        const char ch = text[at];
        if (ch == '.' && point < 0) {
            point = at;
        } else if (ch >= '0' && ch <= '9') {
            digits = true;
        } else {
            return false;
        }
    }
    if (!digits)
        return false;
    const qsizetype wholeEnd = point < 0 ? text.size() : point;
    wholeFrom = i;
    // Always keeps one character before the point, so "000" gives "0" and not an empty whole part.
    while (wholeFrom < wholeEnd - 1 && text[wholeFrom] == '0')
        ++wholeFrom;
    wholeTo = wholeEnd;
    fractionFrom = point < 0 ? text.size() : point + 1;
    fractionTo = text.size();
    while (fractionTo > fractionFrom && text[fractionTo - 1] == '0')
        --fractionTo;
    // The whole part counts as zero when it is empty (".0") or a single "0".
    const bool wholeZero = wholeFrom == wholeTo || (wholeTo - wholeFrom == 1 && text[wholeFrom] == '0');
    // A minus sign is written only for a nonzero value, so "-0.0" and "0" produce the same form.
    if (negative && !(wholeZero && fractionTo == fractionFrom))
        out += '-';
    if (wholeFrom == wholeTo)
        out += '0';
    else
        out.append(text.sliced(wholeFrom, wholeTo - wholeFrom));
    if (fractionTo > fractionFrom) {
        out += '.';
        out.append(text.sliced(fractionFrom, fractionTo - fractionFrom));
    }
    return true;
}

// NaN, the infinities and negative zero get fixed words. Every other value comes from scientific
// to_chars without a precision, which gives the shortest digits that read back as the same double.
// Those digits are then written without an exponent. For example, 0.99 gives "9.9e-01": digits
// "99", exponent -1, pointAt 0, so the result is "0.99". Likewise 1500 gives "1.5e+03", pointAt 4,
// so the result is "15" plus "00".
void AppendDouble(QByteArray& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Inf" : "Inf";
        return;
    }
    if (value == 0 && std::signbit(value)) {
        out += "-0";
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // "-d.ddde+xx": digits and a decimal exponent, written out without exponent.
    const char* e = std::find(buffer, result.ptr, 'e');
    const bool negative = buffer[0] == '-';
    char digits[24];
    int count = 0;
    for (const char* at = buffer; at < e; ++at)
        if (*at >= '0' && *at <= '9')
            digits[count++] = *at;
    int exponent = 0;
    // from_chars for integers takes a '-' but not a '+', so the '+' is skipped.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), result.ptr, exponent);
    const int pointAt = exponent + 1; // digits before the point
    // Decimal exponents of a double lie between -324 and 308. The longest plain form is therefore
    // "0.", about 323 zeros and 17 digits, which fits in 400 bytes.
    char plain[400];
    char* at = plain;
    if (negative)
        *at++ = '-';
    if (pointAt <= 0) {
        *at++ = '0';
        *at++ = '.';
        at = std::fill_n(at, -pointAt, '0');
        at = std::copy(digits, digits + count, at);
    } else if (pointAt >= count) {
        at = std::copy(digits, digits + count, at);
        at = std::fill_n(at, pointAt - count, '0');
    } else {
        at = std::copy(digits, digits + pointAt, at);
        *at++ = '.';
        at = std::copy(digits + pointAt, digits + count, at);
    }
    // AppendDecimal strips the trailing zeros left by fill_n only when they follow a point, so
    // "1500" stays "1500" while "0.50" would become "0.5".
    AppendDecimal(out, QByteArrayView(plain, at - plain));
}

/// The text's UTF-8 bytes; texts of ASCII letters without a copy of their own.
void AppendUtf8(QByteArray& out, const QString& text)
{
    // If any UTF-16 unit is 0x80 or above, including every surrogate, the whole text is converted
    // to UTF-8. Otherwise each unit is one ASCII byte, which is already its UTF-8 form, so the
    // bytes are copied in place.
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (chars[i] >= 0x80) {
            out += text.toUtf8();
            return;
        }
    }
    const qsizetype at = out.size();
    out.resize(at + size);
    char* to = out.data() + at;
    for (qsizetype i = 0; i < size; ++i)
        to[i] = static_cast<char>(chars[i]);
}

// Signed and unsigned integers are kept apart so that values above the qint64 maximum keep their
// digits. A Bool becomes 1 or 0, so it meets a 1/0 number. Text is read first as an exact decimal,
// then as a float via TextToFloat with '.' as the decimal separator, and otherwise keeps "?".
void AppendNumberForm(QByteArray& out, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        AppendInteger(out, value.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out += QByteArray::number(value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        AppendDouble(out, value.toDouble());
        return;
    case QMetaType::Bool:
        out += value.toBool() ? '1' : '0';
        return;
    case QMetaType::QString: {
        const QString text = value.toString();
        const qsizetype size = text.size();
        // The common case without a copy: an exact decimal of ASCII characters, nothing around it.
        if (size > 0 && size <= 64 && !text.front().isSpace() && !text.back().isSpace()) {
            char ascii[64];
            bool plain = true;
            // The loop stops at the first non-ASCII unit. The partly filled buffer is then not
            // used, because `plain` is false.
            for (qsizetype i = 0; i < size && plain; ++i) {
                const char16_t ch = text.at(i).unicode();
                plain = ch < 0x80;
                ascii[i] = static_cast<char>(ch);
            }
            if (plain && AppendDecimal(out, QByteArrayView(ascii, size)))
                return;
        }
        const QByteArray trimmed = text.trimmed().toUtf8();
        if (AppendDecimal(out, trimmed))
            return;
        // A number written with an exponent, as some systems keep floats in text.
        if (std::optional<double> number = TextToFloat(text, u'.')) {
            AppendDouble(out, *number);
            return;
        }
        out += Unreadable(value);
        return;
    }
    default:
        out += Unreadable(value);
    }
}

} // namespace

// The order of the tests sets precedence: date, then Boolean, then number, then bytes, then text.
// For example, ftDate against ftDateTime gives ckDate, an integer against ftBoolean gives
// ckBoolean, and an integer against ftFixedChar gives ckNumber.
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
    const auto fixed = [](TFieldType type) { return type == ftFixedChar || type == ftFixedWideChar; };
    return fixed(s) || fixed(t) ? ckPaddedText : ckText;
}

// When the text is no number, AppendDecimal appends nothing and the default null array is
// returned.
QByteArray CanonicalDecimal(QByteArrayView text)
{
    QByteArray result;
    AppendDecimal(result, text);
    return result;
}

QByteArray CanonicalDouble(double value)
{
    QByteArray result;
    AppendDouble(result, value);
    return result;
}

namespace {

// TTextBytes are read as bytes only for ckBytes; for every other kind they get the "?0x" form.
// Each case of the switch returns.
void AppendKindForm(QByteArray& out, const QVariant& value, TCompareKind kind)
{
    if (IsTextBytes(value)) {
        if (kind == ckBytes)
            out += "0x" + value.value<TTextBytes>().Bytes.toHex().toUpper();
        else
            out += Unreadable(value);
        return;
    }
    switch (kind) {
    // Writes the ckText form and then cuts trailing ' ' characters from just the part it appended,
    // so "ab  " gives "ab". Tabs and other blanks are kept.
    case ckPaddedText: {
        const qsizetype at = out.size();
        AppendKindForm(out, value, ckText);
        qsizetype end = out.size();
        while (end > at && out.at(end - 1) == ' ')
            --end;
        out.truncate(end);
        return;
    }
    case ckText:
        switch (value.typeId()) {
        case QMetaType::QString:
            AppendUtf8(out, value.toString());
            return;
        case QMetaType::QByteArray:
            // Raw bytes in a text column are read as Latin-1 and marked with "?", so they equal no
            // real text.
            out += Unreadable(QVariant(QString::fromLatin1(value.toByteArray())));
            return;
        // Doubles and 64-bit integers use the number helpers, so a number held in a text
        // comparison gets the same digits as in a number comparison.
        case QMetaType::Double:
            AppendDouble(out, value.toDouble());
            return;
        case QMetaType::LongLong:
            AppendInteger(out, value.toLongLong());
            return;
        default:
            out += value.toString().toUtf8();
            return;
        }
    case ckNumber:
        AppendNumberForm(out, value);
        return;
    // Text such as a truth word goes through TextToBool. Anything else takes the number form, so 1
    // gives "1", while 2 gives "2" and matches neither truth value.
    case ckBoolean:
        if (value.typeId() == QMetaType::Bool) {
            out += value.toBool() ? '1' : '0';
            return;
        }
        if (value.typeId() == QMetaType::QString) {
            if (std::optional<bool> truth = TextToBool(value.toString())) {
                out += *truth ? '1' : '0';
                return;
            }
        }
        AppendNumberForm(out, value);
        return;
    case ckDateTime:
    case ckDate:
        // A double is taken as a TDateTime serial number, and text is parsed with TextToDateTime.
        if (value.typeId() == QMetaType::Double) {
            AppendDateTimeForm(out, value.toDouble(), kind);
            return;
        }
        if (value.typeId() == QMetaType::QString) {
            if (std::optional<TDateTime> parsed = TextToDateTime(value.toString())) {
                AppendDateTimeForm(out, *parsed, kind);
                return;
            }
        }
        out += Unreadable(value);
        return;
    case ckBytes:
        if (value.typeId() == QMetaType::QByteArray)
            out += "0x" + value.toByteArray().toHex().toUpper();
        else if (value.typeId() == QMetaType::QString)
            out += "0x" + value.toString().toUtf8().toHex().toUpper();
        else
            out += Unreadable(value);
        return;
    }
    // Reached only for a kind outside the enumerators handled above.
    out += Unreadable(value);
}

} // namespace

QByteArray CanonicalValue(const QVariant& value, TCompareKind kind)
{
    // NULL (an invalid QVariant) gives a null array, which CanonicalValue's callers tell apart
    // from an empty form.
    if (!value.isValid())
        return {};
    QByteArray form;
    AppendKindForm(form, value, kind);
    // An empty text may come as a null string; it is still a value, unlike NULL.
    if (form.isNull())
        form = QByteArray("");
    return form;
}

// A -1 length is reserved first and patched once the form is written. NULL keeps -1 and has no
// bytes, while an empty value gets 0. Because the parts carry their lengths, ("a","bc") and
// ("ab","c") give different keys. The length is in this machine's byte order.
void AppendCanonicalPart(QByteArray& out, const QVariant& value, TCompareKind kind)
{
    const qsizetype at = out.size();
    qint32 length = -1;
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    if (!value.isValid())
        return;
    AppendKindForm(out, value, kind);
    length = static_cast<qint32>(out.size() - at - sizeof length);
    memcpy(out.data() + at, &length, sizeof length);
}

// The first ':'-separated section of columnType is read as a PostgreSQL type number; text that is
// not a number gives 0 and so cfValue. A shortcut is chosen only for kinds whose form the raw
// field already matches.
TCopyFieldForm CopyFieldForm(const QString& columnType, TCompareKind kind)
{
    const int oid = columnType.section(u':', 0, 0).toInt();
    switch (oid) {
    case 20: // int8, int2, int4
    case 21:
    case 23:
        return kind == ckNumber || kind == ckText || kind == ckBoolean ? cfInteger : cfValue;
    case 25: // text, bpchar, varchar
    case 1042:
    case 1043:
        return kind == ckText ? cfText : cfValue;
    case 16: // bool
        return kind == ckBoolean || kind == ckNumber ? cfBoolean : cfValue;
    case 1700: // numeric
        return kind == ckNumber ? cfDecimal : cfValue;
    // Allowed for ckText too, because ckText writes a double with AppendDouble just as ckNumber
    // does.
    case 700: // float4, float8
    case 701:
        return kind == ckNumber || kind == ckText ? cfDouble : cfValue;
    case 1082: // date
        return kind == ckDate || kind == ckDateTime ? cfDate : cfValue;
    case 1114: // timestamp without time zone
        return kind == ckDate || kind == ckDateTime ? cfDateTime : cfValue;
    default:
        return cfValue;
    }
}

namespace {

// A count of 0 returns true. The caller must keep the range inside `text`.
bool AllDigits(QByteArrayView text, qsizetype from, qsizetype count)
{
    for (qsizetype i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// "yyyy-mm-dd" of the years 1900 to 9999, where a date's serial number is positive and exact.
bool PlainDate(QByteArrayView field)
{
    // Comparing the first two characters with "19" lets years 1900 to 9999 through and rejects,
    // for example, "1899" or "0999". Month and day are checked only for being digits, and size 10
    // or more lets PlainDateTime reuse the test.
    return field.size() >= 10 && AllDigits(field, 0, 4) && field[4] == '-' && AllDigits(field, 5, 2) &&
           field[7] == '-' && AllDigits(field, 8, 2) && field.first(2) >= QByteArrayView("19");
}

// The form of a date-time field: "yyyy-mm-dd hh:mm:ss" with at most three digits of a second,
// which a date-time holds exactly. The rest of the field in `fraction`.
bool PlainDateTime(QByteArrayView field, QByteArrayView& fraction)
{
    // Allowed sizes are 19 (no fraction) and 21 to 23 (one to three fraction digits). Size 20
    // would be a bare point, and anything longer, such as more digits or a zone, needs the value
    // path.
    if (field.size() < 19 || field.size() > 23 || field.size() == 20 || !PlainDate(field) ||
        field[10] != ' ' || !AllDigits(field, 11, 2) || field[13] != ':' || !AllDigits(field, 14, 2) ||
        field[16] != ':' || !AllDigits(field, 17, 2))
        return false;
    fraction = field.sliced(19);
    return fraction.isEmpty() || (fraction[0] == '.' && AllDigits(fraction, 1, fraction.size() - 1));
}

} // namespace

// "\N" is COPY's NULL and gets length -1. Every other field reserves a length, and on failure the
// output is resized back to `at`, so a false return leaves `out` as it was.
bool AppendCopyFieldPart(QByteArray& out, QByteArrayView field, TCopyFieldForm form, TCompareKind kind)
{
    if (form == cfValue)
        return false;
    qint32 length = -1;
    if (field == QByteArrayView("\\N")) {
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
        return true;
    }
    const qsizetype at = out.size();
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    bool done = false;
    switch (form) {
    case cfValue:
        break;
    case cfInteger: {
        qint64 number = 0;
        // from_chars must use the whole field, and an out-of-range integer fails with an error, so
        // that field goes to the value path.
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
        done = error == std::errc() && end == field.data() + field.size();
        if (done)
            AppendInteger(out, number);
        break;
    }
    case cfText:
        // QString::fromUtf8 drops a byte order mark at the start of a text.
        done = !field.contains('\\') && !field.startsWith("\xEF\xBB\xBF");
        if (done)
            out.append(field);
        break;
    case cfBoolean:
        // COPY writes Booleans as "t" or "f", and these map to the "1"/"0" of the canonical form.
        done = field == QByteArrayView("t") || field == QByteArrayView("f");
        if (done)
            out += field[0] == 't' ? '1' : '0';
        break;
    case cfDecimal:
        // A numeric "NaN" is no decimal for AppendDecimal, so it is left to the value path.
        done = AppendDecimal(out, field);
        break;
    case cfDouble: {
        double number = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
        // Infinities and NaN are rejected so that they are read as values.
        done = error == std::errc() && end == field.data() + field.size() && std::isfinite(number);
        if (done)
            AppendDouble(out, number);
        break;
    }
    case cfDate:
        done = field.size() == 10 && PlainDate(field);
        if (done) {
            out.append(field);
            // A date compared as date-time gets midnight, to match AppendDateTimeForm's
            // 23-character form.
            if (kind == ckDateTime)
                out += " 00:00:00.000";
        }
        break;
    case cfDateTime: {
        QByteArrayView fraction;
        done = PlainDateTime(field, fraction);
        if (done) {
            if (kind == ckDate) {
                // Compared as a date, only "yyyy-mm-dd" is kept, as AppendDateTimeForm does for
                // ckDate.
                out.append(field.first(10));
            } else {
                out.append(field.first(19));
                out += '.';
                // Pads the fraction to three digits. ".5" gives "5" plus "00", so ".500". No
                // fraction gives ".000", and ".123" adds nothing.
                out.append(fraction.sliced(std::min<qsizetype>(1, fraction.size())));
                out.append("000", 3 - std::max<qsizetype>(0, fraction.size() - 1));
            }
        }
        break;
    }
    }
    if (!done) {
        out.resize(at);
        return false;
    }
    length = static_cast<qint32>(out.size() - at - sizeof length);
    memcpy(out.data() + at, &length, sizeof length);
    return true;
}
