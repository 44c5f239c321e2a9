// The check before emptying, end to end through the built program: which table a list name means
// on each side, a list naming a table twice, a table that cannot be emptied, columns only the source
// has, a table with no column to copy, and failed rows of a table without the error flag. Each case
// asserts what source and target hold afterwards, the exit code and the log.

#include "e2e_support.h"
#include "fault_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

/// `name` as a statement of the test's system names it.
QString Q(TE2ESystem system, const QString& name)
{
    if (system == esMySQL)
        return u'`' + QString(name).replace(u'`', QStringLiteral("``")) + u'`';
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

struct TRun {
    int ExitCode = -1;
    QString Output;
    QString Log;
};

class ListCheck : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        if (QString reason = UnavailableReason(GetParam()); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        Src = std::make_unique<TE2EDatabase>(esSQLite);
        Dst = std::make_unique<TE2EDatabase>(GetParam());
    }

    TE2ESystem Target() const { return GetParam(); }
    /// Whether the target keeps two tables whose names differ in letter case only.
    bool CaseSensitiveTarget() const { return Target() != esSQLite; }
    QString T(const QString& name) const { return Q(Target(), name); }
    QString S(const QString& name) const { return Q(esSQLite, name); }

    TRun Run(const QStringList& lines, const QStringList& extra = {})
    {
        const QString list = Dir.filePath(QStringLiteral("tables.txt"));
        WriteListFile(list, lines);
        QProcess program;
        StartProgram(program,
                     QStringList{QStringLiteral("--source"), Src->ConfigFile(), QStringLiteral("--target"),
                                 Dst->ConfigFile(), QStringLiteral("--tables"), list,
                                 QStringLiteral("--log-dir"), Dir.path(), QStringLiteral("--yes")} +
                         extra);
        TRun run;
        run.ExitCode = FinishProgram(program, 120000);
        run.Output = QString::fromUtf8(program.readAll());
        run.Log = QString::fromUtf8(FileBytes(Dir.filePath(QStringLiteral("Transfer_Errors.log"))));
        QFile::remove(Dir.filePath(QStringLiteral("Transfer_Errors.log")));
        return run;
    }

    QStringList Values(const QString& quotedTable, const QString& column = QStringLiteral("W")) const
    {
        auto connection = Dst->Connect();
        return ColumnValues(*connection, quotedTable, column, QStringLiteral("ID"));
    }

    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    QTemporaryDir Dir;
};

