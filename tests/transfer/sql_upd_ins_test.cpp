/*
 * Tests TSQLUpdIns, which turns field values into SQL literals for a target system and builds
 * insert statements from them, along with the decimal-separator helper and GetDBFormat. The
 * fixture holds one unopened connection and one builder. Builder() re-targets them by changing the
 * provider name, so a single builder serves every system inside a loop. Format settings are
 * swapped for each test and restored afterwards. Most tests check FieldValueToSQL and
 * AppendValueListText side by side, because both must give the same text.
 */
#include "db/connection.h"
#include "db/db_error.h"
#include "db/field.h"
#include "db/format_settings.h"
#include "transfer/get_db_format.h"
#include "transfer/sql_upd_ins.h"
#include "transfer/transaction_handler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Indexed by TDBProviderType in Builder(), so the order must follow the enum's values.
const char* const kProviderNames[] = {"Access", "SQLite", "SQL Server", "InterBase",
                                      "Oracle", "MySQL",  "NexusDB",    "PostgreSQL"};

// Builds a stand-alone field of the given type and size, then loads the value into it; size 0 is
// the default.
TField MakeField(const QString& name, TFieldType type, const QVariant& value, int size = 0)
{
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    TField field(def);
    field.LoadValue(value);
    return field;
}

class SQLUpdInsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSaved = FormatSettings();
        SetFormatSettings({u',', u':'});
    }
    void TearDown() override { SetFormatSettings(FSaved); }

    /// A builder whose target is the system of the provider name (the connection is never opened).
    TSQLUpdIns& Builder(TDBProviderType type)
    {
        // The name is set before SetConnection, so each call makes the same builder take up the
        // new system.
        FConnection.ProviderName = QLatin1String(kProviderNames[type]);
        FBuilder.SetConnection(FConnection);
        return FBuilder;
    }

    TFormatSettings FSaved;
    TConnection FConnection;
    TSQLUpdIns FBuilder;
};

struct TValueCase {
    const char* Name;
    TFieldType Type;
    QVariant Value;
    TDBProviderType Target;
    QString Literal; // "" = no literal (NULL)
};

// Three bytes that start with a zero byte, so binary literals must carry on past a NUL.
QByteArray ZeroBytes()
{
    return QByteArray("\x00\xAB\x10", 3);
}

} // namespace

