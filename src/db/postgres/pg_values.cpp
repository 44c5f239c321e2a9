/*
 * Converts between PostgreSQL's text formats and the program's field values. DescribePgColumn maps
 * a column's type OID and typmod to a field definition and a value kind, and PgTextToValue uses
 * that kind to parse each text cell. Dates, times and timestamps become day counts from
 * kDateTimeEpoch, with the time of day as a fraction of a day. PgParamFromValue goes the other
 * way, turning a variant into a text or binary parameter, and writes day numbers as ISO dates and
 * times when the field type is temporal.
 */
#include "db/postgres/pg_values.h"

#include "db/date_time.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The Julian day that the day numbers count from.
constexpr qint64 kEpochJulianDay = kDateTimeEpoch.toJulianDay();
constexpr double kUsecPerDay = 86400.0 * 1e6;
// Length typmods include this header, so a varchar(20) arrives as typmod 24 and gives a length of
// 20.
constexpr int kVarHeader = 4; // typmod of character and numeric types counts a 4-byte header

TPgColumn Column(const QString& name, TFieldType type, TPgValueKind kind, int size = 0, int scale = 0)
{
    TPgColumn column;
    column.Def.Name = name;
    column.Def.DataType = type;
    column.Def.Size = size;
    column.Def.Scale = scale;
    column.Kind = kind;
    return column;
}

// Reads one to `maxDigits` decimal digits.
bool ReadNumber(const char*& p, const char* end, qint64& value, int maxDigits = 10)
{
    // Reading stops at the first non-digit or after maxDigits digits, so "2024-" reads 2024 and
    // "123" with two digits allowed reads 12 and leaves the 3; false means no digit was read.
    const char* start = p;
    value = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - start < maxDigits)
        value = value * 10 + (*p++ - '0');
    return p > start;
}

bool Expect(const char*& p, const char* end, char c)
{
    if (p < end && *p == c) {
        ++p;
        return true;
    }
    return false;
}

// "HH:MM:SS[.ffffff]" as microseconds since midnight; 24:00:00 is held as the last microsecond.
bool ReadTimeOfDay(const char*& p, const char* end, qint64& usecs)
{
    qint64 h, m, s;
    if (!ReadNumber(p, end, h, 2) || !Expect(p, end, ':') || !ReadNumber(p, end, m, 2) ||
        !Expect(p, end, ':') || !ReadNumber(p, end, s, 2))
        return false;
    qint64 micro = 0;
    // Digits after the sixth are skipped, not rounded, and shorter fractions are padded, so ".25"
    // becomes 250000 microseconds.
    if (Expect(p, end, '.')) {
        int digits = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            if (digits < 6) {
                micro = micro * 10 + (*p - '0');
                ++digits;
            }
            ++p;
        }
        for (; digits < 6; ++digits)
            micro *= 10;
    }
    usecs = ((h * 60 + m) * 60 + s) * 1000000 + micro;
    // The value is clamped below one day, so 24:00:00 does not roll over into the next day.
    usecs = std::min(usecs, kMicrosecondsPerDay - 1);
    return true;
}

bool EndsWith(const char* text, int length, const char* suffix)
{
    int n = static_cast<int>(std::strlen(suffix));
    return length >= n && std::memcmp(text + length - n, suffix, static_cast<size_t>(n)) == 0;
}

// Date and date-time texts in ISO style: "2024-01-31", "2024-01-31 13:05:09.25+01", "0044-03-15 BC".
QVariant ReadDateTime(const char* text, int length, bool withTime)
{
    // "infinity" and "-infinity" become the last day of kLastFourDigitYear and the first day of
    // year 1.
    if (EndsWith(text, length, "infinity")) {
        QDate limit = text[0] == '-' ? QDate(1, 1, 1) : QDate(kLastFourDigitYear, 12, 31);
        return QVariant(static_cast<double>(limit.toJulianDay() - kEpochJulianDay));
    }
    const char* p = text;
    const char* end = text + length;
    // BC dates become negative QDate years; QDate has no year zero, so "0044-03-15 BC" is read as
    // year -44.
    bool bc = EndsWith(text, length, " BC");
    qint64 year, month, day;
    if (!ReadNumber(p, end, year, 9) || !Expect(p, end, '-') || !ReadNumber(p, end, month, 2) ||
        !Expect(p, end, '-') || !ReadNumber(p, end, day, 2))
        return {};
    QDate date(static_cast<int>(bc ? -year : year), static_cast<int>(month), static_cast<int>(day));
    if (!date.isValid())
        return {};
    double days = static_cast<double>(date.toJulianDay() - kEpochJulianDay);
    qint64 usecs = 0;
    // A time is read only after a single space; a date with no time keeps zero microseconds.
    if (withTime && Expect(p, end, ' ') && !ReadTimeOfDay(p, end, usecs))
        return {};
    // A time-zone offset after the time is dropped: the value stays in the session's time zone.
    double fraction = static_cast<double>(usecs) / kUsecPerDay;
    // Before the epoch the fraction is subtracted, so the time adds to the magnitude: 12:00 one
    // day before the epoch gives -1.5.
    return QVariant(days >= 0 ? days + fraction : days - fraction);
}