// Names the source and target spell differently, names that must be quoted, and a name that fits two
// target tables; the other faults of the check in the same run, which goes on past each of them.
TEST_P(ListCheck, EachTableIsResolvedCheckedAndCounted)
{
    const QString blank = QStringLiteral("VNH Zwei \"A\"");
    Src->Exec({QStringLiteral("create table VNH_Mix (ID integer primary key, W varchar(20))"),
               QStringLiteral("insert into VNH_Mix values (1, 'a'), (2, 'b')"),
               QStringLiteral("create table %1 (ID integer primary key, W varchar(20))").arg(S(blank)),
               QStringLiteral("insert into %1 values (1, 'z')").arg(S(blank)),
               QStringLiteral("create table VNH_Amb (ID integer primary key, W varchar(20))"),
               QStringLiteral("insert into VNH_Amb values (1, 'neu')"),
               QStringLiteral("create table VNH_Keep (ID integer primary key, W varchar(20))"),
               QStringLiteral("insert into VNH_Keep values (1, 'neu')"),
               QStringLiteral(
                   "create table VNH_Extra (ID integer primary key, W varchar(20), Nur integer, Auch text)"),
               QStringLiteral("insert into VNH_Extra values (1, 'x', 7, 't')"),
               QStringLiteral("create table VNH_None (ID integer primary key, W varchar(20))"),
               QStringLiteral("insert into VNH_None values (1, 'neu')"),
               QStringLiteral("create table VNH_Fail (ID integer primary key, W varchar(20), N integer)"),
               QStringLiteral("insert into VNH_Fail values (1, 'gut', 1), (2, 'schlecht', 500)")});

    QStringList target = {
        QStringLiteral("create table %1 (ID integer primary key, W varchar(20))")
            .arg(T(QStringLiteral("VNH_Mix"))),
        QStringLiteral("create table %1 (ID integer primary key, W varchar(20))").arg(T(blank)),
        QStringLiteral("insert into %1 values (9, 'alt')").arg(T(blank)),
        QStringLiteral("create table VNH_Keep (ID integer primary key, W varchar(20))"),
        QStringLiteral("insert into VNH_Keep values (9, 'alt')"),
        QStringLiteral("create table VNH_Extra (ID integer primary key, W varchar(20))"),
        QStringLiteral("create table VNH_None (X integer)"),
        QStringLiteral("insert into VNH_None values (9)"),
        QStringLiteral(
            "create table VNH_Fail (ID integer primary key, W varchar(20), N integer check (N < 100))")};
    if (Target() == esPostgreSQL)
        target << QStringLiteral("create function vnh_keep() returns trigger language plpgsql as "
                                 "$$ begin raise exception 'Loeschen verboten'; end $$")
               << QStringLiteral("create trigger vnh_keep before delete on VNH_Keep for each row "
                                 "execute function vnh_keep()");
    else if (Target() == esMySQL)
        target << QStringLiteral("create trigger vnh_keep before delete on VNH_Keep for each row "
                                 "signal sqlstate '45000' set message_text = 'Loeschen verboten'");
    else if (IsFirebird(Target()))
        target << QStringLiteral("create exception vnh_keep 'Loeschen verboten'")
               << QStringLiteral("create trigger vnh_keep for VNH_Keep before delete as "
                                 "begin exception vnh_keep; end");
    else
        target << QStringLiteral("create trigger vnh_keep before delete on VNH_Keep "
                                 "begin select raise(abort, 'Loeschen verboten'); end")
               << QStringLiteral("create table VNH_Amb (ID integer primary key, W varchar(20))");
    if (CaseSensitiveTarget())
        target << QStringLiteral("create table %1 (ID integer primary key, W varchar(20))")
                      .arg(T(QStringLiteral("vnh_mix")))
               << QStringLiteral("insert into %1 values (9, 'alt')").arg(T(QStringLiteral("vnh_mix")))
               << QStringLiteral("create table %1 (ID integer primary key, W varchar(20))")
                      .arg(T(QStringLiteral("VNH_AMB")))
               << QStringLiteral("insert into %1 values (9, 'alt')").arg(T(QStringLiteral("VNH_AMB")))
               << QStringLiteral("create table %1 (ID integer primary key, W varchar(20))")
                      .arg(T(QStringLiteral("vnh_Amb")))
               << QStringLiteral("insert into %1 values (9, 'alt')").arg(T(QStringLiteral("vnh_Amb")));
    Dst->Exec(target);

    // "Id": the key column as the list writes it, resolved to the target's spelling.
    const QStringList lines = {QStringLiteral("VNH_Mix;;Id"), blank,
                               QStringLiteral("vnh_amb"),     QStringLiteral("VNH_Keep"),
                               QStringLiteral("VNH_Extra"),   QStringLiteral("VNH_None"),
                               QStringLiteral("VNH_Fail")};
    const TRun run = Run(lines);

    // Failed rows and tables not copied count without the error flag.
    EXPECT_EQ(run.ExitCode, 2) << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("fehlerhafte Zeilen: 1"))) << run.Output.toStdString();
    EXPECT_EQ(Values(T(QStringLiteral("VNH_Mix"))), QStringList({"a", "b"}));
    EXPECT_EQ(Values(T(blank)), QStringList({"z"}));
    EXPECT_EQ(Values(QStringLiteral("VNH_Extra")), QStringList({"x"}));
    EXPECT_EQ(Values(QStringLiteral("VNH_Fail")), QStringList({"gut"}));
    EXPECT_FALSE(run.Log.contains(QStringLiteral("VNH_Fail:"))) << run.Log.toStdString();
    // Not emptied, not copied on top of its rows; counted with the tables that did not open.
    EXPECT_EQ(Values(QStringLiteral("VNH_Keep")), QStringList({"alt"}));
    EXPECT_TRUE(run.Log.contains(QStringLiteral("VNH_Keep: "))) << run.Log.toStdString();
    EXPECT_TRUE(run.Log.contains(QStringLiteral("Loeschen verboten"))) << run.Log.toStdString();
    // No column to copy: neither emptied nor filled with rows of defaults.
    EXPECT_EQ(Dst->Count(QStringLiteral("VNH_None")), 1);
    EXPECT_TRUE(run.Log.contains(QStringLiteral("VNH_None: Quelle und Ziel haben keine gemeinsame Spalte")))
        << run.Log.toStdString();
    EXPECT_TRUE(run.Log.contains(
        QStringLiteral("VNH_Extra: Spalten der Quelle ohne Spalte im Ziel, nicht kopiert: Nur, Auch")))
        << run.Log.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("VNH_Extra: Nur, Auch"))) << run.Output.toStdString();
    if (CaseSensitiveTarget()) {
        EXPECT_EQ(Values(T(QStringLiteral("vnh_mix"))), QStringList({"alt"}));
        EXPECT_EQ(Values(T(QStringLiteral("VNH_AMB"))), QStringList({"alt"}));
        EXPECT_EQ(Values(T(QStringLiteral("vnh_Amb"))), QStringList({"alt"}));
        EXPECT_TRUE(run.Log.contains(QStringLiteral("vnh_amb: Der Name \"vnh_amb\" passt im Ziel auf mehrere "
                                                    "Tabellen: \"VNH_AMB\", \"vnh_Amb\"")))
            << run.Log.toStdString();
        EXPECT_TRUE(run.Output.contains(QStringLiteral("Nicht geöffnete Tabellen: 3")))
            << run.Output.toStdString();
    } else {
        EXPECT_EQ(Values(QStringLiteral("VNH_Amb")), QStringList({"neu"}));
        EXPECT_TRUE(run.Output.contains(QStringLiteral("Nicht geöffnete Tabellen: 2")))
            << run.Output.toStdString();
    }
}

