// The canonical form written straight from a field of a COPY text line is byte for byte the form of
// the value the field stands for, over values that differ in the last place: every plane of Unicode,
// escapes, limits, negative zero, NaN and infinities, dates before 1900, BC and beyond 9999.

#include "e2e_support.h"

#include "db/connection.h"
#include "db/driver.h"
#include "transfer/compare/canonical_value.h"

#include <gtest/gtest.h>

namespace {

// One column type, the literals inserted into it, and a lower bound on how many fields must be
// converted directly.
struct TColumnCase {
    const char* Type;
    QStringList Values; // SQL literals
    int Direct;         // how many of them at least the field gives directly, for some kind
};

TEST(CompareCopyField, FieldFormsAreTheFormsOfTheirValues)
{
    if (QString reason = UnavailableReason(esPostgreSQL); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const QStringList integers = {"0", "-1", "7", "32767", "-32768"};
    const std::vector<TColumnCase> cases = {
        {"smallint", integers, 5},
        {"integer", integers + QStringList{"2147483647", "-2147483648"}, 7},
        {"bigint", integers + QStringList{"9223372036854775807", "-9223372036854775808"}, 7},
        {"text",
         {"''", "'a'", "'trailing  '", "' leading'", "U&'\\00E9\\07FF\\0800'", "U&'\\FEFFbom first'",
          "U&'\\FFFD\\FFFE\\FFFF'", "U&'\\+01F600 \\+010000'", "U&'\\+0E0001\\+0F0000\\+10FFFF'",
          "E'tab\\there'", "E'line\\nbreak\\r'", "E'back\\\\slash'", "E'\\x01control'", "'\\N'",
          "'quote '' \"'"},
         9},
        {"varchar(20)", {"'x'", "''", "U&'\\00FC'"}, 3},
        {"char(5)", {"'ab'", "''", "'abcde'"}, 3},
        {"boolean", {"true", "false"}, 2},
        {"numeric",
         {"0", "'-0'", "0.000100", "-1.5", "12345678901234567890.123456789", "'NaN'", "'Infinity'",
          "'-Infinity'", "1e-20", "100"},
         7},
        {"numeric(18,6)", {"1.5", "-0.000001", "0"}, 3},
        {"real", {"0.1", "'-0'", "'NaN'", "'Infinity'", "3.4e38", "1e-45", "16777217"}, 4},
        {"double precision",
         {"'-0'", "0.30000000000000004", "1e308", "5e-324", "'NaN'", "'-Infinity'", "1e20",
          "123456789012345680000", "-2.5e-7"},
         7},
        {"date",
         {"'1900-01-01'", "'1899-12-31'", "'2000-02-29'", "'9999-12-31'", "'0001-01-01'", "'4713-01-01 BC'",
          "'infinity'", "'12000-01-01'"},
         3},
        {"timestamp",
         {"'1900-01-01 00:00:00'", "'2000-02-29 23:59:59.999'", "'2021-06-30 12:34:56.7'",
          "'1899-12-31 23:59:59'", "'0044-03-15 12:00:00 BC'", "'9999-12-31 23:59:59.99'", "'-infinity'",
          "'2021-01-01 00:00:00.9995'", "'2021-01-01 23:59:59.999999'", "'2021-05-05 10:00:00.123456'"},
         4},
    };
    const TCompareKind kinds[] = {ckText, ckNumber, ckBoolean, ckDateTime, ckDate, ckBytes};

    TE2EDatabase db(esPostgreSQL);
    auto connection = db.Connect();
    for (const TColumnCase& c : cases) {
        SCOPED_TRACE(c.Type);
        db.Exec({QStringLiteral("drop table if exists VNH_Field"),
                 QStringLiteral("create table VNH_Field (N serial, V %1)").arg(QLatin1String(c.Type))});
        QStringList inserts;
        for (const QString& value : c.Values)
            inserts << QStringLiteral("insert into VNH_Field (V) values (%1)").arg(value);
        // A NULL row is added to every type so the \N field is also compared, though it never
        // counts toward the direct count.
        inserts << QStringLiteral("insert into VNH_Field (V) values (NULL)");
        db.Exec(inserts);

        std::unique_ptr<TCopyTextSource> lines =
            connection->OpenCopyTextSource(QStringLiteral("select V from VNH_Field order by N"));
        ASSERT_TRUE(lines);
        // The type of the single selected column as the source reports it. value(0) gives an empty
        // string if no types are known.
        const QString type = lines->ColumnTypes().value(0);
        int direct = 0;
        QByteArray line;
        while (lines->Next(line)) {
            // chopped(1) drops the line's last byte, the row end of a COPY text line. With one
            // column, what remains is that column's whole field.
            const QByteArrayView field = QByteArrayView(line).chopped(1);
            bool any = false;
            for (TCompareKind kind : kinds) {
                QByteArray fromField;
                // Every kind is tried on every field. A false return means the field cannot give
                // that kind directly, and the pair is skipped rather than compared.
                if (!AppendCopyFieldPart(fromField, field, CopyFieldForm(type, kind), kind))
                    continue;
                any = true;
                QByteArray fromValue;
                // Value() decodes the field to the value it stands for, and that value's canonical
                // form is the reference. Comparing hex strings makes a mismatch show the differing
                // bytes.
                AppendCanonicalPart(fromValue, lines->Value(field, 0), kind);
                EXPECT_EQ(fromField.toHex(' ').toStdString(), fromValue.toHex(' ').toStdString())
                    << "field " << field.toByteArray().toStdString() << ", kind " << kind;
            }
            // Counts non-NULL fields that at least one kind converted directly. For date, at least
            // 3 of the 8 values must pass this way, so the comparisons above are not all left to
            // the decoded value.
            direct += any && field != QByteArrayView("\\N");
        }
        // The forms above are not all left to the value.
        EXPECT_GE(direct, c.Direct);
    }
}

} // namespace
