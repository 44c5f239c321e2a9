// Rows read as COPY binary tuples: each field's value is exactly what the text form's field gives
// for the same row (whatever the session's float digits), the tuples stored by the bulk writer as
// they stand make the same table again, and the source is not opened where its values could differ.

#include "pg_awkward_values.h"
#include "postgres_fixture.h"

#include "db/postgres/pg_copy_binary.h"

#include <QtEndian>
#include <cmath>

namespace {

class PostgresCopyBinary : public TPostgresTest {
protected:
    void MakeTable(const QString& name)
    {
        FDriver->Execute(QStringLiteral("create table %1 (%2)").arg(name, PgAwkwardColumns()));
        for (const QString& insert : PgAwkwardInserts(name))
            FDriver->Execute(insert);
    }

    // The fields of a tuple: field count, then per field its length (-1: NULL) and bytes.
    static std::vector<QByteArrayView> Fields(const QByteArray& tuple)
    {
        std::vector<QByteArrayView> fields;
        const int count = qFromBigEndian<qint16>(tuple.constData());
        qsizetype p = 2;
        for (int i = 0; i < count; ++i) {
            const qint32 length = qFromBigEndian<qint32>(tuple.constData() + p);
            p += 4;
            fields.push_back(length < 0 ? QByteArrayView() : QByteArrayView(tuple.constData() + p, length));
            p += std::max(length, 0);
        }
        EXPECT_EQ(p, tuple.size());
        return fields;
    }
};

TEST_F(PostgresCopyBinary, FieldsGiveTheTextFormsValues)
{
    MakeTable(QStringLiteral("odd"));
    const QString sql = QStringLiteral("select * from odd order by id");
    // The server writes floats otherwise with extra_float_digits at 0 or below, and as shortest texts above.
    for (const char* digits : {"1", "0", "3", "-4"}) {
        SCOPED_TRACE(digits);
        FDriver->Execute(QStringLiteral("SET extra_float_digits TO %1").arg(QLatin1String(digits)));
        std::unique_ptr<TCopyTextSource> text = FDriver->OpenCopyTextSource(sql);
        std::unique_ptr<TCopyBinarySource> binary = FDriver->OpenCopyBinarySource(sql);
        ASSERT_TRUE(text && binary);
        EXPECT_EQ(binary->ColumnTypes(), text->ColumnTypes());
        QByteArray line;
        QByteArray tuple;
        int rows = 0;
        while (text->Next(line)) {
            ASSERT_TRUE(binary->Next(tuple));
            ++rows;
            const QList<QByteArray> textFields = line.chopped(1).split('\t');
            const std::vector<QByteArrayView> binaryFields = Fields(tuple);
            ASSERT_EQ(binaryFields.size(), static_cast<size_t>(textFields.size()));
            for (int c = 0; c < textFields.size(); ++c) {
                const QVariant expected = text->Value(textFields[c], c);
                const QVariant value = binary->Value(binaryFields[static_cast<size_t>(c)], c);
                SCOPED_TRACE(testing::Message() << "row " << rows << ", column " << c + 1 << ": "
                                                << textFields[c].left(60).constData());
                EXPECT_EQ(value.isValid(), expected.isValid());
                EXPECT_EQ(value.typeId(), expected.typeId());
                if (value.typeId() == QMetaType::Double && std::isnan(expected.toDouble()))
                    EXPECT_TRUE(std::isnan(value.toDouble()));
                else if (value.typeId() == QMetaType::Double)
                    EXPECT_EQ(std::bit_cast<quint64>(value.toDouble()),
                              std::bit_cast<quint64>(expected.toDouble()));
                else
                    EXPECT_EQ(value, expected);
            }
        }
        EXPECT_FALSE(binary->Next(tuple));
        EXPECT_EQ(rows, static_cast<int>(PgAwkwardValues().size()) + 1);
    }
}

TEST_F(PostgresCopyBinary, TuplesStoredAsTheyStandMakeTheSameTable)
{
    MakeTable(QStringLiteral("odd"));
    FDriver->Execute(QStringLiteral("create table copied (%1)").arg(PgAwkwardColumns()));
    QStringList names;
    for (const QString& column : PgAwkwardColumns().split(QStringLiteral(", ")))
        names << column.section(u' ', 0, 0);
    std::unique_ptr<TBulkInsert> bulk = FDriver->OpenBulkInsert(QStringLiteral("copied"), names);
    ASSERT_TRUE(bulk && bulk->TakesCopyBinary());
    std::unique_ptr<TCopyBinarySource> source =
        FDriver->OpenCopyBinarySource(QStringLiteral("select * from odd"));
    ASSERT_TRUE(source);
    FDriver->StartTransaction();
    QByteArray tuple;
    int rows = 0;
    while (source->Next(tuple)) {
        ASSERT_TRUE(bulk->AddCopyBinary(tuple));
        // Typed rows go between the tuples, in the same COPY where their columns are the same.
        if (++rows % 50 == 0) {
            std::vector<TRowValue> values(names.size(), TRowValue::Null());
            values[0] = TRowValue::OfInteger(-rows);
            values[11] = TRowValue::OfText(QStringLiteral("typed"));
            ASSERT_TRUE(bulk->Add(values));
        }
    }
    bulk->Write();
    FDriver->Commit();
    const QString differ = QStringLiteral(
        "select count(*) from ((table odd except all select * from copied where id > 0) union all "
        "(select * from copied where id > 0 except all table odd)) x");
    EXPECT_EQ(ReadAll(*FDriver, differ).at(0).at(0).toLongLong(), 0);
    EXPECT_EQ(Count(*FDriver, QStringLiteral("copied")), rows + rows / 50);
    EXPECT_EQ(Count(*FDriver, QStringLiteral("copied where id < 0 and t = 'typed'")), rows / 50);
}

TEST_F(PostgresCopyBinary, NotOpenedWhereItsValuesCouldDiffer)
{
    FDriver->Execute(QStringLiteral("create table a (i integer, ts timestamp, by bytea)"));
    // Types whose binary form is not read here.
    for (const char* type :
         {"timestamptz", "time", "uuid", "interval", "jsonb", "money", "oid", "\"char\""}) {
        SCOPED_TRACE(type);
        FDriver->Execute(QStringLiteral("create table b (i integer, x %1)").arg(QLatin1String(type)));
        EXPECT_FALSE(FDriver->OpenCopyBinarySource(QStringLiteral("select * from b")));
        FDriver->Execute(QStringLiteral("drop table b"));
    }
    EXPECT_TRUE(FDriver->OpenCopyBinarySource(QStringLiteral("select * from a")));
    // Settings under which the text form's values are made from other texts.
    for (const char* setting : {"SET DateStyle TO German", "SET bytea_output TO escape"}) {
        SCOPED_TRACE(setting);
        auto driver = Connect();
        driver->Execute(QString::fromLatin1(setting));
        EXPECT_FALSE(driver->OpenCopyBinarySource(QStringLiteral("select * from a")));
        EXPECT_TRUE(driver->OpenCopyTextSource(QStringLiteral("select * from a")));
    }
}

} // namespace
