/*
 * Moves values between SQLite storage classes and field forms: stored values are read through a
 * scratch TField of the column's type, and a field's value is reduced to the few types the binder
 * handles, with dates read from numbers and written as ISO text.
 */
#include "db/sqlite/sqlite_values.h"

#include "db/date_time.h"
#include "db/db_error.h"
#include "db/value_text.h"

#include <QUuid>
#include <cmath>

namespace {

// SQLite's Julian day numbers begin at noon.
constexpr double kJulianOf18991230 = kDateTimeEpoch.toJulianDay() - 0.5;
// The last second of the last four-digit year.
const double kLastJulianDay = QDate(kLastFourDigitYear, 12, 31).toJulianDay() + 0.5 - 1e-6;
constexpr double kUnixEpochSerial = 25569.0; // 1970-01-01

bool IsNumber(const QVariant& v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double;
}

} // namespace

TDateTime SQLiteNumberToDateTime(double value)
{
    // Julian numbers take the first branch: 2451545.0 minus 2415018.5 gives 36526.5, noon on
    // 2000-01-01. Negative values and values past the last Julian day, such as 1.7e9, are read as
    // Unix seconds.
    if (value >= 0 && value <= kLastJulianDay)
        return value - kJulianOf18991230;
    return value / 86400.0 + kUnixEpochSerial;
}

QVariant SQLiteValueToCanonical(const QVariant& stored, TField& scratch)
{
    if (!stored.isValid())
        return {};
    TFieldType type = scratch.DataType();
    if (IsTextType(type) && stored.typeId() != QMetaType::QByteArray)
        return stored.toString(); // numbers as the database writes them
    if (IsIntegerType(type)) {
        // Read as held, in 64 bits: never cut to the declared width.
        if (stored.typeId() == QMetaType::LongLong)
            return stored;
        if (stored.typeId() == QMetaType::Double) {
            double d = stored.toDouble();
            // Only whole doubles inside the 64-bit range become integers: 3.0 gives 3, while 3.5
            // or 1e19 stay doubles.
            if (std::trunc(d) == d && std::fabs(d) < 9.2e18)
                return static_cast<qlonglong>(d);
            return stored;
        }
    }
    if (IsExactNumericType(type) && IsNumber(stored)) {
        QString text = stored.typeId() == QMetaType::LongLong ? stored.toString()
                                                              : DoubleToDecimalText(stored.toDouble());
        return PadDecimalScale(text, scratch.Def().Scale);
    }
    if (IsDateTimeType(type) && IsNumber(stored)) {
        scratch.SetAsFloat(SQLiteNumberToDateTime(stored.toDouble()));
        return scratch.AsVariant();
    }
    // A 16-byte blob is read in RFC 4122 byte order and shown uppercase in braces; other lengths
    // take the generic path.
    if (type == ftGuid && stored.typeId() == QMetaType::QByteArray && stored.toByteArray().size() == 16)
        return QUuid::fromRfc4122(stored.toByteArray()).toString(QUuid::WithBraces).toUpper();
    // A column without a type, or a blob column holding a number or text, keeps the value's own class.
    if (type == ftUnknown || (IsBinaryType(type) && stored.typeId() != QMetaType::QByteArray))
        return stored;
    // Any other pairing goes through the field; if the field rejects it, the stored value is
    // returned instead of failing the read.
    try {
        scratch.SetAsVariant(stored);
        return scratch.AsVariant();
    } catch (const EDatabaseError&) {
        return stored;
    }
}

QVariant SQLiteBindValue(const TField& field)
{
    const QVariant& value = field.AsVariant();
    if (!value.isValid() || IsTextBytes(value))
        return value;
    // A timestamp is written in the datetime text form; date and time fields keep their own form.
    if (IsDateTimeType(field.DataType()) && value.typeId() == QMetaType::Double)
        return DateTimeToText(value.toDouble(),
                              field.DataType() == ftTimeStamp ? ftDateTime : field.DataType());
    switch (value.typeId()) {
    case QMetaType::Bool:
        return static_cast<qlonglong>(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QByteArray:
        return value;
    default:
        return value.toString();
    }
}