// Emptied once and filled twice, the table would hold every row twice: the list is refused before
// anything is emptied.
TEST_P(ListCheck, TableNamedTwiceRefusesTheList)
{
    const QString ddl = QStringLiteral("create table VNH_Twice (ID integer primary key, W varchar(20))");
    Src->Exec({ddl, QStringLiteral("insert into VNH_Twice values (1, 'neu')"),
               QStringLiteral("create table VNH_Other (ID integer primary key, W varchar(20))"),
               QStringLiteral("insert into VNH_Other values (1, 'neu')")});
    Dst->Exec({ddl, QStringLiteral("insert into VNH_Twice values (9, 'alt')"),
               QStringLiteral("create table VNH_Other (ID integer primary key, W varchar(20))"),
               QStringLiteral("insert into VNH_Other values (9, 'alt')")});

    // Blank lines do not open and are no duplicates; a name in another letter case is the same
    // table where the target has only one of that name.
    // (As the target's catalog spells it: the message names it so.)
    const QString again = Target() == esPostgreSQL ? QStringLiteral("vnh_twice")
                          : IsFirebird(Target())   ? QStringLiteral("VNH_TWICE")
                                                   : QStringLiteral("VNH_Twice");
    const TRun run =
        Run({QStringLiteral("VNH_Twice"), QString(), QStringLiteral("VNH_Other"), QString(), again});

    EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(
        QStringLiteral("Die Tabelle \"%1\" steht zweimal in der Tabellenliste: Zeilen 1 und 5").arg(again)))
        << run.Output.toStdString();
    EXPECT_EQ(Values(QStringLiteral("VNH_Twice")), QStringList({"alt"}));
    EXPECT_EQ(Values(QStringLiteral("VNH_Other")), QStringList({"alt"}));
}

