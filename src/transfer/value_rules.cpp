#include "transfer/value_rules.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDaysAhead = 3650;

// Days since the epoch by QDate and constexpr values alone: the limits are fixed during static
// initialisation, when other files' constants may not be set up yet.
TDateTime Days(const QDate& date)
{
    return static_cast<TDateTime>(kDateTimeEpoch.daysTo(date));
}

struct TRuleLimits {
    TDateTime StartDate = Days(QDate::currentDate());
    TDateTime FirstDay = Days(QDate(1900, 1, 1));
    TDateLimits Statement{FirstDay, StartDate + kDaysAhead};
    TDateLimits Filter{FirstDay, Days(QDate(2079, 6, 6))};
    TDateLimits RecordCopy{Days(QDate(1920, 1, 1)), StartDate + kDaysAhead};
};

const TRuleLimits& Limits()
{
    static const TRuleLimits limits;
    return limits;
}

// Fixes the limits when the program starts, so a run that goes past midnight keeps the start date.
[[maybe_unused]] const bool kLimitsFixed = (Limits(), true);

} // namespace

TDateTime ProgramStartDate()
{
    return Limits().StartDate;
}

const TDateLimits& StatementDateLimits()
{
    return Limits().Statement;
}

const TDateLimits& DateFilterLimits()
{
    return Limits().Filter;
}

const TDateLimits& RecordCopyDateLimits()
{
    return Limits().RecordCopy;
}

TDateTime CutToSecondDigits(TDateTime value, int digits)
{
    QDate date;
    qint64 usecOfDay = 0;
    SplitDateTimeUsec(value, date, usecOfDay);
    qint64 unit = 1;
    for (int i = std::clamp(digits, 0, 6); i < 6; ++i)
        unit *= 10;
    const qint64 cut = usecOfDay - usecOfDay % unit;
    if (cut == usecOfDay)
        return value;
    // A time of day alone has no date to keep.
    if (std::fabs(value) < 1)
        return static_cast<double>(cut) / static_cast<double>(kMicrosecondsPerDay);
    return EncodeDateTimeUsec(date, cut);
}

bool LeftToTargetByDateFilter(bool combinedDateTime, TDateTime value)
{
    return combinedDateTime && !DateFilterLimits().Contains(value);
}

QDate LastUnchangedDate()
{
    return DateTimeToQDate(std::min(StatementDateLimits().Upper, DateFilterLimits().Upper));
}

QDate FirstUnchangedDate()
{
    return DateTimeToQDate(std::max(StatementDateLimits().Lower, DateFilterLimits().Lower));
}
