// Which COPY text lines pass to the target as they stand: a line passes only where no rule of the
// transfer would change one of its values.

#include "transfer/copy_text_rows.h"

#include <gtest/gtest.h>

namespace {

TEST(CopyTextRows, ALinePassesOnlyWhereNoRuleChangesAValue)
{
    // One column per case, the target column without a default unless said, and holding whole seconds
    // unless Digits says more.
    const struct {
        TFieldType Type;
        const char* Field;
        bool Passes;
        int Digits = 0;
    } cases[] = {
        {ftInteger, "-2147483648", true},
        {ftLargeint, "0", true},
        {ftBoolean, "f", true},
        {ftFloat, "-0", true},
        {ftFloat, "1e-300", true},
        {ftFloat, "NaN", false},
        {ftFloat, "-Infinity", false},
        {ftFMTBcd, "-0.000100", true},
        {ftFMTBcd, "NaN", false},
        {ftWideString, "a", true},
        {ftWideString, "  x  ", true},
        {ftWideString, "\\\\", true},        // a backslash
        {ftWideString, "\xC2\xA0", true},    // a no-break space is not blank
        {ftWideString, "", false},           // empty text becomes NULL
        {ftWideString, " \\t\\n\\r", false}, // blank
        {ftFixedWideChar, "     ", false},
        {ftWideMemo, "{\\\\rtf1 x}", false}, // rich text becomes plain text
        {ftWideMemo, "\\001", false},        // an escape the server does not write: not sure
        {ftBlob, "\\\\x00", true},
        {ftBlob, "\\\\x", false}, // no bytes
        {ftDate, "1900-01-01", true},
        {ftDate, "1899-12-31", false},
        {ftDate, "2030-12-31", true},
        {ftDate, "2031-01-01", true},  // the upper limit itself
        {ftDate, "2031-01-02", false}, // after it
        {ftDate, "0044-03-15 BC", false},
        {ftDate, "infinity", false},
        {ftDateTime, "1900-01-01 00:00:00", true},
        {ftDateTime, "1899-12-31 23:59:59", false},
        {ftDateTime, "2030-12-31 23:59:59", true},
        {ftDateTime, "2031-01-01 00:00:00", true}, // the limit itself
        {ftDateTime, "2031-01-01 00:00:01", false},
        {ftDateTime, "2021-06-15 13:45:30.125", false}, // the target holds whole seconds
        {ftDateTime, "2021-06-15 13:45:30.125", true, 3},
        {ftDateTime, "2021-06-15 13:45:30.1255", false, 3}, // the server would round the last digit
        {ftDateTime, "2021-06-15 13:45:30.999999", true, 6},
        {ftDateTime, "2031-01-01 00:00:00.5", false, 6}, // after the limit
        {ftDateTime, "2021-06-15 13:45:30.", false, 6},
        {ftDateTime, "2021-06-15 13:45:30.12a", false, 6},
        {ftDateTime, "2021-06-15 13:45:30+02", false},
        {ftInteger, "\\N", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Field);
        TCopyTextRows rows({c.Type}, {false}, QDate(2031, 1, 1), {c.Digits});
        ASSERT_TRUE(rows.Usable());
        std::vector<QByteArrayView> fields;
        const QByteArray line = QByteArray(c.Field) + '\n';
        ASSERT_TRUE(rows.Split(line, fields));
        EXPECT_EQ(rows.Unchanged(fields), c.Passes);
    }
}

TEST(CopyTextRows, NullPassesOnlyWhereTheTargetHasNoDefault)
{
    TCopyTextRows rows({ftInteger, ftWideString}, {false, true}, QDate(2031, 1, 1));
    std::vector<QByteArrayView> fields;
    ASSERT_TRUE(rows.Split("\\N\tx\n", fields));
    EXPECT_TRUE(rows.Unchanged(fields));
    ASSERT_TRUE(rows.Split("1\t\\N\n", fields));
    EXPECT_FALSE(rows.Unchanged(fields));
    EXPECT_FALSE(rows.Split("1\tx\textra\n", fields));
}

TEST(CopyTextRows, TypesWithoutChecksAreNotUsable)
{
    for (TFieldType type : {ftGuid, ftTime, ftUnknown, ftTimeStamp})
        EXPECT_FALSE(TCopyTextRows({ftInteger, type}, {false, false}, QDate(2031, 1, 1)).Usable());
}

} // namespace
