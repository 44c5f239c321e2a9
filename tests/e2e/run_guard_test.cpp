// What the program must find out before it changes anything, run as the user runs it: a target that
// is the source under another name, tables that cannot be opened, a log folder that cannot be
// written, a wrong --buffer; and the words that tell the user why.

#include "e2e_support.h"
#include "fault_support.h"

#include "config/ini_file.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kSection = QStringLiteral("Korvinconnection");

// Result of one run of the program; ExitCode stays -1 until FinishProgram has returned.
struct TRun {
    int ExitCode = -1;
    QString Output;
};

// Starts the program with the given arguments, waits up to 120 seconds through FinishProgram, and
// only then reads what the process left readable.
TRun RunProgram(const QStringList& arguments)
{
    QProcess process;
    StartProgram(process, arguments);
    TRun run;
    run.ExitCode = FinishProgram(process, 120000);
    run.Output = QString::fromUtf8(process.readAll());
    return run;
}

/// A copy of a configuration file with some keys changed.
QString ConfigCopy(const QString& from, const QString& to, const QList<QPair<QString, QString>>& keys)
{
    // QFile::copy does not overwrite an existing file, so the old copy is removed first; this lets
    // SourceAliases write the same file names again.
    QFile::remove(to);
    // An empty result tells the caller the copy failed; the test asserts each alias is non-empty.
    if (!QFile::copy(from, to))
        return {};
    // Each key is written into the Korvinconnection section through its own TIniFile; an empty
    // value writes an empty key, as the no-provider case needs.
    for (const auto& [key, value] : keys)
        TIniFile(to).WriteString(kSection, key, value);
    return to;
}

/// Source and target are two databases of one system, each holding VNH_A.
class RunGuardBase : public ::testing::TestWithParam<TE2ESystem> {
protected:
    // Skips when the program is not built or the system is unavailable; otherwise creates two
    // databases of the parameter's system, source VNH_A with IDs 1, 2, 3 and target VNH_A with ID
    // 99, and a list naming only VNH_A.
    void SetUp() override
    {
        if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        const QString reason = UnavailableReason(GetParam());
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        Src = std::make_unique<TE2EDatabase>(GetParam());
        Dst = std::make_unique<TE2EDatabase>(GetParam());
        const QString ddl = QStringLiteral("create table VNH_A (ID integer primary key, I integer)");
        Src->Exec({ddl, QStringLiteral("insert into VNH_A values (1, 10)"),
                   QStringLiteral("insert into VNH_A values (2, 20)"),
                   QStringLiteral("insert into VNH_A values (3, 30)")});
        // Row 99 is not in the source, so it is a marker: if it survives, the target table was
        // left alone; if 1, 2, 3 appear without it, a copy emptied and filled the table.
        Dst->Exec({ddl, QStringLiteral("insert into VNH_A values (99, 990)")});
        TableList = Dir.filePath(QStringLiteral("tables.txt"));
        WriteListFile(TableList, {QStringLiteral("VNH_A")});
    }

    // --yes is always passed; `more` goes after it, so callers can append options such as
    // --buffer.
    QStringList Arguments(const QString& source, const QString& target, const QStringList& more = {}) const
    {
        return QStringList{QStringLiteral("--source"), source,    QStringLiteral("--target"),  target,
                           QStringLiteral("--tables"), TableList, QStringLiteral("--log-dir"), Dir.path(),
                           QStringLiteral("--yes")} +
               more;
    }
    TRun Run(const QStringList& more = {}) const
    {
        return RunProgram(Arguments(Src->ConfigFile(), Dst->ConfigFile(), more));
    }
    // Reads the table's ID column as strings, which the tests compare with ordered lists such as
    // SourceIds.
    static QStringList Ids(const TE2EDatabase& db, const QString& table = QStringLiteral("VNH_A"))
    {
        return ColumnValues(*db.Connect(), table, QStringLiteral("ID"), QStringLiteral("ID"));
    }
    QString Path(const QString& name) const { return Dir.filePath(name); }

    const QStringList SourceIds = {"1", "2", "3"};
    const QStringList OldTargetIds = {"99"};
    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    QTemporaryDir Dir;
    QString TableList;
};

