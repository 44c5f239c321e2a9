// Source and target compared by content across systems: equal tables compare equal whatever order
// and types the systems keep, a single changed value is named by table, key and column, and every
// difference after a copy is classified.

#include "e2e_support.h"
#include "system_pair_fixture.h"

#include "transfer/compare/canonical_value.h"
#include "transfer/compare/refused_rows.h"
#include "transfer/compare/table_compare.h"
#include "transfer/compare/transfer_compare.h"
#include "transfer/sql_upd_ins.h"
#include "transfer/table_list.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// One table in each system's own types: exact numbers against REAL, a timestamp against an SQLite
// text, Boolean against small integers, bytes.
QString CmpDDL(TE2ESystem system)
{
    switch (system) {
    case esPostgreSQL:
        return QStringLiteral("create table VNH_Cmp (ID integer primary key, T varchar(20), R numeric(10,2), "
                              "D double precision, TS timestamp(3), B boolean, BIN bytea)");
    case esMySQL:
        return QStringLiteral("create table VNH_Cmp (ID integer primary key, T varchar(20), R decimal(10,2), "
                              "D double, TS datetime(3), B boolean, BIN varbinary(16))");
    case esFirebird:
    case esFirebirdFile:
        return QStringLiteral("create table VNH_Cmp (ID integer not null primary key, T varchar(20), "
                              "R numeric(10,2), D double precision, TS timestamp, B boolean, "
                              "BIN varchar(16) character set octets)");
    case esSQLite:
        break;
    }
    return QStringLiteral(
        "create table VNH_Cmp (ID integer primary key, T varchar(20), R real, D real, TS text, "
        "B boolean, BIN blob)");
}

QString Bytes(TE2ESystem system, const char* hex)
{
    return system == esPostgreSQL ? QStringLiteral("'\\x%1'::bytea").arg(QLatin1String(hex))
                                  : QStringLiteral("X'%1'").arg(QLatin1String(hex));
}

