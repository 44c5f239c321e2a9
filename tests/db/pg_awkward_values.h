#pragma once
// A table of awkward values of every type COPY's binary form is read for: each value in a row of its
// own (the other columns NULL), as an SQL literal. Limits of every type, -0, NaN and the infinities,
// numerics of many digits and scales, dates and date-times BC, after 9999 and around the limits the
// transfer's rules keep, fractions of a second, empty, blank and rich texts, escapes and characters
// of every Unicode plane, empty bytes.

#include <QString>
#include <QStringList>
#include <vector>

struct TPgAwkwardValue {
    const char* Column;
    const char* Literal;
};

inline QString PgAwkwardColumns()
{
    return QStringLiteral(
        "id integer primary key, s smallint, i integer, b bigint, r real, d double precision, "
        "n numeric(20,6), nn numeric, f boolean, v varchar(40), c char(5), t text, "
        "dt date, ts timestamp, ts3 timestamp(3), by bytea");
}

inline const std::vector<TPgAwkwardValue>& PgAwkwardValues()
{
    // clang-format off
    static const std::vector<TPgAwkwardValue> values = {
        {"s", "-32768"}, {"s", "32767"}, {"s", "0"},
        {"i", "-2147483648"}, {"i", "2147483647"}, {"i", "-1"},
        {"b", "-9223372036854775808"}, {"b", "9223372036854775807"},
        {"r", "'NaN'"}, {"r", "'Infinity'"}, {"r", "'-Infinity'"}, {"r", "'-0'"}, {"r", "0"},
        {"r", "3.4028235e38"}, {"r", "1e-45"}, {"r", "1.1"}, {"r", "0.1"}, {"r", "16777217"},
        {"r", "-1.17549435e-38"}, {"r", "123456.789"},
        {"d", "'NaN'"}, {"d", "'Infinity'"}, {"d", "'-Infinity'"}, {"d", "'-0'"}, {"d", "5e-324"},
        {"d", "1.7976931348623157e308"}, {"d", "0.1"}, {"d", "1e15"}, {"d", "1e16"}, {"d", "123456789012345678"},
        {"d", "-2.2250738585072014e-308"}, {"d", "0.30000000000000004"},
        {"n", "-99999999999999.999999"}, {"n", "99999999999999.999999"}, {"n", "0"}, {"n", "0.000001"},
        {"n", "-0.5"}, {"n", "10000"}, {"n", "'NaN'"},
        {"nn", "'NaN'"}, {"nn", "'Infinity'"}, {"nn", "'-Infinity'"}, {"nn", "0"}, {"nn", "0.00"},
        {"nn", "-0.0001"}, {"nn", "1e-30"}, {"nn", "1e100"}, {"nn", "100000000"}, {"nn", "-1234.5678"},
        {"nn", "123456789012345678901234567890.123456789012345678901234567890"}, {"nn", "0.10000"},
        {"f", "true"}, {"f", "false"},
        {"v", "E'tab\\there\\nnew\\rcr\\\\back'"}, {"v", "E'\\b\\f\\v\\x01 end'"}, {"v", "''"}, {"v", "' '"},
        {"v", "E' \\t\\n\\r'"}, {"v", "E'\\\\'"}, {"v", "E'\\\\N'"}, {"v", "'N'"}, {"v", "'{'"}, {"v", "' {x'"},
        {"v", "E'\\x7f'"}, {"v", "E'\\u00a0'"}, {"v", "E'\\u0085'"},
        // Planes 0, 1, 2, 3, 14, 15 and 16.
        {"v", "E'A\\u00e4\\u6f22\\ue000'"}, {"v", "E'\\U0001F600\\U0001D11E'"}, {"v", "E'\\U00020000'"},
        {"v", "E'\\U00030000'"}, {"v", "E'\\U000E0001'"}, {"v", "E'\\U000F0000'"}, {"v", "E'\\U0010FFFF'"},
        {"c", "'ab'"}, {"c", "'     '"}, {"c", "''"}, {"c", "'{x'"},
        {"t", "'{\\rtf1 x}'"}, {"t", "'plain'"}, {"t", "E'\\\\x41'"}, {"t", "repeat('long ', 2000)"},
        {"dt", "'-infinity'"}, {"dt", "'infinity'"}, {"dt", "'4713-01-01 BC'"}, {"dt", "'0044-03-15 BC'"},
        {"dt", "'0001-12-31 BC'"}, {"dt", "'0001-01-01'"}, {"dt", "'1899-12-31'"}, {"dt", "'1900-01-01'"},
        {"dt", "'1999-12-31'"}, {"dt", "'2000-01-01'"}, {"dt", "'2024-02-29'"}, {"dt", "'2079-06-06'"},
        {"dt", "'2079-06-07'"}, {"dt", "'9999-12-31'"}, {"dt", "'10000-01-01'"}, {"dt", "'5874897-12-31'"},
        {"ts", "'-infinity'"}, {"ts", "'infinity'"}, {"ts", "'4713-01-01 00:00:00 BC'"},
        {"ts", "'0001-12-31 23:59:59.999999 BC'"}, {"ts", "'1899-12-31 23:59:59'"},
        {"ts", "'1900-01-01 00:00:00'"}, {"ts", "'1900-01-01 00:00:00.000001'"}, {"ts", "'1999-12-31 23:59:59.5'"},
        {"ts", "'2000-01-01 00:00:00'"}, {"ts", "'2021-06-15 13:45:30'"}, {"ts", "'2021-06-15 13:45:30.000010'"},
        {"ts", "'2021-06-15 13:45:30.999999'"}, {"ts", "'2079-06-06 00:00:00'"}, {"ts", "'2079-06-06 00:00:01'"},
        {"ts", "'9999-12-31 23:59:59'"}, {"ts", "'12345-06-07 08:09:10.123456'"},
        {"ts", "'294276-12-31 23:59:59.999999'"},
        {"ts3", "'2021-06-15 13:45:30.1234'"}, {"ts3", "'2021-06-15 13:45:30'"},
        {"by", "'\\x'"}, {"by", "'\\x00'"}, {"by", "'\\x00ff5c0a09'"}, {"by", "'\\x5c4e'"},
    };
    // clang-format on
    return values;
}

/// The rows of the table: one per value, and one of NULLs only.
inline QStringList PgAwkwardInserts(const QString& table)
{
    QStringList inserts;
    int id = 0;
    for (const TPgAwkwardValue& value : PgAwkwardValues())
        inserts << QStringLiteral("insert into %1 (id, %2) values (%3, %4)")
                       .arg(table, QLatin1String(value.Column))
                       .arg(++id)
                       .arg(QLatin1String(value.Literal));
    inserts << QStringLiteral("insert into %1 (id) values (%2)").arg(table).arg(++id);
    return inserts;
}
