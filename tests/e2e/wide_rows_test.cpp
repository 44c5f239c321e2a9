// Rows whose size, not their number, bounds what the copy holds at once: a table of a thousand
// columns with more rows than the reader keeps of them ahead, and values of megabytes, alone in their
// table and between small rows. They arrive exactly, and the commits fall where one statement per row
// puts them.

#include "e2e_support.h"

#include "db/query.h"
#include "transfer/migration.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

constexpr int kColumns = 1000; // InnoDB takes no more than 1017
constexpr int kWideRows = 150; // more than the reader holds of them

struct TRoute {
    TE2ESystem Source;
    TE2ESystem Target;
    // The target's text column has another type than the source's: the rows cannot pass as COPY
    // lines, so the source query, which let a large first row go, is read after all.
    bool OtherTextType = false;
};

class WideRows : public ::testing::TestWithParam<TRoute> {
protected:
    void SetUp() override
    {
        for (TE2ESystem system : {GetParam().Source, GetParam().Target}) {
            const QString reason = UnavailableReason(system);
            if (!reason.isEmpty())
                GTEST_SKIP() << reason.toStdString();
        }
    }

    static QString WideDDL()
    {
        QStringList columns{QStringLiteral("ID integer primary key")};
        for (int c = 1; c <= kColumns; ++c)
            columns << QStringLiteral("C%1 integer").arg(c);
        return QStringLiteral("create table VNH_Wide (%1)").arg(columns.join(u','));
    }

    QString BytesType(TE2ESystem system) const
    {
        return system == esPostgreSQL ? QStringLiteral("bytea")
               : system == esMySQL    ? QStringLiteral("longblob")
                                      : QStringLiteral("blob");
    }

    QString TextType(TE2ESystem system, bool other) const
    {
        if (system == esMySQL)
            return QStringLiteral("longtext");
        return other ? QStringLiteral("varchar") : QStringLiteral("text");
    }

    QStringList TargetDDL() const
    {
        const TE2ESystem system = GetParam().Target;
        const QString big = QStringLiteral("(ID integer primary key, T %1, B %2)")
                                .arg(TextType(system, GetParam().OtherTextType), BytesType(system));
        return {WideDDL(), QStringLiteral("create table VNH_Big ") + big,
                QStringLiteral("create table VNH_One ") + big};
    }
};

TEST_P(WideRows, ArriveExactlyWithTheCommitsOfOneStatementPerRow)
{
    TE2EDatabase src(GetParam().Source);
    QStringList values{QStringLiteral("n")};
    for (int c = 1; c <= kColumns; ++c)
        values << QStringLiteral("case when (n + %1) % 97 = 0 then null else n * 10000 + %1 end").arg(c);
    src.Exec({WideDDL(),
              QStringLiteral("with recursive g(n) as (select 1 union all select n + 1 from g where n < %1) "
                             "insert into VNH_Wide select %2 from g")
                  .arg(kWideRows)
                  .arg(values.join(u','))});

    const auto run = [&](bool rowByRow) {
        TE2EDatabase dst(GetParam().Target);
        dst.Exec(TargetDDL());
        TFakeView view;
        view.Buffer = 60; // commit points inside what a batch would take otherwise
        TMigration migration(view);
        migration.SetRowByRow(rowByRow);
        QList<qint64> committed; // the rows another session sees after each row
        const std::unique_ptr<TConnection> counter = dst.Connect();
        view.OnProcessEvents = [&] {
            if (view.Message != QStringLiteral("VNH_Wide"))
                return;
            TQuery count(*counter);
            count.SetSQL(QStringLiteral("select count(*) from VNH_Wide"));
            count.Open();
            committed << count.Fields(0).AsLargeInt();
        };
        QTemporaryDir logDir;
        const TTransferSummary summary = StartTransfer(migration, src.ConfigFile(), dst.ConfigFile(),
                                                       {QStringLiteral("VNH_Wide;+")}, logDir.path());
        EXPECT_EQ(summary.RowsCopied, kWideRows);
        EXPECT_EQ(summary.RowsFailed, 0);
        const std::unique_ptr<TConnection> from = src.Connect();
        const std::unique_ptr<TConnection> to = dst.Connect();
        EXPECT_EQ(CompareTables(*from, *to, QStringLiteral("VNH_Wide"), QStringLiteral("ID")), QStringList());
        return committed;
    };
    const QList<qint64> batched = run(false);
    EXPECT_EQ(batched, run(true));
}

TEST_P(WideRows, LargeValuesArriveExactly)
{
    // Megabytes of text with characters of two, three and four UTF-8 bytes, and bytes of every kind;
    // VNH_One holds a single such row, which goes without other rows of its batch.
    const TE2ESystem system = GetParam().Source;
    TE2EDatabase src(system);
    const QString big = QStringLiteral("(ID integer primary key, T text, B %1)").arg(BytesType(system));
    QString text;
    QString bytes;
    if (system == esPostgreSQL) {
        text = QStringLiteral("repeat('aä€😀', 450000)");
        bytes = QStringLiteral("decode(repeat('00ff7f80415c27', 300000), 'hex')");
    } else {
        text = QStringLiteral("replace(hex(zeroblob(450000)), '00', 'aä€😀')");
        bytes = QStringLiteral("randomblob(2100000)");
    }
    src.Exec({QStringLiteral("create table VNH_Big ") + big, QStringLiteral("create table VNH_One ") + big,
              QStringLiteral("insert into VNH_Big values (1, 'klein', null)"),
              QStringLiteral("insert into VNH_Big select 2, %1, %2").arg(text, bytes),
              QStringLiteral("insert into VNH_Big select 3, 'mittel', %1").arg(bytes),
              QStringLiteral("insert into VNH_Big select 4, %1, null").arg(text),
              QStringLiteral("insert into VNH_Big values (5, 'klein', null)"),
              QStringLiteral("insert into VNH_One select 7, %1, %2").arg(text, bytes)});
    TE2EDatabase dst(GetParam().Target);
    dst.Exec(TargetDDL());
    TFakeView view;
    TMigration migration(view);
    QTemporaryDir logDir;
    const TTransferSummary summary =
        StartTransfer(migration, src.ConfigFile(), dst.ConfigFile(),
                      {QStringLiteral("VNH_Big;+"), QStringLiteral("VNH_One;+")}, logDir.path());
    EXPECT_EQ(summary.RowsCopied, 6);
    EXPECT_EQ(summary.RowsFailed, 0);
    const std::unique_ptr<TConnection> from = src.Connect();
    const std::unique_ptr<TConnection> to = dst.Connect();
    for (const QString& table : {QStringLiteral("VNH_Big"), QStringLiteral("VNH_One")}) {
        const QStringList differences = CompareTables(*from, *to, table, QStringLiteral("ID"));
        // A difference names both values, megabytes each: its start says enough.
        for (const QString& difference : differences)
            ADD_FAILURE() << table.toStdString() << ": " << difference.left(300).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, WideRows,
                         ::testing::Values(TRoute{esSQLite, esSQLite}, TRoute{esSQLite, esPostgreSQL},
                                           TRoute{esSQLite, esMySQL}, TRoute{esPostgreSQL, esPostgreSQL},
                                           TRoute{esPostgreSQL, esSQLite},
                                           TRoute{esPostgreSQL, esPostgreSQL, true}),
                         [](const ::testing::TestParamInfo<TRoute>& info) {
                             return (SystemName(info.param.Source) + QStringLiteral("To") +
                                     SystemName(info.param.Target) +
                                     (info.param.OtherTextType ? QStringLiteral("OtherTextType") : QString()))
                                 .toStdString();
                         });

} // namespace
