// Which COPY binary tuples pass to the target as they stand: a field passes exactly where the same
// field of the text form passes TCopyTextRows, for every awkward value a server writes.

#include "transfer/copy_binary_rows.h"
#include "transfer/copy_text_rows.h"

#include "db/pg_awkward_values.h"
#include "db/postgres_fixture.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

const QDate kLastDate(2079, 6, 6);

class CopyBinaryRowsOnServer : public TPostgresTest {};

TEST_F(CopyBinaryRowsOnServer, AFieldPassesExactlyWhereItsTextFieldPasses)
{
    FDriver->Execute(QStringLiteral("create table odd (%1)").arg(PgAwkwardColumns()));
    for (const QString& insert : PgAwkwardInserts(QStringLiteral("odd")))
        FDriver->Execute(insert);
    const QString sql = QStringLiteral("select * from odd order by id");
    std::vector<TFieldType> types;
    const std::unique_ptr<TCursor> cursor = FDriver->OpenCursor(sql);
    for (const TFieldDef& def : cursor->Fields())
        types.push_back(def.DataType);
    std::unique_ptr<TCopyTextSource> text = FDriver->OpenCopyTextSource(sql);
    std::unique_ptr<TCopyBinarySource> binary = FDriver->OpenCopyBinarySource(sql);
    ASSERT_TRUE(text && binary);
    const std::vector<TCopyBinaryForm>& forms = binary->Forms();
    const std::vector<bool> noDefaults(types.size(), false);
    TCopyTextRows textRows(types, noDefaults, kLastDate);
    TCopyBinaryRows binaryRows(forms, types, noDefaults, kLastDate);
    ASSERT_TRUE(textRows.Usable() && binaryRows.Usable());

    QByteArray line;
    QByteArray tuple;
    std::vector<QByteArrayView> textFields;
    std::vector<QByteArrayView> binaryFields;
    int passed = 0;
    int failed = 0;
    while (text->Next(line)) {
        ASSERT_TRUE(binary->Next(tuple));
        ASSERT_TRUE(textRows.Split(line, textFields));
        ASSERT_TRUE(binaryRows.Split(tuple, binaryFields));
        EXPECT_EQ(binaryRows.Unchanged(binaryFields), textRows.Unchanged(textFields));
        // Each field by itself, NULL with and without a default in the target, into columns holding
        // whole seconds, milliseconds and microseconds.
        for (size_t c = 0; c < types.size(); ++c) {
            SCOPED_TRACE(testing::Message()
                         << "column " << c + 1 << ": " << textFields[c].toByteArray().left(60).constData());
            EXPECT_EQ(binaryFields[c].isNull(), textFields[c] == QByteArrayView("\\N"));
            for (bool hasDefault : {false, true}) {
                for (int digits : {0, 3, 6}) {
                    TCopyTextRows textColumn({types[c]}, {hasDefault}, kLastDate, {digits});
                    TCopyBinaryRows binaryColumn({forms[c]}, {types[c]}, {hasDefault}, kLastDate, {digits});
                    const bool passes = textColumn.Unchanged({textFields[c]});
                    EXPECT_EQ(binaryColumn.Unchanged({binaryFields[c]}), passes) << digits << " digits";
                    ++(passes ? passed : failed);
                }
            }
        }
    }
    EXPECT_FALSE(binary->Next(tuple));
    // Both outcomes are met often.
    EXPECT_GT(passed, 100);
    EXPECT_GT(failed, 100);
}

// A tuple as the server writes it: field count, then per field its length (-1: NULL) and bytes.
QByteArray Tuple(const std::vector<QByteArray>& fields, int count = -1)
{
    QByteArray tuple(2, '\0');
    qToBigEndian<qint16>(static_cast<qint16>(count >= 0 ? count : static_cast<int>(fields.size())),
                         tuple.data());
    for (const QByteArray& field : fields) {
        const qsizetype at = tuple.size();
        tuple.resize(at + 4);
        qToBigEndian<qint32>(field.isNull() ? -1 : static_cast<qint32>(field.size()), tuple.data() + at);
        tuple += field;
    }
    return tuple;
}

TEST(CopyBinaryRows, TuplesThatDoNotFitTheColumnsAreNotSplit)
{
    TCopyBinaryRows rows({cyInt4, cyText}, {ftInteger, ftWideMemo}, {false, false}, kLastDate);
    ASSERT_TRUE(rows.Usable());
    std::vector<QByteArrayView> fields;
    const QByteArray one("\0\0\0\1", 4);
    ASSERT_TRUE(rows.Split(Tuple({one, QByteArray("")}), fields));
    EXPECT_FALSE(fields[1].isNull()); // an empty text is not NULL
    EXPECT_FALSE(rows.Unchanged(fields));
    ASSERT_TRUE(rows.Split(Tuple({one, QByteArray()}), fields));
    EXPECT_TRUE(fields[1].isNull());
    EXPECT_TRUE(rows.Unchanged(fields));
    EXPECT_FALSE(rows.Split(Tuple({one}), fields));
    EXPECT_FALSE(rows.Split(Tuple({one, one, one}), fields));
    EXPECT_FALSE(rows.Split(Tuple({one, QByteArray("ab")}).chopped(1), fields));
    EXPECT_FALSE(rows.Split(Tuple({one, QByteArray("ab")}) + 'x', fields));
}

TEST(CopyBinaryRows, ColumnsWithoutChecksAreNotUsable)
{
    const struct {
        TCopyBinaryForm Form;
        TFieldType Type;
    } cases[] = {
        {cyNone, ftWideMemo},  // a type whose layout is not read
        {cyText, ftGuid},      // a text the text check does not know as such
        {cyTimestamp, ftDate}, // a field type the text check treats otherwise
        {cyFloat8, ftFMTBcd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Form));
        EXPECT_FALSE(
            TCopyBinaryRows({cyInt4, c.Form}, {ftInteger, c.Type}, {false, false}, kLastDate).Usable());
    }
    EXPECT_FALSE(TCopyBinaryRows({}, {}, {}, kLastDate).Usable());
    EXPECT_FALSE(TCopyBinaryRows({cyDate}, {ftDate}, {false}, QDate(10000, 1, 1)).Usable());
}

} // namespace