class SameDatabase : public RunGuardBase {
protected:
    /// Configuration files that name the source database in other words.
    QStringList SourceAliases() const
    {
        const QString config = Src->ConfigFile();
        // A plain copy of the source configuration is the first alias on every system.
        QStringList aliases = {ConfigCopy(config, Path(QStringLiteral("copy.vdbcfg")), {})};
        // On SQLite the aliases are other spellings of the file path: with ./, with a step up and
        // back down, through a symbolic link, and relative to the current folder.
        if (GetParam() == esSQLite) {
            const QFileInfo file(
                TIniFile(config).ReadString(kSection, QStringLiteral("Database"), QString()));
            const QString dir = file.absolutePath();
            const QString link = Path(QStringLiteral("link.db"));
            // The link's result is not checked; if it fails, link.vdbcfg names a missing file.
            QFile::link(file.absoluteFilePath(), link);
            aliases << ConfigCopy(
                           config, Path(QStringLiteral("dot.vdbcfg")),
                           {{QStringLiteral("Database"), dir + QStringLiteral("/./") + file.fileName()}})
                    << ConfigCopy(config, Path(QStringLiteral("dotdot.vdbcfg")),
                                  {{QStringLiteral("Database"), dir + QStringLiteral("/../") +
                                                                    QFileInfo(dir).fileName() + u'/' +
                                                                    file.fileName()}})
                    << ConfigCopy(config, Path(QStringLiteral("link.vdbcfg")),
                                  {{QStringLiteral("Database"), link}});
            // Relative to the folder the program runs in (the test's own).
            aliases << ConfigCopy(
                config, Path(QStringLiteral("relative.vdbcfg")),
                {{QStringLiteral("Database"), QDir::current().relativeFilePath(file.absoluteFilePath())}});
        } else if (GetParam() == esPostgreSQL) {
            // On PostgreSQL the server is given as localhost; a second alias names a socket
            // folder, but only when VNH_TEST_PG_SOCKET_DIR is set.
            aliases << ConfigCopy(config, Path(QStringLiteral("localhost.vdbcfg")),
                                  {{QStringLiteral("Server"), QStringLiteral("localhost")}});
            const QString socketDir = qEnvironmentVariable("VNH_TEST_PG_SOCKET_DIR");
            if (!socketDir.isEmpty())
                aliases << ConfigCopy(config, Path(QStringLiteral("socket.vdbcfg")),
                                      {{QStringLiteral("Server"), socketDir}});
        } else {
            // The same address in its IPv6 form.
            aliases << ConfigCopy(config, Path(QStringLiteral("mapped.vdbcfg")),
                                  {{QStringLiteral("Server"), QStringLiteral("::ffff:127.0.0.1")}});
        }
        // On server systems the port is also written in hexadecimal, so 3306 becomes "0xcea"; an
        // empty port reads as 0 and becomes "0x0".
        const QString port = TIniFile(config).ReadString(kSection, QStringLiteral("Port"), QString());
        if (GetParam() != esSQLite)
            aliases << ConfigCopy(
                config, Path(QStringLiteral("hexport.vdbcfg")),
                {{QStringLiteral("Port"), QStringLiteral("0x") + QString::number(port.toInt(), 16)}});
        return aliases;
    }
};

TEST_P(SameDatabase, UnderAnotherNameIsRefusedAndNothingIsTouched)
{
    // Each alias runs the program against the real source: it must exit with 1, name the reason,
    // never reach the closing message, and leave the source rows as they were.
    for (const QString& alias : SourceAliases()) {
        SCOPED_TRACE(alias.toStdString());
        ASSERT_FALSE(alias.isEmpty());
        TRun run = RunProgram(Arguments(Src->ConfigFile(), alias));
        EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
        EXPECT_TRUE(run.Output.contains(QStringLiteral("Quelle und Ziel identisch")))
            << run.Output.toStdString();
        EXPECT_FALSE(run.Output.contains(QStringLiteral("Migration beendet"))) << run.Output.toStdString();
        EXPECT_EQ(Ids(*Src), SourceIds);
    }
    // Checked once after all aliases: none of the refused runs may have changed the target.
    EXPECT_EQ(Ids(*Dst), OldTargetIds);

    // Another database reached by the same other name is no reason to refuse.
    const QString other = ConfigCopy(Dst->ConfigFile(), Path(QStringLiteral("other.vdbcfg")), {});
    // The copied target configuration reaches a different database, so the run must finish with 0
    // and replace row 99 with the source rows.
    TRun run = RunProgram(Arguments(Src->ConfigFile(), other));
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(Ids(*Dst), SourceIds);
    EXPECT_EQ(Ids(*Src), SourceIds);
}

// SameDatabase runs on SQLite, PostgreSQL and MySQL; test names come from SystemName.
INSTANTIATE_TEST_SUITE_P(Systems, SameDatabase, ::testing::Values(esSQLite, esPostgreSQL, esMySQL),
                         [](const auto& info) { return SystemName(info.param).toStdString(); });

using RunGuard = RunGuardBase;

