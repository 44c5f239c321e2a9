#pragma once
// Date/time values as days since 1899-12-30 (fraction = time of day), the representation the
// transfer rules are written in: limits, serial numbers and fractions keep their meaning.

#include <QDate>
#include <QDateTime>
#include <QTime>

using TDateTime = double;

/// Day 0 of a TDateTime: 1899-12-30. constexpr, so globals that compute dates while the program starts
/// never see it unset.
constexpr QDate kDateTimeEpoch = QDate::fromJulianDay(2415019);

/// The last year a date's text writes in four digits ("yyyy-MM-dd"): the fast paths that write or
/// read such texts by hand take no date beyond it.
constexpr int kLastFourDigitYear = 9999;

/// Microseconds of a day.
constexpr qint64 kMicrosecondsPerDay = 86400LL * 1000000;

/// Days since 1899-12-30 for a calendar date (no time part).
TDateTime EncodeDate(int year, int month, int day);
/// Fraction of a day for a time of day.
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);

QDate DateTimeToQDate(TDateTime value);
QTime DateTimeToQTime(TDateTime value);
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateToDateTime(const QDate& date);
TDateTime QTimeToDateTime(const QTime& time);
TDateTime QDateTimeToDateTime(const QDateTime& dateTime);

/// A date and a time of day in microseconds as one value.
TDateTime EncodeDateTimeUsec(const QDate& date, qint64 usecOfDay);
/// The date and the time of day in whole microseconds, rounded to the nearest: for the dates up to
/// 2079 a value holds its microsecond to within a third of one. A time that rounds up to midnight
/// moves the date on.
void SplitDateTimeUsec(TDateTime value, QDate& date, qint64& usecOfDay);
/// The time of day of a value in whole microseconds, as SplitDateTimeUsec gives it.
qint64 UsecOfDay(TDateTime value);

/// The whole days of a value (the date without time).
TDateTime DateOf(TDateTime value);
/// True when the value has a time part (its fraction is not 0).
bool HasTimePart(TDateTime value);
/// Today's date without time, from the local clock.
TDateTime Today();
