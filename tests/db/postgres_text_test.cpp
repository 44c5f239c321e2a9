// The provider's text work that needs no server: names, connection strings, value forms.

#include "db/db_error.h"
#include "db/postgres/pg_conninfo.h"
#include "db/postgres/pg_sql.h"
#include "db/postgres/pg_values.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(PostgresNames, QuotedOnlyWhereNeeded)
{
    struct TCase {
        const char* Name;
        const char* Exact; // a name as the server reports it
        const char* Table; // a table name as the product's SQL writes it
    };
    // PgExactName quotes every name that is not already all lower case, or that is reserved or not
    // a plain identifier. PgTableName leaves mixed case unquoted to be folded, but lower-cases and
    // quotes a reserved word such as User. A dot splits a qualified name only for PgTableName; an
    // embedded quote is doubled.
    const TCase cases[] = {
        {"vnh_msstamm", "vnh_msstamm", "vnh_msstamm"},
        {"VNH_MSStamm", "\"VNH_MSStamm\"", "VNH_MSStamm"},
        {"order", "\"order\"", "\"order\""},
        {"User", "\"User\"", "\"user\""},
        {"my col", "\"my col\"", "\"my col\""},
        {"a\"b", "\"a\"\"b\"", "\"a\"\"b\""},
        {"1st", "\"1st\"", "\"1st\""},
        {"größe", "größe", "größe"},
        {"sales.VNH_Tab", "\"sales.VNH_Tab\"", "sales.VNH_Tab"},
        {"\"Mixed\".t", "\"\"\"Mixed\"\".t\"", "\"Mixed\".t"},
    };
    for (const TCase& c : cases) {
        QString name = QString::fromUtf8(c.Name);
        EXPECT_EQ(PgExactName(name), QString::fromUtf8(c.Exact)) << c.Name;
        EXPECT_EQ(PgTableName(name), QString::fromUtf8(c.Table)) << c.Name;
    }
}

TEST(PostgresStatements, KeywordsAndSettings)
{
    // Leading comments, whitespace and an opening parenthesis are skipped, and the keyword is
    // returned in lower case.
    EXPECT_EQ(PgLeadingKeyword(QStringLiteral("  -- note\n /* x */ (SELECT 1)")), QStringLiteral("select"));
    EXPECT_EQ(PgLeadingKeyword(QStringLiteral("With a as (select 1) select * from a")),
              QStringLiteral("with"));
    EXPECT_EQ(PgLeadingKeyword(QStringLiteral("show search_path")), QStringLiteral("show"));
    EXPECT_TRUE(IsPgSessionSetting(QStringLiteral("SET search_path TO x")));
    EXPECT_TRUE(IsPgSessionSetting(QStringLiteral("set session datestyle = 'ISO'")));
    // Only plain SET and SET SESSION count as session settings; LOCAL, TRANSACTION and CONSTRAINTS
    // forms do not, and SET inside a string literal is not seen.
    EXPECT_FALSE(IsPgSessionSetting(QStringLiteral("SET LOCAL search_path TO x")));
    EXPECT_FALSE(IsPgSessionSetting(QStringLiteral("set transaction isolation level serializable")));
    EXPECT_FALSE(IsPgSessionSetting(QStringLiteral("SET CONSTRAINTS ALL DEFERRED")));
    EXPECT_FALSE(IsPgSessionSetting(QStringLiteral("select 'SET x'")));
    // Every trailing semicolon and the whitespace between them are removed.
    EXPECT_EQ(PgStripTrailingSemicolons(QStringLiteral("select 1 ; \n;")), QStringLiteral("select 1"));
}

// Parameters whose values hold a space, single quotes and a backslash, to exercise
// connection-string quoting.
TConnectParams Params()
{
    TConnectParams params;
    params.Server = QStringLiteral("db.example");
    params.Database = QStringLiteral("my db");
    params.Username = QStringLiteral("o'brien");
    params.Password = QStringLiteral("p\\w 'x'");
    return params;
}

TEST(PostgresConnInfo, QuotesValuesAndAppliesDefaults)
{
    std::string info = BuildPgConnInfo(Params());
    // Each value is single-quoted, with embedded quotes and backslashes escaped by a backslash;
    // port 5432, a 15-second timeout, UTF8 and an application name are added by default.
    EXPECT_EQ(info, "host='db.example' port='5432' dbname='my db' user='o\\'brien' password='p\\\\w \\'x\\'' "
                    "connect_timeout='15' client_encoding='UTF8' fallback_application_name='VNH'");
}

