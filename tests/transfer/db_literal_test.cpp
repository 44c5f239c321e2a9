/*
 * Checks how dates and date-times become SQL literals for each target system, and how provider
 * names map to format words and system types. The DateTimeLiteral fixture installs non-default
 * format settings for each test and restores the saved ones afterwards, so the expected literals
 * must not follow the process's settings. The DBFormat test needs no fixture.
 */
#include "db/database_system.h"
#include "db/format_settings.h"
#include "transfer/db_utils.h"
#include "transfer/get_db_format.h"

#include <gtest/gtest.h>

namespace {

// One row per system: the literal expected for midnight, and the one expected for the same day at
// 13:05:09.
struct TLiteralCase {
    TDBProviderType Type;
    const char* DateOnly;
    const char* WithTime;
};

// 2024-01-01 and 2024-01-01 13:05:09.
const TLiteralCase kLiteralCases[] = {
    {dbpAccess, "45292", "45292.5452430556"},
    {dbpSQLite, "'2024-01-01'", "'2024-01-01 13:05:09'"},
    {dbpMSSQL, "'20240101'", "'20240101 13:05:09'"},
    {dbpFirebird, "'2024-01-01'", "'2024-01-01 13:05:09'"}, // the time is kept: dropping it loses data
    {dbpOracle, "'2024-01-01'", "'2024-01-01 13:05:09'"},
    {dbpMySQL, "'2024-01-01'", "'2024-01-01 13:05:09'"},
    {dbpNexusDB, "'2024-01-01 00:00:00'", "'2024-01-01 13:05:09'"},
    {dbpPostgreSQL, "'2024-01-01'", "'2024-01-01 13:05:09'"},
};

class DateTimeLiteral : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the change, so TearDown can put back what other tests in the process
        // expect.
        FSaved = FormatSettings();
        SetFormatSettings({u',', u':'});
    }
    void TearDown() override { SetFormatSettings(FSaved); }
    TFormatSettings FSaved;
};

} // namespace

TEST_F(DateTimeLiteral, FollowsEachSystemsPattern)
{
    TDateTime date = EncodeDate(2024, 1, 1);
    TDateTime dateTime = date + EncodeTime(13, 5, 9);
    for (const TLiteralCase& c : kLiteralCases) {
        // Streaming c.Type names the failing system in the message, since one loop covers every
        // row.
        EXPECT_EQ(DateTimeToSQLLiteral(c.Type, date), QLatin1String(c.DateOnly)) << c.Type;
        EXPECT_EQ(DateTimeToSQLLiteral(c.Type, dateTime), QLatin1String(c.WithTime)) << c.Type;
    }
}

// Access takes day serials. 12:00 adds .5, written with a point even though the fixture's settings
// start with a comma. 1899-12-30 is day 0, so 1850-05-05 comes out negative.
TEST_F(DateTimeLiteral, AccessWritesSerialNumbersWithAPoint)
{
    EXPECT_EQ(DateTimeToSQLLiteral(dbpAccess, EncodeDate(2024, 1, 1) + EncodeTime(12, 0, 0)), "45292.5");
    EXPECT_EQ(DateTimeToSQLLiteral(dbpAccess, EncodeDate(1899, 12, 30)), "0");
    EXPECT_EQ(DateTimeToSQLLiteral(dbpAccess, EncodeDate(1850, 5, 5)), "-18136");
}

// Provider names match without regard to case ("sql server", "ORACLE"). InterBase maps to
// FIREBIRD, but a provider called Firebird gives no format and dbpUndefined, just as an empty name
// does.
TEST(DBFormat, ProviderNamesGiveFormatAndType)
{
    struct {
        const char* Provider;
        const char* Format;
        TDBProviderType Type;
    } const cases[] = {
        {"Access", "MSACCESS", dbpAccess},  {"SQLite", "SQLITE", dbpSQLite},
        {"sql server", "MSSQL", dbpMSSQL},  {"InterBase", "FIREBIRD", dbpFirebird},
        {"ORACLE", "ORACLE", dbpOracle},    {"MySQL", "MYSQL", dbpMySQL},
        {"NexusDB", "NEXUSDB", dbpNexusDB}, {"PostgreSQL", "POSTGRESQL", dbpPostgreSQL},
        {"Firebird", "", dbpUndefined},     {"", "", dbpUndefined},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DBFormatOfProvider(QLatin1String(c.Provider)), QLatin1String(c.Format)) << c.Provider;
        // Feeds the format back through SystemOfFormat, so each format word must lead back to its
        // own system type.
        EXPECT_EQ(SystemOfFormat(DBFormatOfProvider(QLatin1String(c.Provider))).Type, c.Type) << c.Provider;
    }
    // Format words compare exactly.
    EXPECT_EQ(SystemOfFormat(QStringLiteral("mssql")).Type, dbpUndefined);
}