QString Truth(TE2ESystem system, bool value)
{
    // Firebird's BOOLEAN refuses numbers.
    if (system == esPostgreSQL || IsFirebird(system))
        return value ? QStringLiteral("true") : QStringLiteral("false");
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The rows of VNH_Cmp; `reversed` inserts them the other way round.
QStringList CmpRows(TE2ESystem system, bool reversed)
{
    QStringList rows = {
        QStringLiteral("insert into VNH_Cmp values (1, 'Abc ', 0.99, 0.30000000000000004, "
                       "'2021-01-01 00:00:00', %1, %2)")
            .arg(Truth(system, true), Bytes(system, "00FF10")),
        QStringLiteral(
            "insert into VNH_Cmp values (2, 'abc', 12.5, -1e-7, '2021-06-30 12:34:56.789', %1, %2)")
            .arg(Truth(system, false), Bytes(system, "")),
        QStringLiteral("insert into VNH_Cmp values (3, '', 0, 1e20, '1999-12-31 23:59:59', NULL, NULL)"),
        QStringLiteral("insert into VNH_Cmp values (4, NULL, NULL, NULL, NULL, %1, %2)")
            .arg(Truth(system, true), Bytes(system, "41")),
        QStringLiteral(
            "insert into VNH_Cmp values (5, 'Müller ''ß''', -3.10, 2.5, '2000-02-29 08:00:00', NULL, NULL)"),
    };
    if (reversed)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

// A text key, whose order differs between the systems' collations.
const QStringList kCodes = {QStringLiteral("a"),  QStringLiteral("B"), QStringLiteral("b"),
                            QStringLiteral("_x"), QStringLiteral("Ä"), QStringLiteral("10"),
                            QStringLiteral("9"),  QStringLiteral("a-")};

void FillCodes(const TE2EDatabase& db, bool reversed)
{
    // MariaDB's default collation takes "a" and "A" for one key.
    const QString collation = db.System() == esMySQL ? QStringLiteral(" collate utf8mb4_bin") : QString();
    QStringList statements = {
        QStringLiteral("create table VNH_Code (Code varchar(10)%1 not null primary key, N integer)")
            .arg(collation)};
    for (qsizetype i = 0; i < kCodes.size(); ++i) {
        const qsizetype at = reversed ? kCodes.size() - 1 - i : i;
        statements << QStringLiteral("insert into VNH_Code values ('%1', %2)").arg(kCodes.at(at)).arg(at);
    }
    db.Exec(statements);
}

struct TCompared {
    TTableComparison Table;
    QList<TCompareDifference> Differences;
};

TCompared Compare(const TE2EDatabase& src, const TE2EDatabase& dst, const QString& line,
                  qint64 bucketRows = 200000)
{
    auto source = src.Connect();
    auto target = dst.Connect();
    TCompareSetup setup;
    setup.Source = &DatabaseSystemOf(src.System());
    setup.Target = &DatabaseSystemOf(dst.System());
    setup.BucketRows = bucketRows;
    TCompared result;
    result.Table = CompareTable(*source, *target, ParseTableLine(line, *setup.Target), setup,
                                [&result](const TCompareDifference& d) { result.Differences << d; });
    return result;
}

QString Describe(const QList<TCompareDifference>& differences)
{
    QStringList lines;
    for (const TCompareDifference& d : differences)
        lines << QStringLiteral("%1 [%2] %3 %4 (%5): %6 -> %7")
                     .arg(d.Table, d.Key, d.Column, d.Class, d.Rule, d.SourceValue, d.TargetValue);
    return lines.join(u'\n');
}

class CompareSystems : public TSystemPairTest {
protected:
    void SetUp() override
    {
        TSystemPairTest::SetUp();
        if (IsSkipped())
            return;
        Src->Exec(QStringList{CmpDDL(Src->System())} + CmpRows(Src->System(), false));
        Dst->Exec(QStringList{CmpDDL(Dst->System())} + CmpRows(Dst->System(), true));
    }
};

TEST_P(CompareSystems, EqualTablesFilledIndependentlyCompareEqual)
{
    FillCodes(*Src, false);
    FillCodes(*Dst, true);
    // One bucket, and rows spread over several buckets.
    for (qint64 bucketRows : {qint64(200000), qint64(2)}) {
        for (const QString& line : {QStringLiteral("VNH_Cmp"), QStringLiteral("VNH_Code")}) {
            const TCompared result = Compare(*Src, *Dst, line, bucketRows);
            ASSERT_TRUE(result.Table.Checked) << result.Table.Reason.toStdString();
            EXPECT_TRUE(result.Differences.isEmpty()) << line.toStdString() << "\n"
                                                      << Describe(result.Differences).toStdString();
            EXPECT_EQ(result.Table.Identical, result.Table.SourceRows);
            EXPECT_EQ(result.Table.TargetRows, result.Table.SourceRows);
            EXPECT_TRUE(result.Table.MatchedBy.startsWith(QStringLiteral("Primärschlüssel")))
                << result.Table.MatchedBy.toStdString();
        }
    }
}

TEST_P(CompareSystems, ASingleChangedValueIsNamedByKeyAndColumn)
{
    const TE2ESystem target = Dst->System();
    struct TCase {
        const char* Column;
        QString Value;
    };
    const std::vector<TCase> cases = {
        {"T", QStringLiteral("'Abc'")},                  // a trailing blank less
        {"T", QStringLiteral("'abc '")},                 // letter case
        {"TS", QStringLiteral("'2021-01-01 00:00:01'")}, // one second
        {"D", QStringLiteral("0.3000000000000001")},     // the last bit of the double
        {"BIN", Bytes(target, "00FF11")},                // one byte
        {"R", QStringLiteral("0.98")},
        {"B", Truth(target, false)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Column) + " = " + c.Value.toStdString());
        Dst->Exec(QStringList{QStringLiteral("delete from VNH_Cmp")} + CmpRows(target, false) +
                  QStringList{QStringLiteral("update VNH_Cmp set %1 = %2 where ID = 1")
                                  .arg(QLatin1String(c.Column), c.Value)});
        const TCompared result = Compare(*Src, *Dst, QStringLiteral("VNH_Cmp"));
        ASSERT_EQ(result.Differences.size(), 1) << Describe(result.Differences).toStdString();
        const TCompareDifference& d = result.Differences.first();
        EXPECT_EQ(d.Table, QStringLiteral("VNH_Cmp"));
        EXPECT_EQ(d.Key.toUpper(), QStringLiteral("ID=1"));
        EXPECT_EQ(d.Column.toUpper(), QLatin1String(c.Column));
        EXPECT_EQ(d.Class, kdcDiffering);
        EXPECT_NE(d.SourceValue, d.TargetValue);
        EXPECT_EQ(result.Table.Differing, 1);
        EXPECT_EQ(result.Table.Identical, 4);
        EXPECT_TRUE(result.Table.HasUnexplained());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CompareSystems,
    ::testing::Values(TSystemPair{esSQLite, esPostgreSQL}, TSystemPair{esPostgreSQL, esMySQL},
                      TSystemPair{esMySQL, esSQLite}, TSystemPair{esPostgreSQL, esPostgreSQL},
                      TSystemPair{esPostgreSQL, esFirebird}, TSystemPair{esFirebirdFile, esPostgreSQL}),
    [](const auto& info) {
        return (SystemName(info.param.first) + QStringLiteral("To") + SystemName(info.param.second))
            .toStdString();
    });

// On SQLite by buckets; between PostgreSQL databases as COPY text lines, merged in key order where
// the key is a whole number.
class CompareRows : public ::testing::TestWithParam<TE2ESystem> {};

TEST_P(CompareRows, MissingExtraDuplicatesWithoutKeyAndTablesThatDoNotOpen)
{
    if (QString reason = UnavailableReason(GetParam()); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TE2EDatabase src(GetParam());
    TE2EDatabase dst(GetParam());
    // One row a statement: Firebird has no multi-row VALUES.
    const QStringList ddl = {QStringLiteral("create table VNH_K (ID integer primary key, V varchar(20))"),
                             QStringLiteral("create table VNH_NoKey (A integer, V varchar(20))")};
    src.Exec(ddl + QStringList{QStringLiteral("insert into VNH_K values (1, 'x')"),
                               QStringLiteral("insert into VNH_K values (2, 'y')"),
                               QStringLiteral("insert into VNH_K values (3, 'z')"),
                               QStringLiteral("insert into VNH_NoKey values (1, 'a')"),
                               QStringLiteral("insert into VNH_NoKey values (1, 'a')"),
                               QStringLiteral("insert into VNH_NoKey values (2, 'b')"),
                               QStringLiteral("create table VNH_OnlySource (ID integer)")});
    dst.Exec(ddl + QStringList{QStringLiteral("insert into VNH_K values (1, 'x')"),
                               QStringLiteral("insert into VNH_K values (3, 'z')"),
                               QStringLiteral("insert into VNH_K values (4, 'w')"),
                               QStringLiteral("insert into VNH_NoKey values (2, 'b')"),
                               QStringLiteral("insert into VNH_NoKey values (1, 'a')"),
                               QStringLiteral("insert into VNH_NoKey values (1, 'c')")});

    TCompared k = Compare(src, dst, QStringLiteral("VNH_K"));
    EXPECT_EQ(k.Table.Missing, 1);
    EXPECT_EQ(k.Table.Extra, 1);
    EXPECT_EQ(k.Table.Identical, 2);
    QStringList seen;
    for (const TCompareDifference& d : k.Differences)
        seen << (d.Key + u' ' + d.Class).toLower(); // PostgreSQL and Firebird change the letter case
    seen.sort();
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("id=2 fehlt im ziel"), QStringLiteral("id=4 zusätzlich im ziel")}));

    // Without a key the whole row is matched, a duplicate row counting as often as it stands.
    TCompared noKey = Compare(src, dst, QStringLiteral("VNH_NoKey"));
    EXPECT_EQ(noKey.Table.MatchedBy, QStringLiteral("ganze Zeile (kein Schlüssel)"));
    EXPECT_EQ(noKey.Table.Identical, 2);
    EXPECT_EQ(noKey.Table.Missing, 1);
    EXPECT_EQ(noKey.Table.Extra, 1);

    // The key columns of the list line match rows where the catalog names none; its skip
    // columns are not compared.
    TCompared listed = Compare(src, dst, QStringLiteral("VNH_NoKey;;A;V"));
    EXPECT_EQ(listed.Table.MatchedBy, QStringLiteral("Schlüssel der Tabellenliste: A"));

    TCompared missing = Compare(src, dst, QStringLiteral("VNH_OnlySource"));
    EXPECT_FALSE(missing.Table.Checked);
    EXPECT_TRUE(missing.Table.Reason.contains(QStringLiteral("VNH_OnlySource"), Qt::CaseInsensitive))
        << missing.Table.Reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Systems, CompareRows, ::testing::Values(esSQLite, esPostgreSQL, esFirebird),
                         [](const auto& info) { return SystemName(info.param).toStdString(); });