template <typename T> QByteArray FormatNumber(T value)
{
    char buffer[64];
    // For doubles to_chars writes the shortest text that reads back to the same value; 64 bytes
    // hold any integer or double written this way.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, static_cast<int>(result.ptr - buffer));
}

QByteArray FormatDouble(double value)
{
    // Non-finite values use the spellings the server accepts for float input.
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    return FormatNumber(value);
}

QByteArray FormatDate(const QDate& date)
{
    int year = date.year();
    QByteArray text = QByteArray::number(std::abs(year)).rightJustified(4, '0') + '-' +
                      QByteArray::number(date.month()).rightJustified(2, '0') + '-' +
                      QByteArray::number(date.day()).rightJustified(2, '0');
    // A negative year is written as its absolute value followed by " BC", so year -44 gives
    // "0044-03-15 BC".
    return year < 0 ? text + " BC" : text;
}

// Milliseconds, or microseconds where those do not hold the value: the server keeps both.
QByteArray FormatTime(qint64 usecOfDay)
{
    // Whole seconds go through QTime and the rest is appended: 45296789000 microseconds gives
    // "12:34:56.789", and 45296789001 gives "12:34:56.789001".
    const QTime clock = QTime::fromMSecsSinceStartOfDay(static_cast<int>(usecOfDay / 1000000 * 1000));
    const qint64 usec = usecOfDay % 1000000;
    const QByteArray fraction = usec % 1000 == 0 ? QByteArray::number(usec / 1000).rightJustified(3, '0')
                                                 : QByteArray::number(usec).rightJustified(6, '0');
    return clock.toString(QStringLiteral("HH:mm:ss")).toLatin1() + '.' + fraction;
}

QByteArray FormatTemporal(double value, TFieldType type)
{
    switch (type) {
    case ftDate:
        return FormatDate(DateTimeToQDate(value));
    case ftTime:
        // Times are clamped below a full day, as ReadTimeOfDay does when reading.
        return FormatTime(std::min(UsecOfDay(value), kMicrosecondsPerDay - 1));
    default: {
        QDate date;
        qint64 usecOfDay = 0;
        SplitDateTimeUsec(value, date, usecOfDay);
        QByteArray text = FormatDate(date);
        QByteArray time = FormatTime(usecOfDay);
        // For a BC timestamp the era marker moves after the time, as in "0044-03-15 12:00:00.000
        // BC".
        return text.endsWith(" BC") ? text.left(text.size() - 3) + ' ' + time + " BC" : text + ' ' + time;
    }
    }
}

} // namespace