TEST_P(RunGuard, TablesThatDoNotOpenAreNeitherEmptiedNorCopied)
{
    // Each target table holds an old row: it survives exactly when its table is not emptied.
    const QString keyed = QStringLiteral("create table VNH_Keyed (ID integer primary key, K integer)");
    Src->Exec({keyed, QStringLiteral("insert into VNH_Keyed values (1, -1)")});
    Dst->Exec({keyed, QStringLiteral("insert into VNH_Keyed values (98, -1)"),
               QStringLiteral("create table VNH_TargetOnly (ID integer primary key)"),
               QStringLiteral("insert into VNH_TargetOnly values (97)")});
    // VNH_A opens; VNH_TargetOnly exists only in the target; the blank line gives a table without
    // a name; VNH_Keyed's entry names Nope, which is not a column of VNH_Keyed. That makes the
    // three tables the output must count as not opened.
    WriteListFile(TableList, {QStringLiteral("VNH_A"), QStringLiteral("VNH_TargetOnly;+"), QString(),
                              QStringLiteral("VNH_Keyed;;K,Nope")});

    TRun run = Run();
    // The run still ends with 2 and copies VNH_A; the failing entries do not stop the other
    // tables.
    EXPECT_EQ(run.ExitCode, 2) << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("Nicht geöffnete Tabellen: 3")))
        << run.Output.toStdString();
    // No DELETE FROM in the output, together with the surviving rows 97 and 98, shows that no
    // unopened table was emptied.
    EXPECT_FALSE(run.Output.contains(QStringLiteral("DELETE FROM"))) << run.Output.toStdString();
    EXPECT_EQ(Ids(*Dst), SourceIds);
    EXPECT_EQ(Ids(*Dst, QStringLiteral("VNH_TargetOnly")), QStringList{"97"});
    EXPECT_EQ(Ids(*Dst, QStringLiteral("VNH_Keyed")), QStringList{"98"});

    // One entry per table in list order, each with the database's own text; the blank line is a
    // table without a name.
    const QString log = QString::fromUtf8(FileBytes(Path(QStringLiteral("Transfer_Errors.log"))));
    const qsizetype targetOnly = log.indexOf(QStringLiteral("VNH_TargetOnly: "));
    // The log's lines end in CR LF, so the nameless table's entry is a line that begins with ": ".
    const qsizetype nameless = log.indexOf(QStringLiteral("\r\n: "));
    const qsizetype keyedAt = log.indexOf(QStringLiteral("VNH_Keyed: "));
    EXPECT_TRUE(targetOnly == 0 && nameless > targetOnly && keyedAt > nameless) << log.toStdString();
    // The search starts at VNH_Keyed's entry, so "nope" must come from that table's own message;
    // case is ignored.
    EXPECT_TRUE(log.mid(keyedAt).contains(QStringLiteral("nope"), Qt::CaseInsensitive)) << log.toStdString();
}

TEST_P(RunGuard, LogFolderThatCannotBeWrittenStopsBeforeAnything)
{
    // A plain file: used directly as the log folder, and as the parent of a log folder that cannot
    // be created.
    const QString blocker = Path(QStringLiteral("datei"));
    WriteListFile(blocker, {QStringLiteral("kein Ordner")});
    // The three folders are one that does not exist, a file, and a path below a file; each must
    // stop the run with 1 and leave row 99 in place.
    for (const QString& folder : {Path(QStringLiteral("fehlt")), blocker, blocker + QStringLiteral("/log")}) {
        SCOPED_TRACE(folder.toStdString());
        QStringList arguments = Arguments(Src->ConfigFile(), Dst->ConfigFile());
        // Replaces the value that follows --log-dir, and keeps all other arguments.
        arguments[arguments.indexOf(QStringLiteral("--log-dir")) + 1] = folder;
        TRun run = RunProgram(arguments);
        EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
        EXPECT_TRUE(
            run.Output.contains(QStringLiteral("In das Verzeichnis \"%1\" kann das Fehlerprotokoll nicht "
                                               "geschrieben werden")
                                    .arg(folder)))
            << run.Output.toStdString();
        EXPECT_EQ(Ids(*Dst), OldTargetIds);
    }
}