// SQL Server gets N'…' only for non-ASCII text. Negative zero is quoted so its sign survives, and
// a malformed exact numeric stays quoted. Booleans are quoted '1' or '0'. Access times are day
// fractions (12:00 is 0.5), and an Oracle time is set on 1899-12-30.
TEST_F(SQLUpdInsTest, WritesEachTypeAsALiteralOfTheTarget)
{
    // A NULL text becomes '' while NULL integers, floats, booleans and times give no literal. A
    // NULL or too-early date becomes the 1900-01-01 lower limit, with the time dropped.
    const QVariant null;
    // SQLite gets non-integral doubles as an exact fraction over a power of two. 0.1+0.2 is
    // 1351079888211149/2^52, and 5e-324 is 1 divided by 2^62 seventeen times and then by 2^20,
    // since 17·62+20 = 1074. Integral values such as -1e15 stay plain.
    const TValueCase cases[] = {
        {"apostrophe doubled", ftString, QString("O'Brien"), dbpPostgreSQL, "'O''Brien'"},
        {"apostrophe doubled (Access)", ftWideMemo, QString("O'Brien"), dbpAccess, "'O''Brien'"},
        {"backslash kept", ftString, QString("C:\\tmp"), dbpPostgreSQL, "'C:\\tmp'"},
        {"backslash as bytes for MySQL", ftString, QString("C:\\tmp'"), dbpMySQL,
         "_utf8mb4 X'433A5C746D7027'"},
        {"national text for SQL Server", ftWideString, QString("Grüße"), dbpMSSQL, "N'Grüße'"},
        {"plain ASCII for SQL Server", ftWideString, QString("Meier"), dbpMSSQL, "'Meier'"},
        {"umlauts as they are", ftMemo, QString("Grüße"), dbpOracle, "'Grüße'"},
        {"empty text", ftString, QString(""), dbpPostgreSQL, "''"},
        {"NULL text", ftString, null, dbpPostgreSQL, "''"},
        {"zero is a value", ftInteger, qlonglong(0), dbpPostgreSQL, "0"},
        {"NULL integer", ftInteger, null, dbpPostgreSQL, ""},
        {"64-bit maximum", ftLargeint, std::numeric_limits<qlonglong>::max(), dbpMSSQL,
         "9223372036854775807"},
        {"64-bit minimum", ftLargeint, std::numeric_limits<qlonglong>::min(), dbpSQLite,
         "-9223372036854775808"},
        {"double needing 17 digits", ftFloat, 0.1 + 0.2, dbpAccess, "0.30000000000000004"},
        {"German float", ftFloat, 3.25, dbpPostgreSQL, "3.25"},
        {"negative zero keeps its sign", ftFloat, -0.0, dbpPostgreSQL, "'-0'"},
        {"large double", ftFloat, 1.7976931348623157e308, dbpOracle, "1.7976931348623157e+308"},
        {"SQLite: exact binary fraction", ftFloat, 0.1 + 0.2, dbpSQLite,
         "(CAST(1351079888211149 AS REAL)/4503599627370496)"},
        {"SQLite: small integral double", ftFloat, -1e15, dbpSQLite, "-1e+15"},
        {"SQLite: subnormal", ftFloat, 5e-324, dbpSQLite,
         "(CAST(1 AS REAL)/4611686018427387904/4611686018427387904/4611686018427387904/4611686018427387904"
         "/4611686018427387904/4611686018427387904/4611686018427387904/4611686018427387904"
         "/4611686018427387904/4611686018427387904/4611686018427387904/4611686018427387904"
         "/4611686018427387904/4611686018427387904/4611686018427387904/4611686018427387904"
         "/4611686018427387904/1048576)"},
        {"NaN has no literal", ftFloat, std::nan(""), dbpPostgreSQL, ""},
        {"NULL float", ftFloat, null, dbpPostgreSQL, ""},
        {"exact numeric", ftFMTBcd, QString("-123456789012345678901234567890.12"), dbpPostgreSQL,
         "-123456789012345678901234567890.12"},
        {"currency", ftCurrency, QString("12.3400"), dbpMSSQL, "12.3400"},
        {"malformed exact numeric stays quoted", ftBCD, QString("1);drop"), dbpMSSQL, "'1);drop'"},
        {"boolean true", ftBoolean, true, dbpPostgreSQL, "'1'"},
        {"boolean false", ftBoolean, false, dbpAccess, "'0'"},
        {"NULL boolean", ftBoolean, null, dbpAccess, ""},
        {"GUID", ftGuid, QString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), dbpMSSQL,
         "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'"},
        {"binary, PostgreSQL", ftBlob, ZeroBytes(), dbpPostgreSQL, "'\\x00ab10'"},
        {"binary, SQL Server", ftVarBytes, ZeroBytes(), dbpMSSQL, "0x00AB10"},
        {"binary, Access", ftBytes, ZeroBytes(), dbpAccess, "0x00AB10"},
        {"binary, MySQL", ftBlob, ZeroBytes(), dbpMySQL, "X'00AB10'"},
        {"binary, SQLite", ftGraphic, ZeroBytes(), dbpSQLite, "X'00AB10'"},
        {"binary, Oracle", ftBlob, ZeroBytes(), dbpOracle, "hextoraw('00AB10')"},
        {"binary, Firebird", ftBlob, ZeroBytes(), dbpFirebird, "X'00AB10'"},
        {"binary, NexusDB has no literal", ftBlob, ZeroBytes(), dbpNexusDB, ""},
        {"time of day", ftTime, EncodeTime(13, 5, 9), dbpPostgreSQL, "'13:05:09'"},
        {"time of day, SQL Server", ftTime, EncodeTime(13, 5, 9), dbpMSSQL, "'13:05:09'"},
        {"time of day, Access", ftTime, EncodeTime(12, 0, 0), dbpAccess, "0.5"},
        {"time of day, Oracle", ftTime, EncodeTime(13, 5, 9), dbpOracle, "'1899-12-30 13:05:09'"},
        {"NULL time", ftTime, null, dbpPostgreSQL, ""},
        {"date", ftDate, EncodeDate(2024, 1, 1), dbpMSSQL, "'20240101'"},
        {"date before the lower limit", ftDateTime, EncodeDate(1850, 5, 5) + 0.5, dbpPostgreSQL,
         "'1900-01-01'"},
        {"NULL date is the lower limit", ftDate, null, dbpSQLite, "'1900-01-01'"},
        {"time stamp", ftTimeStamp, EncodeDate(2024, 1, 1) + EncodeTime(13, 5, 9), dbpPostgreSQL,
         "'2024-01-01 13:05:09'"},
        {"column without a type: the value's own class", ftUnknown, QString("x"), dbpPostgreSQL, "'x'"},
        {"NUL in a text, SQLite: the text's bytes", ftWideMemo, QString::fromUtf8("a\0b'", 4), dbpSQLite,
         "CAST(X'61006227' AS TEXT)"},
        {"NUL in a text, MySQL: its bytes", ftWideString, QString::fromUtf8("a\0b'", 4), dbpMySQL,
         "_utf8mb4 X'61006227'"},
        {"NUL in a text without a type, MySQL", ftUnknown, QString::fromUtf8("\0", 1), dbpMySQL,
         "_utf8mb4 X'00'"},
    };
    for (const TValueCase& c : cases) {
        TField field = MakeField("F", c.Type, c.Value);
        EXPECT_EQ(Builder(c.Target).FieldValueToSQL(field), c.Literal) << c.Name;
        // The batched transfer appends the same value list text to the row's texts.
        QString row = QStringLiteral("'x',");
        // AppendValueListText must add to the row text, leaving the 'x', prefix in place, and give
        // what ValueListText makes of the expected literal.
        Builder(c.Target).AppendValueListText(field, row);
        EXPECT_EQ(row, QStringLiteral("'x',") + TSQLUpdIns::ValueListText(c.Literal)) << c.Name;
    }
}

