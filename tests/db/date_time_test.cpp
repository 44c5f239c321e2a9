/*
 * Checks TDateTime serial numbers: whole days counted from 30 December 1899, with the time of day
 * as the fraction. Also checks conversion to and from QDateTime, and that TextToDateTime's direct
 * ISO reading agrees with its general patterns.
 */
#include "db/date_time.h"
#include "db/value_text.h"

#include <gtest/gtest.h>

TEST(DateTime, SerialNumbersFollowTheDayCountSince1899)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    // 2024-01-01 lies 45292 days after 1899-12-30, and noon adds half a day: 45292.5.
    EXPECT_EQ(EncodeDate(2024, 1, 1), 45292.0);
    EXPECT_EQ(EncodeDate(2024, 1, 1) + EncodeTime(12, 0, 0), 45292.5);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
}

TEST(DateTime, NegativeValuesKeepTheirTimeAsPositiveFraction)
{
    // In -1.25 the whole part -1 gives 1899-12-29, and the 0.25 counts forward from that midnight
    // to 06:00.
    QDateTime dt = DateTimeToQDateTime(-1.25);
    EXPECT_EQ(dt.date(), QDate(1899, 12, 29));
    EXPECT_EQ(dt.time(), QTime(6, 0));
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(dt), -1.25);
}

TEST(DateTime, RoundTripThroughQDateTimeKeepsMilliseconds)
{
    QDateTime dt(QDate(2079, 6, 6), QTime(23, 59, 59, 999), Qt::UTC);
    EXPECT_EQ(DateTimeToQDateTime(QDateTimeToDateTime(dt)), dt);
    EXPECT_TRUE(HasTimePart(45292.5));
    EXPECT_FALSE(HasTimePart(45292.0));
}

// The usual ISO form is read without the general patterns; a blank in front takes the patterns, which
// must agree on every such text, also on those that name no valid date or time.
TEST(DateTime, IsoTextsReadAsThePatternsReadThem)
{
    // Besides valid values, the list holds impossible days, months, hours, minutes and seconds. It
    // also holds a 'T' separator, a dangling dot, four fraction digits, one-digit fields and year
    // 0000.
    const QStringList texts = {
        "2021-01-01",
        "1900-01-01 00:00:00",
        "2079-06-06 23:59:59.999",
        "2000-02-29 08:00:00.5",
        "2000-02-29 08:00:00.05",
        "0001-01-01 00:00:00.001",
        "9999-12-31 23:59:59.123",
        "1899-12-30",
        "1899-12-29 12:00:00",
        "2021-02-29",
        "2021-13-01",
        "2021-00-10",
        "2021-04-31 10:00:00",
        "2021-01-01 24:00:00",
        "2021-01-01 23:60:00",
        "2021-01-01 23:59:60",
        "2021-01-01T10:00:00",
        "2021-01-01 10:00:00.",
        "2021-01-01 10:00:00.1234",
        "2021-1-01",
        "0000-01-01",
        "2021-01-01 1:00:00",
    };
    for (const QString& text : texts) {
        const std::optional<TDateTime> plain = TextToDateTime(text);
        const std::optional<TDateTime> patterns = TextToDateTime(u' ' + text);
        // Both ways of reading must agree on whether the text is a date at all, and where it is,
        // on the exact value.
        EXPECT_EQ(plain.has_value(), patterns.has_value()) << text.toStdString();
        if (plain && patterns) {
            EXPECT_EQ(*plain, *patterns) << text.toStdString();
        }
    }
    // The fraction .25 of a second is 250 milliseconds.
    EXPECT_EQ(*TextToDateTime(QStringLiteral("2000-01-02 12:00:00.25")),
              EncodeDate(2000, 1, 2) + EncodeTime(12, 0, 0, 250));
}