TEST_P(RunGuard, CountsOutsideTheirRangeAreUsageErrors)
{
    struct TCase {
        QString Option;
        QString Range;
        QStringList Bad;
        QStringList Good;
    };
    // Bad values cover zero, negatives, text, decimals, an exponent, a value just over the top and
    // an empty string; the good values are the two bounds.
    const TCase cases[] = {
        {"--buffer", "1 bis 100000", {"0", "-5", "abc", "1.5", "100001", "", "1e3"}, {"1", "100000"}},
        {"--jobs", "1 bis 16", {"0", "17", "x", "2.0", ""}, {"1", "16"}},
    };
    for (const TCase& c : cases) {
        for (const QString& value : c.Bad) {
            SCOPED_TRACE((c.Option + u' ' + value).toStdString());
            TRun run = Run({c.Option, value});
            // Each bad value must exit with 64 and print both the option and its allowed range,
            // before anything is written.
            EXPECT_EQ(run.ExitCode, 64) << run.Output.toStdString();
            EXPECT_TRUE(run.Output.contains(c.Option) && run.Output.contains(c.Range))
                << run.Output.toStdString();
            EXPECT_EQ(Ids(*Dst), OldTargetIds);
        }
    }
    for (const TCase& c : cases) {
        for (const QString& value : c.Good) {
            SCOPED_TRACE((c.Option + u' ' + value).toStdString());
            // Resets the target to row 99 before each good run, so the check after the run shows
            // that this run did the copy.
            Dst->Exec(
                {QStringLiteral("delete from VNH_A"), QStringLiteral("insert into VNH_A values (99, 990)")});
            TRun run = Run({c.Option, value});
            EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
            EXPECT_EQ(Ids(*Dst), SourceIds);
        }
    }
}

TEST_P(RunGuard, ConfigurationAndListProblemsNameTheirCause)
{
    const QString missing = Path(QStringLiteral("fehlt.vdbcfg"));
    const QString notConfig = Path(QStringLiteral("tabellen.vdbcfg"));
    WriteListFile(notConfig, {QStringLiteral("VNH_A")});
    // The provider is written as Informix, but the expected message names it in capitals.
    const QString unknown = ConfigCopy(Dst->ConfigFile(), Path(QStringLiteral("unknown.vdbcfg")),
                                       {{QStringLiteral("ProviderName"), QStringLiteral("Informix")}});
    const QString noProvider = ConfigCopy(Dst->ConfigFile(), Path(QStringLiteral("noprovider.vdbcfg")),
                                          {{QStringLiteral("ProviderName"), QString()}});
    const QString emptyList = Path(QStringLiteral("leer.txt"));
    WriteListFile(emptyList, {});
    // Truncating to zero bytes makes the file empty, whatever WriteListFile wrote for an empty
    // list.
    QFile(emptyList).resize(0);
    // Problems with the target configuration share this prefix; the source case builds its own
    // full message.
    const QString zielPrefix = QStringLiteral("Fehler beim Verbindungsaufbau zur Zieldatenank: ");

    const struct {
        const char* Name;
        QStringList Arguments;
        QString Printed;
    } cases[] = {
        {"missing file", Arguments(Src->ConfigFile(), missing),
         zielPrefix + QStringLiteral("Die Konfigurationsdatei \"%1\" wurde nicht gefunden").arg(missing)},
        {"no section", Arguments(notConfig, Dst->ConfigFile()),
         QStringLiteral("Fehler beim Verbindungsaufbau zur Quelldatenbank: Die Datei \"%1\" ist keine "
                        "Konfigurationsdatei: der Abschnitt [Korvinconnection] fehlt")
             .arg(notConfig)},
        {"unknown format", Arguments(Src->ConfigFile(), unknown),
         zielPrefix + QStringLiteral("Unbekanntes Datenbankformat \"INFORMIX\" in \"%1\"").arg(unknown)},
        {"no format", Arguments(Src->ConfigFile(), noProvider),
         zielPrefix +
             QStringLiteral("Für die Verbindung ist kein Provider angegeben (ProviderName in \"%1\")")
                 .arg(noProvider)},
        {"missing list",
         Arguments(Src->ConfigFile(), Dst->ConfigFile()).replaceInStrings(TableList, Path("keine.txt")),
         QStringLiteral("Die Datei \"keine.txt\" wurde nicht gefunden: ") + Path("keine.txt")},
        {"empty list", Arguments(Src->ConfigFile(), Dst->ConfigFile()).replaceInStrings(TableList, emptyList),
         QStringLiteral("Die Datei \"leer.txt\" enthält keine Tabelle: ") + emptyList},
    };
    // Every case must exit with 1, print its message, and leave both databases unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRun run = RunProgram(c.Arguments);
        EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
        EXPECT_TRUE(run.Output.contains(c.Printed)) << c.Printed.toStdString() << " not in:\n"
                                                    << run.Output.toStdString();
        EXPECT_EQ(Ids(*Src), SourceIds);
        EXPECT_EQ(Ids(*Dst), OldTargetIds);
    }
}

// RunGuard runs on SQLite, PostgreSQL and Firebird.
INSTANTIATE_TEST_SUITE_P(Systems, RunGuard, ::testing::Values(esSQLite, esPostgreSQL, esFirebird),
                         [](const auto& info) { return SystemName(info.param).toStdString(); });

} // namespace