// A column the target lacks was not compared: the comparison does not call the table identical.
TEST_P(ListCheck, ComparisonNamesColumnsItLeftOut)
{
    Src->Exec({QStringLiteral("create table VNH_Extra (ID integer primary key, W varchar(20), Nur integer)"),
               QStringLiteral("insert into VNH_Extra values (1, 'x', 7), (2, 'y', 8)")});
    Dst->Exec({QStringLiteral("create table VNH_Extra (ID integer primary key, W varchar(20))")});

    const TRun verified = Run({QStringLiteral("VNH_Extra")}, {QStringLiteral("--verify")});
    EXPECT_EQ(verified.ExitCode, 4) << verified.Output.toStdString();
    EXPECT_EQ(Values(QStringLiteral("VNH_Extra")), QStringList({"x", "y"}));
    EXPECT_TRUE(
        verified.Output.contains(QStringLiteral("nicht geprüfte Spalten (keine Spalte im Ziel): Nur")))
        << verified.Output.toStdString();
    const QString report = QString::fromUtf8(FileBytes(Dir.filePath(QStringLiteral("Transfer_Compare.csv"))));
    EXPECT_TRUE(report.contains(QStringLiteral("VNH_Extra;;Nur;nicht geprüft;keine Spalte im Ziel")))
        << report.toStdString();

    const TRun compared = Run({QStringLiteral("VNH_Extra")}, {QStringLiteral("--compare-only")});
    EXPECT_EQ(compared.ExitCode, 4) << compared.Output.toStdString();
}

// Both spellings on both sides of one system: each side reads and writes the table spelled as the list
// spells it, in key order (the primary key found under its exact name), and the other stays as it was.
TEST_P(ListCheck, SourceAndTargetKeepTablesOfOtherCaseApart)
{
    if (!CaseSensitiveTarget())
        GTEST_SKIP() << "SQLite keeps no two tables whose names differ in letter case only";
    TE2EDatabase source(Target());
    const QStringList ddl = {QStringLiteral("create table %1 (ID integer primary key, W varchar(20))")
                                 .arg(T(QStringLiteral("VNH_Mix"))),
                             QStringLiteral("create table %1 (ID integer primary key, W varchar(20))")
                                 .arg(T(QStringLiteral("vnh_mix")))};
    source.Exec(
        ddl +
        QStringList{QStringLiteral("insert into %1 values (2, 'b')").arg(T(QStringLiteral("VNH_Mix"))),
                    QStringLiteral("insert into %1 values (1, 'a')").arg(T(QStringLiteral("VNH_Mix"))),
                    QStringLiteral("insert into %1 values (5, 'quelle')").arg(T(QStringLiteral("vnh_mix")))});
    Dst->Exec(
        ddl +
        QStringList{QStringLiteral("insert into %1 values (9, 'alt')").arg(T(QStringLiteral("VNH_Mix"))),
                    QStringLiteral("insert into %1 values (9, 'alt')").arg(T(QStringLiteral("vnh_mix")))});
    Src = nullptr;
    const QString list = Dir.filePath(QStringLiteral("tables.txt"));
    WriteListFile(list, {QStringLiteral("VNH_Mix")});
    QProcess program;
    StartProgram(program, {QStringLiteral("--source"), source.ConfigFile(), QStringLiteral("--target"),
                           Dst->ConfigFile(), QStringLiteral("--tables"), list, QStringLiteral("--log-dir"),
                           Dir.path(), QStringLiteral("--yes"), QStringLiteral("--verify")});
    const int exitCode = FinishProgram(program, 120000);
    const QString output = QString::fromUtf8(program.readAll());

    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_EQ(Values(T(QStringLiteral("VNH_Mix"))), QStringList({"a", "b"}));
    EXPECT_EQ(Values(T(QStringLiteral("vnh_mix"))), QStringList({"alt"}));
    auto connection = source.Connect();
    EXPECT_EQ(
        ColumnValues(*connection, T(QStringLiteral("vnh_mix")), QStringLiteral("W"), QStringLiteral("ID")),
        QStringList({"quelle"}));
}

INSTANTIATE_TEST_SUITE_P(Targets, ListCheck,
                         ::testing::Values(esSQLite, esPostgreSQL, esMySQL, esFirebird, esFirebirdFile),
                         [](const auto& info) { return SystemName(info.param).toStdString(); });

} // namespace