QString TimestampType(TE2ESystem system)
{
    return system == esPostgreSQL || IsFirebird(system) ? QStringLiteral("timestamp")
                                                        : QStringLiteral("datetime");
}

// The rules of the copy, the refused rows and an independent change afterwards, through the engine
// as the window and the headless run drive it, row by row and in batches.
// Source, target, row by row.
class CompareAfterCopy : public ::testing::TestWithParam<std::tuple<TE2ESystem, TE2ESystem, bool>> {};

TEST_P(CompareAfterCopy, DifferencesAreClassified)
{
    const auto [from, system, rowByRow] = GetParam();
    for (TE2ESystem needed : {from, system}) {
        if (QString reason = UnavailableReason(needed); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }
    TE2EDatabase src(from);
    TE2EDatabase dst(system);
    src.Exec(
        {QStringLiteral("create table VNH_Rule (ID integer primary key, T varchar(40), DT %1, N integer)")
             .arg(TimestampType(from)),
         QStringLiteral("insert into VNH_Rule values (1, 'gleich', '2020-05-05 10:00:00', 1)"),
         QStringLiteral("insert into VNH_Rule values (2, '   ', '2020-05-05 10:00:00', 2)"),
         QStringLiteral("insert into VNH_Rule values (3, 'alt', '1850-01-01 00:00:00', 3)"),
         QStringLiteral("insert into VNH_Rule values (4, 'spät', '2070-01-01 00:00:00', 4)"),
         QStringLiteral("insert into VNH_Rule values (5, 'abgelehnt', '2020-05-05 10:00:00', 5)"),
         QStringLiteral("insert into VNH_Rule values (6, '{\\rtf1\\ansi Hallo}', NULL, 6)"),
         QStringLiteral("insert into VNH_Rule values (7, 'nachher', NULL, 7)")});
    const QString timestamp = TimestampType(system);
    dst.Exec({QStringLiteral("create table VNH_Rule (ID integer primary key, T varchar(40), DT %1, "
                             "N integer check (N <> 5))")
                  .arg(timestamp)});

    QTemporaryDir logDir;
    TFakeView view;
    TMigration migration(view);
    migration.SetRowByRow(rowByRow);
    TTransferCompare compare(migration);
    const QStringList lines = {QStringLiteral("VNH_Rule;+"), QStringLiteral("VNH_Absent;+")};
    TTransferSummary summary =
        StartTransfer(migration, src.ConfigFile(), dst.ConfigFile(), lines, logDir.path(), [&] {
            QString error;
            ASSERT_TRUE(compare.Start(error)) << error.toStdString();
            compare.AttachToRun();
        });
    QString error;
    ASSERT_TRUE(compare.Finish(error)) << error.toStdString();
    EXPECT_EQ(summary.RowsFailed, 1);

    const QList<TTableComparison>& tables = compare.Report().Tables();
    ASSERT_EQ(tables.size(), 2);
    const TTableComparison& rule = tables.at(0);
    ASSERT_TRUE(rule.Checked) << rule.Reason.toStdString();
    EXPECT_EQ(rule.Identical, 2);     // rows 1 and 7
    EXPECT_EQ(rule.ChangedByRule, 4); // blank text, date below and above the limits, RTF
    EXPECT_EQ(rule.Refused, 1);
    EXPECT_EQ(rule.Differing + rule.Missing + rule.Extra, 0);
    EXPECT_FALSE(compare.Report().HasUnexplained());
    EXPECT_FALSE(tables.at(1).Checked);
    EXPECT_EQ(tables.at(1).Table, QStringLiteral("VNH_Absent"));

    const QString csv = QString::fromUtf8(FileBytes(TCompareReport::PathIn(logDir.path())));
    for (const QString& expected :
         {QStringLiteral("VNH_Rule;ID=2;T;durch Regel geändert;leerer Text als NULL;'   ';NULL"),
          QStringLiteral("VNH_Rule;ID=3;DT;durch Regel geändert;Datum außerhalb 1900-01-01 00:00:00 bis "
                         "2079-06-06 00:00:00: Vorgabe des Ziels;1850-01-01 00:00:00.000;NULL"),
          QStringLiteral("VNH_Rule;ID=4;DT;durch Regel geändert;Datum auf die Grenze"),
          QStringLiteral("VNH_Rule;ID=5;;abgelehnt;"),
          QStringLiteral("VNH_Rule;ID=6;T;durch Regel geändert;RTF als Text;"),
          QStringLiteral("VNH_Absent;;;nicht geprüft;")})
        // (PostgreSQL names the columns in lower case.)
        EXPECT_TRUE(csv.contains(expected, Qt::CaseInsensitive)) << expected.toStdString() << "\n"
                                                                 << csv.toStdString();
    // The error log keeps its own lines.
    EXPECT_TRUE(QString::fromUtf8(FileBytes(migration.ErrorLogPath())).startsWith(QStringLiteral("VNH_")));

    // Changed afterwards by something else: compared alone, it is a difference no rule explains.
    dst.Exec({QStringLiteral("update VNH_Rule set T = 'Gleich' where ID = 1")});
    TFakeView laterView;
    TMigration later(laterView);
    ASSERT_EQ(later.TestConnections(src.ConfigFile(), dst.ConfigFile(), logDir.path()), QString());
    later.SetErrDir(logDir.path());
    later.SetTableList(lines);
    TTransferCompare again(later);
    ASSERT_TRUE(again.Start(error));
    again.CompareAll();
    ASSERT_TRUE(again.Finish(error));
    EXPECT_TRUE(again.Report().HasUnexplained());
    EXPECT_EQ(again.Report().Tables().at(0).Differing, 1);
    // Without the copy's record of refused rows, the refused row is missing.
    EXPECT_EQ(again.Report().Tables().at(0).Missing, 1);
}

std::string
CompareAfterCopyName(const ::testing::TestParamInfo<std::tuple<TE2ESystem, TE2ESystem, bool>>& info)
{
    const auto [from, to, rowByRow] = info.param;
    const QString source = from == esSQLite ? QString() : SystemName(from) + QStringLiteral("To");
    return (source + SystemName(to) + (rowByRow ? QStringLiteral("RowByRow") : QStringLiteral("Batches")))
        .toStdString();
}

INSTANTIATE_TEST_SUITE_P(Targets, CompareAfterCopy,
                         ::testing::Combine(::testing::Values(esSQLite),
                                            ::testing::Values(esSQLite, esPostgreSQL, esMySQL, esFirebird),
                                            ::testing::Bool()),
                         CompareAfterCopyName);
INSTANTIATE_TEST_SUITE_P(FromFirebird, CompareAfterCopy,
                         ::testing::Combine(::testing::Values(esFirebirdFile),
                                            ::testing::Values(esPostgreSQL), ::testing::Bool()),
                         CompareAfterCopyName);
// Between PostgreSQL databases rows are copied and compared as COPY text lines.
INSTANTIATE_TEST_SUITE_P(FromPostgreSQL, CompareAfterCopy,
                         ::testing::Combine(::testing::Values(esPostgreSQL), ::testing::Values(esPostgreSQL),
                                            ::testing::Bool()),
                         CompareAfterCopyName);

QString ProgramPath()
{
#ifdef VNH_TRANSFER_PROGRAM
    return QStringLiteral(VNH_TRANSFER_PROGRAM);
#else
    return {};
#endif
}

std::pair<int, QString> RunProgram(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(ProgramPath(), arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// The program run headless with --verify after the copy and with --compare-only, Firebird as source
// and as target included.
class CompareHeadless : public TSystemPairTest {};

TEST_P(CompareHeadless, VerifyAfterCopyThenCompareOnlyWithExitCodeFour)
{
    if (ProgramPath().isEmpty() || !QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program VNH_Transfer is not built";
    if (IsSkipped())
        return;
    const TE2EDatabase& src = *Src;
    const TE2EDatabase& dst = *Dst;
    QStringList rows;
    for (int i = 1; i <= 3; ++i)
        rows << QStringLiteral("insert into VNH_Ok values (%1, %1)").arg(i)
             << QStringLiteral("insert into VNH_Check values (%1, %1)").arg(i);
    src.Exec(QStringList{QStringLiteral("create table VNH_Ok (ID integer primary key, I integer)"),
                         QStringLiteral("create table VNH_Check (ID integer primary key, I integer)")} +
             rows);
    dst.Exec({QStringLiteral("create table VNH_Ok (ID integer primary key, I integer)"),
              QStringLiteral("create table VNH_Check (ID integer primary key, I integer check (I <> 3))")});
    QTemporaryDir work;
    const QString list = work.filePath(QStringLiteral("VNH_Tables.txt"));
    {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("VNH_Ok;+\r\nVNH_Check;+\r\n");
    }
    const QStringList common = {QStringLiteral("--source"),  src.ConfigFile(),
                                QStringLiteral("--target"),  dst.ConfigFile(),
                                QStringLiteral("--tables"),  list,
                                QStringLiteral("--log-dir"), work.path()};
    const QString report = work.filePath(QStringLiteral("Transfer_Compare.csv"));
    // PostgreSQL and Firebird spell the column names in their own letter case.
    const auto contains = [](const QString& text, const QString& part) {
        return text.contains(part, Qt::CaseInsensitive);
    };

    // The refused row is explained: the copy's own code stays.
    auto [code, output] =
        RunProgram(common + QStringList{QStringLiteral("--yes"), QStringLiteral("--verify")});
    EXPECT_EQ(code, 2) << output.toStdString();
    EXPECT_TRUE(
        output.contains(QStringLiteral("VNH_Check: Quelle 3, Ziel 2, identisch 2, durch Regel geändert 0, "
                                       "abgelehnt 1, abweichend 0, fehlend 0, zusätzlich 0")))
        << output.toStdString();
    EXPECT_TRUE(
        output.contains(QStringLiteral("VNH_Ok: Quelle 3, Ziel 3, identisch 3, durch Regel geändert 0, "
                                       "abgelehnt 0, abweichend 0, fehlend 0, zusätzlich 0")))
        << output.toStdString();
    const QString csv = QString::fromUtf8(FileBytes(report));
    EXPECT_TRUE(csv.startsWith(QStringLiteral("Tabelle;Schlüssel;Spalte;Klasse;Regel;Quelle;Ziel\r\n")))
        << csv.toStdString();
    EXPECT_TRUE(contains(csv, QStringLiteral("\r\nVNH_Check;ID=3;;abgelehnt;"))) << csv.toStdString();
    const QByteArray errorLog = FileBytes(work.filePath(QStringLiteral("Transfer_Errors.log")));
    EXPECT_TRUE(errorLog.startsWith("VNH_Check: ")) << errorLog.constData();

    // Changed by something else, compared without copying: exit 4, the row and column named, and
    // nothing emptied.
    dst.Exec({QStringLiteral("update VNH_Ok set I = 20 where ID = 2")});
    std::tie(code, output) = RunProgram(common + QStringList{QStringLiteral("--compare-only")});
    EXPECT_EQ(code, 4) << output.toStdString();
    EXPECT_TRUE(contains(output, QStringLiteral("VNH_Ok ID=2: abweichend, Spalte I: Quelle 2, Ziel 20")))
        << output.toStdString();
    EXPECT_EQ(dst.Count(QStringLiteral("VNH_Ok")), 3);
    EXPECT_TRUE(
        contains(QString::fromUtf8(FileBytes(report)), QStringLiteral("VNH_Ok;ID=2;I;abweichend;;2;20")));
    EXPECT_EQ(FileBytes(work.filePath(QStringLiteral("Transfer_Errors.log"))), errorLog);

    // A row missing from the target is no rule's doing either.
    dst.Exec({QStringLiteral("update VNH_Ok set I = 2 where ID = 2"),
              QStringLiteral("delete from VNH_Ok where ID = 1")});
    std::tie(code, output) = RunProgram(common + QStringList{QStringLiteral("--compare-only")});
    EXPECT_EQ(code, 4) << output.toStdString();
    EXPECT_TRUE(contains(QString::fromUtf8(FileBytes(report)), QStringLiteral("VNH_Ok;ID=1;;fehlt im Ziel;")))
        << FileBytes(report).constData();

    dst.Exec({QStringLiteral("insert into VNH_Ok values (1, 1)")});
    src.Exec({QStringLiteral("delete from VNH_Check where ID = 3")});
    std::tie(code, output) = RunProgram(common + QStringList{QStringLiteral("--compare-only")});
    EXPECT_EQ(code, 0) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CompareHeadless,
    ::testing::Values(TSystemPair{esSQLite, esSQLite}, TSystemPair{esPostgreSQL, esFirebird},
                      TSystemPair{esFirebirdFile, esPostgreSQL}, TSystemPair{esFirebird, esFirebirdFile}),
    [](const auto& info) {
        return (SystemName(info.param.first) + QStringLiteral("To") + SystemName(info.param.second))
            .toStdString();
    });

TEST(CompareHeadlessHelp, NamesCompareOnlyAndItsExitCode)
{
    if (ProgramPath().isEmpty() || !QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program VNH_Transfer is not built";
    const auto [code, output] = RunProgram({QStringLiteral("--help")});
    EXPECT_TRUE(output.contains(QStringLiteral("--compare-only")) &&
                output.contains(QStringLiteral("4 verglichen")))
        << output.toStdString();
}

TEST(CanonicalValue, NumbersDatesAndTextAcrossStorageForms)
{
    struct TCase {
        QVariant A;
        QVariant B;
        TCompareKind Kind;
        bool Equal;
    };
    const std::vector<TCase> cases = {
        {QVariant(0.99), QVariant(QStringLiteral("0.990")), ckNumber, true},
        {QVariant(qlonglong(5)), QVariant(5.0), ckNumber, true},
        {QVariant(1e20), QVariant(QStringLiteral("100000000000000000000")), ckNumber, true},
        {QVariant(0.1 + 0.2), QVariant(0.3), ckNumber, false},
        {QVariant(QStringLiteral("-0.00")), QVariant(qlonglong(0)), ckNumber, true},
        {QVariant(true), QVariant(qlonglong(1)), ckBoolean, true},
        {QVariant(QStringLiteral("2021-01-01 00:00:00")), QVariant(EncodeDate(2021, 1, 1)), ckDateTime, true},
        {QVariant(QStringLiteral("2021-01-01 00:00:01")), QVariant(EncodeDate(2021, 1, 1)), ckDateTime,
         false},
        {QVariant(QStringLiteral("a")), QVariant(QStringLiteral("A")), ckText, false},
        {QVariant(QStringLiteral("")), QVariant(), ckText, false},
        {QVariant(QStringLiteral("abc")), QVariant(qlonglong(0)), ckNumber, false},
        // A double keeps the sign of zero; no decimal does.
        {QVariant(-0.0), QVariant(0.0), ckNumber, false},
        {QVariant(-0.0), QVariant(QStringLiteral("-0")), ckNumber, false},
        {QVariant(-0.0), QVariant(-0.0), ckNumber, true},
        // Trailing blanks pad a fixed-length text; leading ones and other characters count.
        {QVariant(QStringLiteral("ab   ")), QVariant(QStringLiteral("ab")), ckPaddedText, true},
        {QVariant(QStringLiteral("ab   ")), QVariant(QStringLiteral("ab")), ckText, false},
        {QVariant(QStringLiteral(" ab")), QVariant(QStringLiteral("ab")), ckPaddedText, false},
        {QVariant(QStringLiteral("ab\t")), QVariant(QStringLiteral("ab")), ckPaddedText, false},
        {QVariant(QStringLiteral("   ")), QVariant(QStringLiteral("")), ckPaddedText, true},
        {QVariant(QStringLiteral("   ")), QVariant(), ckPaddedText, false},
    };
    for (const TCase& c : cases) {
        const QByteArray a = CanonicalValue(c.A, c.Kind);
        const QByteArray b = CanonicalValue(c.B, c.Kind);
        EXPECT_EQ(a == b && a.isNull() == b.isNull(), c.Equal) << a.constData() << " / " << b.constData();
    }
}

} // namespace