// For SQLite the target column's type picks the form. Date-time and time-stamp columns get date
// and time, with milliseconds only when they are nonzero; a date column gets the date alone. Text
// or unknown columns go by the value, so midnight gives just the date. Other systems ignore the
// column type.
TEST_F(SQLUpdInsTest, SQLiteDateColumnsGetTheirOwnFormOtherSystemsKeepTheirLiterals)
{
    const TDateTime midnight = EncodeDate(2021, 1, 1);
    // The fourth EncodeTime argument supplies the 250 that shows as .250 in the SQLite form;
    // MySQL's literal leaves it out.
    const TDateTime fraction = EncodeDate(2021, 1, 1) + EncodeTime(13, 5, 9, 250);
    const struct {
        const char* Name;
        TFieldType Source;
        TDateTime Value;
        TFieldType Column;
        TDBProviderType Target;
        QString Literal;
    } cases[] = {
        {"midnight into a date-time column", ftDateTime, midnight, ftDateTime, dbpSQLite,
         "'2021-01-01 00:00:00'"},
        {"milliseconds kept", ftDateTime, fraction, ftDateTime, dbpSQLite, "'2021-01-01 13:05:09.250'"},
        {"a date into a time-stamp column", ftDate, midnight, ftTimeStamp, dbpSQLite,
         "'2021-01-01 00:00:00'"},
        {"a date column takes the date", ftDateTime, fraction, ftDate, dbpSQLite, "'2021-01-01'"},
        {"a text column: by the value", ftDateTime, midnight, ftWideMemo, dbpSQLite, "'2021-01-01'"},
        {"target column unknown: by the value", ftDateTime, midnight, ftUnknown, dbpSQLite, "'2021-01-01'"},
        {"PostgreSQL keeps its literal", ftDateTime, midnight, ftDateTime, dbpPostgreSQL, "'2021-01-01'"},
        {"MySQL keeps its literal", ftDateTime, fraction, ftDateTime, dbpMySQL, "'2021-01-01 13:05:09'"},
    };
    for (const auto& c : cases) {
        TField field = MakeField("D", c.Source, c.Value);
        EXPECT_EQ(Builder(c.Target).FieldValueToSQL(field, c.Column), c.Literal) << c.Name;
        QString row;
        Builder(c.Target).AppendValueListText(field, row, c.Column);
        EXPECT_EQ(row, c.Literal) << c.Name;
    }
}