TPgColumn DescribePgColumn(const QString& name, unsigned typeOid, int typmod)
{
    // A typmod below the header size, such as -1 for no declared length, gives a length of 0.
    int length = typmod >= kVarHeader ? typmod - kVarHeader : 0;
    switch (typeOid) {
    case kVarchar:
        // Without a declared length the column is as long as text.
        return length > 0 ? Column(name, ftWideString, pkText, length) : Column(name, ftWideMemo, pkText);
    case kBpchar:
        // Without a declared length a bpchar is one character wide.
        return Column(name, ftFixedWideChar, pkText, length > 0 ? length : 1);
    case kText:
        return Column(name, ftWideMemo, pkText);
    case kInt2:
        return Column(name, ftSmallint, pkInteger);
    case kInt4:
        return Column(name, ftInteger, pkInteger);
    case kInt8:
        return Column(name, ftLargeint, pkInteger);
    case kFloat4:
    case kFloat8:
        return Column(name, ftFloat, pkFloat);
    case kNumeric:
        // After the header, precision sits in the high 16 bits and scale in the low 16:
        // numeric(10,2) has typmod (10<<16 | 2) + 4 = 655366, which gives size 10 and scale 2.
        return Column(name, ftFMTBcd, pkNumeric, typmod >= kVarHeader ? (length >> 16) & 0xffff : 0,
                      typmod >= kVarHeader ? length & 0xffff : 0);
    case kBool:
        return Column(name, ftBoolean, pkBoolean);
    case kDate:
        return Column(name, ftDate, pkDate);
    // The scale is the digits of a second the column holds: its precision, else all six.
    case kTime:
        return Column(name, ftTime, pkTime, 0, typmod >= 0 ? typmod : 6);
    case kTimestamp:
    case kTimestampTz:
        return Column(name, ftDateTime, pkDateTime, 0, typmod >= 0 ? typmod : 6);
    case kBytea:
        return Column(name, ftBlob, pkBytea);
    case kUuid:
        // Size 38 holds a UUID's 36 characters plus two braces.
        return Column(name, ftGuid, pkUuid, 38);
    default:
        // Any other type is described and read as text.
        return Column(name, ftWideMemo, pkText);
    }
}

QVariant PgTextToValue(TPgValueKind kind, const char* text, int length, bool uuidWithBraces)
{
    const char* end = text + length;
    switch (kind) {
    case pkText:
        return QString::fromUtf8(text, length);
    case pkInteger: {
        qlonglong value = 0;
        // A text that does not parse as an integer leaves the value at 0.
        std::from_chars(text, end, value);
        return QVariant(value);
    }
    case pkFloat: {
        double value = 0;
        if (std::from_chars(text, end, value).ec != std::errc())
            value = std::strtod(text, nullptr); // 'Infinity', 'NaN', values beyond the range
        return QVariant(value);
    }
    case pkNumeric:
        return QString::fromLatin1(text, length);
    case pkBoolean:
        // Booleans arrive as "t" or "f"; anything else, including an empty text, is false.
        return QVariant(length > 0 && text[0] == 't');
    case pkDate:
        return ReadDateTime(text, length, false);
    case pkDateTime:
        return ReadDateTime(text, length, true);
    case pkTime: {
        qint64 usecs = 0;
        if (!ReadTimeOfDay(text, end, usecs))
            return {};
        return QVariant(static_cast<double>(usecs) / kUsecPerDay);
    }
    case pkBytea: {
        // Hex output starts with \x and is decoded directly; any other text is passed to libpq's
        // escape-format decoder, and a failed decode gives an empty array.
        if (length >= 2 && text[0] == '\\' && text[1] == 'x')
            return QByteArray::fromHex(QByteArray::fromRawData(text + 2, length - 2));
        size_t size = 0;
        std::unique_ptr<unsigned char, decltype(&PQfreemem)> raw(
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size), PQfreemem);
        return raw ? QByteArray(reinterpret_cast<const char*>(raw.get()), static_cast<int>(size))
                   : QByteArray();
    }
    case pkUuid: {
        QString value = QString::fromLatin1(text, length);
        // Braces are added only when the connection option asks for them.
        return uuidWithBraces ? QVariant(u'{' + value + u'}') : QVariant(value);
    }
    }
    return {};
}

TPgParam PgParamFromValue(const QVariant& value, TFieldType type)
{
    TPgParam param;
    // An invalid or null variant is sent as a null parameter.
    if (!value.isValid() || value.isNull())
        return param;
    param.IsNull = false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        param.Data = value.toBool() ? QByteArrayLiteral("t") : QByteArrayLiteral("f");
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        param.Data = FormatNumber(value.toLongLong());
        break;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        param.Data = FormatNumber(value.toULongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        param.Data =
            IsDateTimeType(type) ? FormatTemporal(value.toDouble(), type) : FormatDouble(value.toDouble());
        break;
    case QMetaType::QByteArray:
        param.Data = value.toByteArray();
        // Byte arrays are sent in binary form, so they need no escaping.
        param.Binary = true;
        break;
    default:
        // Every other type, strings included, is sent as UTF-8 text.
        param.Data = value.toString().toUtf8();
        break;
    }
    return param;
}
