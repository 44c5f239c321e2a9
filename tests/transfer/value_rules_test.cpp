/*
 * Checks three sets of date limits. Both ends count as inside, and Held clamps a value outside
 * them to the nearer end. It then checks the date filter's verdict and the first and last dates
 * that pass unchanged.
 */
#include "transfer/value_rules.h"

#include <gtest/gtest.h>

namespace {

// Both ends of each limit belong to it; the date filter only concerns combined date-times.
TEST(ValueRules, EachLimitHoldsItsEndsAndTheFilterOnlyDateTimes)
{
    const TDateTime start = ProgramStartDate();
    EXPECT_EQ(start, Today());
    const struct {
        const char* Name;
        const TDateLimits& Limits;
        TDateTime Lower;
        TDateTime Upper;
    } cases[] = {
        {"statements", StatementDateLimits(), EncodeDate(1900, 1, 1), start + 3650},
        {"date filter", DateFilterLimits(), EncodeDate(1900, 1, 1), EncodeDate(2079, 6, 6)},
        {"record copy", RecordCopyDateLimits(), EncodeDate(1920, 1, 1), start + 3650},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Limits.Lower, c.Lower) << c.Name;
        EXPECT_EQ(c.Limits.Upper, c.Upper) << c.Name;
        EXPECT_TRUE(c.Limits.Contains(c.Lower) && c.Limits.Contains(c.Upper)) << c.Name;
        // Half a day past the upper end is already outside.
        EXPECT_FALSE(c.Limits.Contains(c.Upper + 0.5)) << c.Name;
        EXPECT_EQ(c.Limits.Held(c.Lower - 100), c.Lower) << c.Name;
        EXPECT_EQ(c.Limits.Held(c.Upper + 100.25), c.Upper) << c.Name;
    }
    // With the filter on, a date-time past its upper end goes to the target and its lower end does
    // not. With the filter off, even 2099 does not.
    EXPECT_TRUE(LeftToTargetByDateFilter(true, EncodeDate(2079, 6, 6) + 0.5));
    EXPECT_FALSE(LeftToTargetByDateFilter(true, EncodeDate(1900, 1, 1)));
    EXPECT_FALSE(LeftToTargetByDateFilter(false, EncodeDate(2099, 1, 1)));
    // What passes unchanged lies within both the statements' limits and the filter's.
    EXPECT_EQ(FirstUnchangedDate(), QDate(1900, 1, 1));
    // The last unchanged date is the earlier of start plus 3650 days and the filter's upper end.
    EXPECT_EQ(LastUnchangedDate(), DateTimeToQDate(std::min(start + 3650, EncodeDate(2079, 6, 6))));
}

} // namespace