// Unknown columns, and values of another class than their column, take the literal of the
// variant's own type. 4.5 becomes 9/2 for SQLite, and a byte array becomes a hex blob. TTextBytes
// going into SQLite become a blob cast to text.
TEST_F(SQLUpdInsTest, ValuesHeldAsStoredAreWrittenInTheirOwnClass)
{
    const QByteArray mueller("M\xFCller");
    const TValueCase cases[] = {
        {"integer, no column type", ftUnknown, qlonglong(42), dbpSQLite, "42"},
        {"real, no column type", ftUnknown, 4.5, dbpSQLite, "(CAST(9 AS REAL)/2)"},
        {"text, no column type", ftUnknown, QString("42"), dbpSQLite, "'42'"},
        {"blob, no column type", ftUnknown, QByteArray("\xDE\xAD\xBE\xEF", 4), dbpSQLite, "X'DEADBEEF'"},
        {"integer in a blob column", ftBlob, qlonglong(7), dbpPostgreSQL, "7"},
        {"text in a blob column", ftBlob, QString("abc"), dbpSQLite, "'abc'"},
        {"text bytes into SQLite", ftWideMemo, QVariant::fromValue(TTextBytes{mueller}), dbpSQLite,
         "CAST(X'4DFC6C6C6572' AS TEXT)"},
        {"text bytes, no column type", ftUnknown, QVariant::fromValue(TTextBytes{mueller}), dbpSQLite,
         "CAST(X'4DFC6C6C6572' AS TEXT)"},
    };
    for (const TValueCase& c : cases) {
        TField field = MakeField("F", c.Type, c.Value);
        EXPECT_EQ(Builder(c.Target).FieldValueToSQL(field), c.Literal) << c.Name;
        QString row;
        Builder(c.Target).AppendValueListText(field, row);
        EXPECT_EQ(row, c.Literal) << c.Name;
    }
    // Elsewhere the bytes have no text: reading them fails and names them.
    for (TDBProviderType target : {dbpPostgreSQL, dbpMySQL, dbpMSSQL}) {
        // Outside SQLite, TTextBytes cannot be written, and the error lists the bytes in spaced
        // upper-case hex.
        TField field = MakeField("T", ftWideMemo, QVariant::fromValue(TTextBytes{mueller}));
        try {
            Builder(target).FieldValueToSQL(field);
            ADD_FAILURE() << "no error for target " << target;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("4D FC 6C 6C 65 72")))
                << e.Message().toStdString();
        }
    }
}

// PostgreSQL cannot hold U+0000 in text, so typed and untyped fields alike raise an error naming
// it. SQLite and MySQL write such text as bytes instead.
TEST_F(SQLUpdInsTest, TextWithNulIsRefusedWhereTheTargetCannotHoldIt)
{
    for (TFieldType type : {ftWideMemo, ftUnknown}) {
        TField field = MakeField("T", type, QString::fromUtf8("a\0b", 3));
        try {
            Builder(dbpPostgreSQL).FieldValueToSQL(field);
            ADD_FAILURE() << "no error for type " << type;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("NUL (U+0000)"))) << e.Message().toStdString();
        }
    }
}

TEST_F(SQLUpdInsTest, DatesAfterTheUpperLimitBecomeTheLimitDate)
{
    TSQLUpdIns& builder = Builder(dbpPostgreSQL);
    // Limits are 1900-01-01 and 3650 days after today.
    EXPECT_EQ(builder.MinDate(), EncodeDate(1900, 1, 1));
    EXPECT_EQ(builder.MaxDate(), Today() + 3650);
    QString upper = QStringLiteral("'%1'").arg(DateTimeToQDate(Today() + 3650).toString("yyyy-MM-dd"));
    // About twenty years ahead at 18:00: clamped to the upper limit and written as a date only.
    TField future = MakeField("D", ftDateTime, Today() + 20 * 365.25 + 0.75);
    EXPECT_EQ(builder.FieldValueToSQL(future), upper);
}

TEST_F(SQLUpdInsTest, RichTextIsConvertedOnlyWhenEnabled)
{
    TSQLUpdIns& builder = Builder(dbpPostgreSQL);
    const QString rtf =
        QStringLiteral("{\\RTF1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Meier's\\par Gr\\'fc\\'dfe}");
    TField memo = MakeField("M", ftMemo, rtf);
    // Without SetRichEdit the RTF is quoted as it stands, with apostrophes doubled.
    EXPECT_EQ(builder.FieldValueToSQL(memo), QStringLiteral("'") + QString(rtf).replace("'", "''") + u'\'');
    builder.SetRichEdit(true);
    // With it the plain text is extracted: \par becomes CR LF, and the \' hex escapes become their
    // characters.
    EXPECT_EQ(builder.FieldValueToSQL(memo), QStringLiteral("'Meier''s\r\nGrüße'"));
    builder.SetRichEdit(false);
}