TEST(PostgresConnInfo, Options)
{
    // Stands in for name resolution: IPv4 gives two addresses, so the host is repeated once per
    // address to line up with hostaddr; IPv6 gives one.
    auto resolver = [](const QString& host, bool ipv6) {
        EXPECT_EQ(host, QStringLiteral("db.example"));
        return ipv6 ? QStringList{QStringLiteral("::1")}
                    : QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")};
    };
    struct TCase {
        const char* Option;
        const char* Value;
        const char* Expected; // a part the connection string must hold
    };
    const TCase cases[] = {
        {"PostgreSQL.IPVersion", "ivIPv4", "host='db.example,db.example' hostaddr='10.0.0.1,10.0.0.2'"},
        {"postgresql.ipversion", "ivIPv6", "hostaddr='::1'"},
        {"PostgreSQL.SSLMode", "smDisable", "sslmode='disable'"},
        {"PostgreSQL.SSLMode", "smVerifyFull", "sslmode='verify-full'"},
        {"PostgreSQL.UseSSL", "False", "sslmode='disable'"},
        {"PostgreSQL.UseSSL", "True", "sslmode='require'"},
    };
    for (const TCase& c : cases) {
        TConnectParams params = Params();
        params.SpecificOptions[QString::fromLatin1(c.Option)] = QString::fromLatin1(c.Value);
        std::string info = BuildPgConnInfo(params, resolver);
        EXPECT_NE(info.find(c.Expected), std::string::npos) << c.Option << "=" << c.Value << ": " << info;
    }

    TConnectParams params = Params();
    params.Port = 6543;
    // A time-out of 0 would wait for ever: the connection's limit holds.
    params.SpecificOptions[QStringLiteral("PostgreSQL.ConnectionTimeout")] = QStringLiteral("0");
    // Without an IPVersion option, no hostaddr is written.
    std::string info = BuildPgConnInfo(params);
    EXPECT_NE(info.find("port='6543'"), std::string::npos);
    EXPECT_NE(info.find("connect_timeout='15'"), std::string::npos) << info;
    EXPECT_EQ(info.find("hostaddr"), std::string::npos);
    // With the option at 0, the connection's own ConnectTimeout is written: 15 where Params() sets
    // none, 3 once it is set.
    params.ConnectTimeout = 3;
    EXPECT_NE(BuildPgConnInfo(params).find("connect_timeout='3'"), std::string::npos);
}

TEST(PostgresConnInfo, UnknownHostFailsWithItsName)
{
    TConnectParams params = Params();
    params.Server = QStringLiteral("no-such-host.invalid");
    params.SpecificOptions[QStringLiteral("PostgreSQL.IPVersion")] = QStringLiteral("ivIPv4");
    // Resolving for IPv4 happens while the string is built, so an unknown host raises here, naming
    // the host and marking the connection broken.
    try {
        BuildPgConnInfo(params);
        FAIL() << "no error";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("no-such-host.invalid"))) << error.what();
        EXPECT_TRUE(error.ConnectionBroken());
    }
}

// The length is taken with strlen, so texts given here cannot contain a NUL byte.
QVariant Value(TPgValueKind kind, const char* text, bool braces = false)
{
    return PgTextToValue(kind, text, static_cast<int>(std::strlen(text)), braces);
}

