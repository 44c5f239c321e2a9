// Rows read as COPY text lines: each field's value is exactly what the provider's cursor gives for
// the same row, the lines stored by the bulk writer as they stand make the same table again, and
// column types compare equal only where both databases' types are the same built-in type.

#include "postgres_fixture.h"

#include "db/postgres/pg_copy_text.h"

#include <cmath>

namespace {

const QString kColumns = QStringLiteral(
    "id integer primary key, s smallint, b bigint, r real, d double precision, n numeric(20,6), "
    "nn numeric, f boolean, v varchar(40), c char(5), t text, dt date, ts timestamp, tz timestamptz, "
    "tm time, by bytea, u uuid, j jsonb, iv interval");

// Awkward values: every escape COPY writes, characters of every plane, limits, NULLs, non-finite numbers.
const QString kRows = QStringLiteral(
    "(1, -32768, -9223372036854775808, 'NaN', '-Infinity', -99999999999999.999999, 'NaN', true, "
    "E'tab\\there\\nnew\\rcr\\\\back', 'ab', E'\\b\\f\\v\\x01 end', '-infinity', 'infinity', "
    "'2021-03-04 05:06:07.123456+02', '23:59:59.999999', '\\x00ff5c0a09', "
    "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"k\": \"\\\\t\"}', '1 day 02:03:04'),"
    "(2, 32767, 9223372036854775807, 3.4028235e38, 5e-324, 0.000001, 1e-30, false, "
    "'Ä😀𝄞漢 \u00a0', '     ', '', '0044-03-15 BC', '1899-12-31 23:59:59', null, null, '\\x', null, "
    "null, null),"
    "(3, 0, 0, -0, -0, 0, 0, null, '', null, '{\\rtf1 x}', '2021-01-01', '2021-01-01 00:00:00', "
    "null, '00:00', null, null, null, null),"
    "(4, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, "
    "null, null, null)");

class PostgresCopyText : public TPostgresTest {
protected:
    // Runs sql as a COPY text source and turns each line into values: the trailing newline is
    // chopped, the rest split on raw tabs (a tab inside data arrives escaped as \t), and each
    // field is converted by the source's Value for its column index. When lines is given, the
    // unconverted lines are kept too, in read order.
    std::vector<std::vector<QVariant>> ReadLines(const QString& sql, std::vector<QByteArray>* lines = nullptr)
    {
        std::unique_ptr<TCopyTextSource> source = FDriver->OpenCopyTextSource(sql);
        EXPECT_TRUE(source);
        std::vector<std::vector<QVariant>> rows;
        QByteArray line;
        while (source->Next(line)) {
            if (lines)
                lines->push_back(line);
            std::vector<QVariant> row;
            for (const QByteArray& field : line.chopped(1).split('\t'))
                row.push_back(source->Value(field, static_cast<int>(row.size())));
            rows.push_back(row);
        }
        return rows;
    }
};

// For every row and column, the COPY text value must have the same QVariant type and value as the
// provider's cursor gives for the same select.
TEST_F(PostgresCopyText, FieldsGiveTheCursorsValues)
{
    FDriver->Execute(QStringLiteral("create table odd (%1)").arg(kColumns));
    FDriver->Execute(QStringLiteral("insert into odd values ") + kRows);
    const QString sql = QStringLiteral("select * from odd order by id");
    const auto expected = ReadAll(*FDriver, sql);
    const auto lines = ReadLines(sql);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t r = 0; r < lines.size(); ++r) {
        ASSERT_EQ(lines[r].size(), expected[r].size());
        for (size_t c = 0; c < lines[r].size(); ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r + 1 << ", column " << c + 1);
            EXPECT_EQ(lines[r][c].typeId(), expected[r][c].typeId());
            // NaN never equals itself, so only the value comparison is skipped where both sides
            // read as NaN; the type check above still applies.
            if (!(std::isnan(lines[r][c].toDouble()) && std::isnan(expected[r][c].toDouble()))) {
                EXPECT_EQ(lines[r][c], expected[r][c]);
            }
        }
    }
}