TEST_F(SQLUpdInsTest, DecimalSeparatorIsReplacedOnce)
{
    // The comma becomes the given separator. With several commas only the last is replaced
    // (1,000,5 gives 1,000.5), and a comma target leaves the text as it was.
    EXPECT_EQ(ReplaceDecimalSeparator("3,25", u'.'), "3.25");
    EXPECT_EQ(ReplaceDecimalSeparator("1,000,5", u'.'), "1,000.5");
    EXPECT_EQ(ReplaceDecimalSeparator("325", u'.'), "325");
    EXPECT_EQ(ReplaceDecimalSeparator("3,25", u','), "3,25");
}

TEST_F(SQLUpdInsTest, StatementsOfTheExampleRow)
{
    const TField id = MakeField("ID", ftInteger, qlonglong(5));
    const TField name = MakeField("Name", ftString, QString("Meier"));
    const TField nullName = MakeField("Name", ftString, QVariant());
    const TField datum = MakeField("Datum", ftDateTime, EncodeDate(2024, 1, 1) + EncodeTime(13, 5, 9));
    struct {
        TDBProviderType Target;
        const char* Statement;
    } const cases[] = {
        // Column names go quoted for their system, as the caller spells them (the target's catalog).
        {dbpMSSQL, "insert into T1 ([ID],[Name],[Datum]) values (5,'Meier','20240101 13:05:09')"},
        {dbpPostgreSQL,
         "insert into T1 (\"ID\",\"Name\",\"Datum\") values (5,'Meier','2024-01-01 13:05:09')"},
        {dbpAccess, "insert into T1 ([ID],[Name],[Datum]) values (5,'Meier',45292.5452430556)"},
        // Into a date-time column the time is kept; the date-only form would lose it.
        {dbpFirebird, "insert into T1 (\"ID\",\"Name\",\"Datum\") values (5,'Meier','2024-01-01 13:05:09')"},
    };
    // Each pass re-targets the builder and clears its fields with Reset before adding the three
    // fields.
    for (const auto& c : cases) {
        TSQLUpdIns& builder = Builder(c.Target);
        builder.SetTableName("T1");
        builder.Reset();
        builder.AddInsField(id);
        builder.AddInsField(name);
        builder.AddInsField(datum);
        EXPECT_EQ(builder.InsertStatement(), QLatin1String(c.Statement)) << c.Target;
    }
    TSQLUpdIns& builder = Builder(dbpPostgreSQL);
    // Reset keeps the table name: the statement below still names T1.
    builder.Reset();
    builder.AddInsField(id);
    builder.AddInsField(nullName);
    // AddIns takes ready literal text; both '' and an empty string come out as NULL, as does the
    // NULL field before them.
    builder.AddIns("Leer", "''");
    builder.AddIns("Zahl", "");
    EXPECT_EQ(builder.InsertStatement(),
              "insert into T1 (\"ID\",\"Name\",\"Leer\",\"Zahl\") values (5,NULL,NULL,NULL)");
}

// With no fields, Execute returns false, clears the old error message and keeps the table name.
TEST_F(SQLUpdInsTest, ExecuteWithoutFieldsSendsNothing)
{
    static TConnection unopened;
    TTransactionHandler handler;
    handler.SetConnection(unopened); // would fail with a message if anything ran
    TSQLUpdIns& builder = Builder(dbpPostgreSQL);
    builder.SetTableName("T1");
    builder.SetErrorMessage("old");
    EXPECT_FALSE(builder.Execute(handler));
    EXPECT_EQ(builder.ErrorMessage(), "");
    EXPECT_EQ(builder.TableName(), "T1");
}

// Both read ProviderName, matched without regard to case; an unknown provider gives an empty
// format and dbpUndefined.
TEST(GetDBFormat, ReadsTheConnectionsProviderName)
{
    TConnection connection;
    connection.ProviderName = "sql server";
    EXPECT_EQ(GetDBFormat(connection), "MSSQL");
    EXPECT_EQ(GetDBProviderType(connection), dbpMSSQL);
    connection.ProviderName = "ODBC";
    EXPECT_EQ(GetDBFormat(connection), "");
    EXPECT_EQ(GetDBProviderType(connection), dbpUndefined);
}