TEST(PostgresValues, TextFormsBecomeCanonicalValues)
{
    const double jan2024 = EncodeDate(2024, 1, 1);
    struct TCase {
        TPgValueKind Kind;
        const char* Text;
        QVariant Expected;
    };
    const TCase cases[] = {
        {pkInteger, "-9223372036854775808", QVariant(qlonglong(-9223372036854775807LL - 1))},
        {pkFloat, "1.5e-7", QVariant(1.5e-7)},
        {pkFloat, "-Infinity", QVariant(-INFINITY)},
        {pkNumeric, "12345678901234567890.123456", QVariant(QStringLiteral("12345678901234567890.123456"))},
        {pkNumeric, "NaN", QVariant(QStringLiteral("NaN"))},
        {pkBoolean, "t", QVariant(true)},
        {pkBoolean, "f", QVariant(false)},
        {pkDate, "2024-01-01", QVariant(jan2024)},
        {pkDate, "1899-12-29", QVariant(-1.0)},
        {pkDate, "infinity", QVariant(EncodeDate(9999, 12, 31))},
        {pkDate, "-infinity", QVariant(EncodeDate(1, 1, 1))},
        {pkDate, "0044-03-15 BC", QVariant(QDateToDateTime(QDate(-44, 3, 15)))},
        {pkDateTime, "2024-01-01 12:00:00", QVariant(jan2024 + 0.5)},
        {pkDateTime, "2024-01-01 06:00:00+05:30", QVariant(jan2024 + 0.25)},
        {pkDateTime, "1899-12-29 06:00:00", QVariant(-1.25)},
        {pkTime, "18:00:00", QVariant(0.75)},
        {pkTime, "00:00:00.5", QVariant(0.5 / 86400)},
        {pkBytea, "\\x00ff41",
         QVariant(QByteArray("\x00\xff"
                             "A",
                             3))},
        {pkBytea, "a\\000b", QVariant(QByteArray("a\0b", 3))},
        {pkUuid, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
         QVariant(QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"))},
        {pkText, "Grüße", QVariant(QStringLiteral("Grüße"))},
    };
    for (const TCase& c : cases) {
        QVariant value = Value(c.Kind, c.Text);
        if (c.Expected.typeId() == QMetaType::Double) {
            ASSERT_EQ(value.typeId(), QMetaType::Double) << c.Text;
            // Day fractions are compared within 1e-9; infinities are also checked for exact
            // equality.
            EXPECT_NEAR(value.toDouble(), c.Expected.toDouble(), 1e-9) << c.Text;
            if (std::isinf(c.Expected.toDouble())) {
                EXPECT_EQ(value.toDouble(), c.Expected.toDouble()) << c.Text;
            }
        } else {
            EXPECT_EQ(value, c.Expected) << c.Text;
        }
    }
    EXPECT_EQ(Value(pkUuid, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", true).toString(),
              QStringLiteral("{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}"));
    // NaN is checked on its own, because it never compares equal.
    EXPECT_TRUE(std::isnan(Value(pkFloat, "NaN").toDouble()));
    // 24:00:00 stays within the day.
    EXPECT_LT(Value(pkTime, "24:00:00").toDouble(), 1.0);
    // Text that does not parse gives an invalid QVariant.
    EXPECT_FALSE(Value(pkDate, "garbage").isValid());
}

TEST(PostgresValues, ParametersFromCanonicalValues)
{
    struct TCase {
        QVariant Value;
        TFieldType Type;
        const char* Expected;
    };
    const TCase cases[] = {
        {QVariant(true), ftBoolean, "t"},
        {QVariant(qlonglong(-42)), ftLargeint, "-42"},
        {QVariant(0.1), ftFloat, "0.1"},
        {QVariant(NAN), ftFloat, "NaN"},
        {QVariant(EncodeDate(2024, 1, 1) + 0.5), ftDateTime, "2024-01-01 12:00:00.000"},
        {QVariant(EncodeDate(2024, 1, 1)), ftDate, "2024-01-01"},
        {QVariant(0.75), ftTime, "18:00:00.000"},
        {QVariant(QStringLiteral("12.50")), ftFMTBcd, "12.50"},
        {QVariant(QStringLiteral("Grüße")), ftWideString, "Grüße"},
    };
    for (const TCase& c : cases) {
        // Apart from bytes, values are sent as text: 0.1 as its shortest form, datetimes and times
        // with millisecond precision, and 0.75 of a day as 18:00.
        TPgParam param = PgParamFromValue(c.Value, c.Type);
        EXPECT_FALSE(param.IsNull);
        EXPECT_FALSE(param.Binary);
        EXPECT_EQ(param.Data, QByteArray(c.Expected)) << c.Expected;
    }
    // Byte arrays are sent in binary form, so the two bytes go unescaped; an invalid QVariant
    // becomes a NULL parameter.
    TPgParam bytes = PgParamFromValue(QVariant(QByteArray("\x00\x01", 2)), ftBlob);
    EXPECT_TRUE(bytes.Binary);
    EXPECT_EQ(bytes.Data.size(), 2);
    EXPECT_TRUE(PgParamFromValue(QVariant(), ftInteger).IsNull);
}

} // namespace
