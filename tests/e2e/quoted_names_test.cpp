// Column names that a statement can only mean when they are quoted (a blank, a double quote, reserved
// words, mixed case) next to names written without quotes, end to end through the built program
// between every kind of system: the copy, the comparison after it and the key order a resume reads in.

#include "e2e_support.h"
#include "fault_support.h"

#include "db/query.h"
#include "transfer/get_db_format.h"
#include "transfer/table_order.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

/// `name` as the test's own statements on `system` name it.
QString Q(TE2ESystem system, const QString& name)
{
    if (system == esMySQL)
        return u'`' + QString(name).replace(u'`', QStringLiteral("``")) + u'`';
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The source's columns in table order; "Wert" is written without quotes, so each system folds it.
const QStringList kColumns = {QStringLiteral("select"),     QStringLiteral("Mit Blank"),
                              QStringLiteral("Zitat\"X"),   QStringLiteral("order"),
                              QStringLiteral("GrossKlein"), QStringLiteral("Nicht Kopiert")};

QString NamesTableDDL(TE2ESystem system)
{
    const auto q = [system](const QString& name) { return Q(system, name); };
    return QStringLiteral("create table VNH_Namen (%1 integer not null primary key, %2 varchar(20), "
                          "%3 varchar(20), %4 integer, %5 varchar(20), Wert varchar(20), %6 varchar(20))")
        .arg(q(kColumns[0]), q(kColumns[1]), q(kColumns[2]), q(kColumns[3]), q(kColumns[4]), q(kColumns[5]));
}

/// Every row of the table in key order, its values joined by "|" ("NULL" for NULL).
QStringList Rows(const TE2EDatabase& database, const QString& condition = {})
{
    const TE2ESystem system = database.System();
    QStringList columns;
    for (const QString& name : kColumns)
        columns << Q(system, name);
    columns.insert(5, QStringLiteral("Wert"));
    auto connection = database.Connect();
    TQuery query(*connection);
    query.SetSQL(QStringLiteral("select %1 from VNH_Namen%2 order by %3")
                     .arg(columns.join(QStringLiteral(", ")),
                          condition.isEmpty() ? QString() : QStringLiteral(" where ") + condition,
                          Q(system, kColumns[0])));
    query.Open();
    QStringList rows;
    for (; !query.Eof(); query.Next()) {
        QStringList values;
        for (int i = 0; i < query.FieldCount(); ++i)
            values << (query.Fields(i).IsNull() ? QStringLiteral("NULL") : query.Fields(i).AsString());
        rows << values.join(u'|');
    }
    return rows;
}

class QuotedNames : public ::testing::TestWithParam<std::pair<TE2ESystem, TE2ESystem>> {
protected:
    void SetUp() override
    {
        if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        for (TE2ESystem system : {GetParam().first, GetParam().second}) {
            if (QString reason = UnavailableReason(system); !reason.isEmpty())
                GTEST_SKIP() << reason.toStdString();
        }
        Src = std::make_unique<TE2EDatabase>(GetParam().first);
        Dst = std::make_unique<TE2EDatabase>(GetParam().second);
    }

    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    QTemporaryDir Dir;
};

// The list names the key in other letters than the table ("SELECT" for "select") and a skip column
// in small letters: both are resolved to the target's spelling. The comparison reads both sides in
// the order of the key "select", which must be quoted for that.
TEST_P(QuotedNames, ReachTheTargetAndAreCompared)
{
    Src->Exec({NamesTableDDL(Src->System()),
               QStringLiteral("insert into VNH_Namen values (1, 'a b', 'q\"1', 10, 'Gross', 'w1', 'nein')"),
               QStringLiteral("insert into VNH_Namen values (2, NULL, 'q''2', NULL, 'klein', NULL, 'nein')"),
               QStringLiteral("insert into VNH_Namen values (3, 'c', NULL, -3, NULL, 'w3', NULL)")});
    Dst->Exec({NamesTableDDL(Dst->System()),
               QStringLiteral("insert into VNH_Namen values (7, 'alt', 'alt', 7, 'alt', 'alt', 'alt')")});

    const QString list = Dir.filePath(QStringLiteral("tables.txt"));
    WriteListFile(list, {QStringLiteral("VNH_Namen;+;SELECT;nicht kopiert")});
    QProcess program;
    StartProgram(program, {QStringLiteral("--source"), Src->ConfigFile(), QStringLiteral("--target"),
                           Dst->ConfigFile(), QStringLiteral("--tables"), list, QStringLiteral("--log-dir"),
                           Dir.path(), QStringLiteral("--yes"), QStringLiteral("--verify")});
    const int exitCode = FinishProgram(program, 180000);
    const QString output = QString::fromUtf8(program.readAll());
    const QString log = QString::fromUtf8(FileBytes(Dir.filePath(QStringLiteral("Transfer_Errors.log"))));

    EXPECT_EQ(exitCode, 0) << output.toStdString() << log.toStdString();
    EXPECT_TRUE(log.isEmpty()) << log.toStdString();
    // A Firebird target takes no skip list: every column is copied there.
    const bool skipped = !IsFirebird(Dst->System());
    const QString notCopied = skipped ? QStringLiteral("NULL") : QStringLiteral("nein");
    EXPECT_EQ(Rows(*Dst), (QStringList{QStringLiteral("1|a b|q\"1|10|Gross|w1|") + notCopied,
                                       QStringLiteral("2|NULL|q'2|NULL|klein|NULL|") + notCopied,
                                       QStringLiteral("3|c|NULL|-3|NULL|w3|NULL")}));

    // The rows after a committed key, as a resume reads on from there, on both sides.
    for (const TE2EDatabase* side : {Src.get(), Dst.get()}) {
        auto connection = side->Connect();
        const QString after = AfterPositionCondition(
            {kColumns[0], kColumns[3]}, {qlonglong(1), qlonglong(10)}, GetDBProviderType(*connection));
        EXPECT_EQ(Rows(*side, after).size(), 2) << after.toStdString();
        EXPECT_TRUE(Rows(*side, after).first().startsWith(u'2')) << SystemName(side->System()).toStdString();
    }
}

std::string PairName(const ::testing::TestParamInfo<std::pair<TE2ESystem, TE2ESystem>>& info)
{
    return (SystemName(info.param.first) + QStringLiteral("To") + SystemName(info.param.second))
        .toStdString();
}

// Each system once as the source and once as the target.
INSTANTIATE_TEST_SUITE_P(Systems, QuotedNames,
                         ::testing::Values(std::pair{esSQLite, esPostgreSQL},
                                           std::pair{esPostgreSQL, esMySQL}, std::pair{esMySQL, esFirebird},
                                           std::pair{esFirebird, esSQLite}),
                         PairName);

} // namespace
