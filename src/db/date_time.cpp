/*
 * Converts between TDateTime day counts and Qt's date and time types, and between a value and its
 * date plus microseconds of day. Whole days come from kEpoch through QDate, and the fraction is
 * the time of day; for a negative day count the fraction is subtracted, so the time still reads
 * forward from that day's midnight. Splitting rounds to the nearest unit and carries a full day
 * into the date.
 */
#include "db/date_time.h"

#include <cmath>

namespace {

constexpr QDate kEpoch = kDateTimeEpoch;
constexpr double kMsecPerDay = 86400000.0;

} // namespace

TDateTime EncodeDate(int year, int month, int day)
{
    return QDateToDateTime(QDate(year, month, day));
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    // 06:00 gives 21600000 ms / 86400000 = 0.25.
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsecPerDay;
}

// Negative values keep their time as a positive fraction: -1.25 is 1899-12-29 06:00.
QDate DateTimeToQDate(TDateTime value)
{
    // trunc, not floor: -1.25 gives day -1, while floor would give -2.
    return kEpoch.addDays(static_cast<qint64>(std::trunc(value)));
}

QTime DateTimeToQTime(TDateTime value)
{
    double fraction = std::fabs(value - std::trunc(value));
    qint64 msecs = std::llround(fraction * kMsecPerDay);
    // Rounding can reach a full day, which QTime rejects; the time is held at 23:59:59.999 because
    // this function cannot move the date.
    if (msecs >= static_cast<qint64>(kMsecPerDay))
        msecs = static_cast<qint64>(kMsecPerDay) - 1;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs));
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    // A time that rounds up to the next day's midnight moves the date on.
    double fraction = std::fabs(value - std::trunc(value));
    qint64 msecs = std::llround(fraction * kMsecPerDay);
    QDate date = DateTimeToQDate(value);
    if (msecs >= static_cast<qint64>(kMsecPerDay)) {
        // A negative value carries away from the epoch: -1.9999999999 rounds to -2.0, which is day
        // -2 at midnight.
        date = date.addDays(value < 0 ? -1 : 1);
        msecs = 0;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)), Qt::UTC);
}

TDateTime QDateToDateTime(const QDate& date)
{
    return static_cast<double>(kEpoch.daysTo(date));
}

TDateTime QTimeToDateTime(const QTime& time)
{
    return time.msecsSinceStartOfDay() / kMsecPerDay;
}

TDateTime QDateTimeToDateTime(const QDateTime& dateTime)
{
    double days = QDateToDateTime(dateTime.date());
    double fraction = QTimeToDateTime(dateTime.time());
    // Day -1 at 06:00 becomes -1 - 0.25 = -1.25, the layout DateTimeToQDate reads back.
    return days >= 0 ? days + fraction : days - fraction;
}

TDateTime EncodeDateTimeUsec(const QDate& date, qint64 usecOfDay)
{
    const double days = QDateToDateTime(date);
    const double fraction = static_cast<double>(usecOfDay) / static_cast<double>(kMicrosecondsPerDay);
    return days >= 0 ? days + fraction : days - fraction;
}

void SplitDateTimeUsec(TDateTime value, QDate& date, qint64& usecOfDay)
{
    date = DateTimeToQDate(value);
    usecOfDay = std::llround(std::fabs(value - std::trunc(value)) * static_cast<double>(kMicrosecondsPerDay));
    if (usecOfDay >= kMicrosecondsPerDay) {
        date = date.addDays(value < 0 ? -1 : 1);
        usecOfDay = 0;
    }
}

qint64 UsecOfDay(TDateTime value)
{
    QDate date;
    qint64 usec = 0;
    SplitDateTimeUsec(value, date, usec);
    return usec;
}

TDateTime DateOf(TDateTime value)
{
    return std::trunc(value);
}

bool HasTimePart(TDateTime value)
{
    return value - std::trunc(value) != 0.0;
}

TDateTime Today()
{
    return QDateToDateTime(QDate::currentDate());
}