// Raw lines read from odd are handed unchanged to the bulk writer of a table with the same
// columns, so every escape COPY wrote must reach the server as written.
TEST_F(PostgresCopyText, LinesStoredAsTheyStandMakeTheSameTable)
{
    FDriver->Execute(QStringLiteral("create table odd (%1)").arg(kColumns));
    FDriver->Execute(QStringLiteral("create table copied (%1)").arg(kColumns));
    FDriver->Execute(QStringLiteral("insert into odd values ") + kRows);
    std::vector<QByteArray> lines;
    // The converted values are discarded; only the raw lines are used.
    ReadLines(QStringLiteral("select * from odd"), &lines);
    QStringList names;
    // Column names are the first word of each definition; splitting on ", " keeps numeric(20,6)
    // whole because its inner comma has no space after it.
    for (const QString& column : kColumns.split(QStringLiteral(", ")))
        names << column.section(u' ', 0, 0);
    std::unique_ptr<TBulkInsert> bulk = FDriver->OpenBulkInsert(QStringLiteral("copied"), names);
    ASSERT_TRUE(bulk);
    FDriver->StartTransaction();
    for (const QByteArray& line : lines)
        ASSERT_TRUE(bulk->AddCopyText(line));
    bulk->Write();
    FDriver->Commit();
    // except all compares row multisets; checking both directions makes a missing row, an extra
    // row or a duplicate each give a nonzero count.
    const QString differ = QStringLiteral("select count(*) from ((table odd except all table copied) union "
                                          "all (table copied except all table odd)) x");
    EXPECT_EQ(ReadAll(*FDriver, differ).at(0).at(0).toLongLong(), 0);
    // Four rows, one for each tuple in kRows.
    EXPECT_EQ(Count(*FDriver, QStringLiteral("copied")), 4);
}

// The read side's column types must equal the bulk writer's only where the type and its modifier
// match exactly.
TEST_F(PostgresCopyText, ColumnTypesCompareEqualOnlyForTheSameBuiltInType)
{
    FDriver->Execute(QStringLiteral("create domain money_amount as numeric(10,2)"));
    FDriver->Execute(
        QStringLiteral("create table a (v varchar(40), n numeric(10,2), m money_amount, t timestamp)"));
    FDriver->Execute(
        QStringLiteral("create table b (v varchar(41), n numeric(10,2), m money_amount, t timestamp(3))"));
    const QStringList columns{"v", "n", "m", "t"};
    const QStringList read = FDriver->OpenCopyTextSource(QStringLiteral("select * from a"))->ColumnTypes();
    const QStringList sameTable = FDriver->OpenBulkInsert(QStringLiteral("a"), columns)->CopyTextTypes();
    const QStringList otherTable = FDriver->OpenBulkInsert(QStringLiteral("b"), columns)->CopyTextTypes();
    // A domain is never taken for the same type.
    EXPECT_EQ(sameTable[2], QString());
    // varchar(40) and numeric(10,2) match column for column; index 2, the domain, is skipped here
    // and checked above.
    EXPECT_EQ(read.mid(0, 2), sameTable.mid(0, 2));
    EXPECT_EQ(read[3], sameTable[3]);
    // varchar(41) against varchar(40) and timestamp(3) against timestamp differ, so the length or
    // precision counts, not only the base type; numeric(10,2) on both sides matches.
    EXPECT_NE(read[0], otherTable[0]);
    EXPECT_EQ(read[1], otherTable[1]);
    EXPECT_NE(read[3], otherTable[3]);
}

// Worked cases: \101 is octal 65, 'A'; \7 is a single octal digit, the bell; \x4g takes only the
// one hex digit 4 and leaves g as text; \N alone is NULL, while \N2 is not NULL and the backslash
// is dropped; a trailing lone backslash is kept.
TEST(PgCopyField, EscapesAreUndone)
{
    const struct {
        const char* Field;
        QByteArray Value;
        bool Null;
    } cases[] = {
        {"\\N", "", true},
        {"", "", false},
        {"plain", "plain", false},
        {"a\\tb\\nc\\rd\\\\e", "a\tb\nc\rd\\e", false},
        {"\\b\\f\\v", "\b\f\v", false},
        {"\\101\\7x", "A\ax", false},
        {"\\x41\\x4g", "A\x04g", false},
        {"\\N2", "N2", false},
        {"end\\", "end\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Field);
        bool isNull = false;
        // isNull is an output argument set by the call.
        EXPECT_EQ(PgUnescapeCopyField(QByteArrayView(c.Field), isNull), c.Value);
        EXPECT_EQ(isNull, c.Null);
    }
}

} // namespace
