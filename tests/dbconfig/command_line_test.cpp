// The program's command line and the filters handed to the file dialogs.

#include "dbconfig/command_line.h"
#include "gui/dialogs.h"

#include <gtest/gtest.h>

// Checks ParseDBConfigArgs and ToQtFilter against tables of inputs. The first plain argument
// becomes the config file and later ones are dropped. --screenshot takes the next argument as its
// path, and help and version also have short forms. Switches may come before or after the file.
TEST(DBConfigArgs, FirstPlainArgumentIsTheFileAndSwitchesMayStandAnywhere)
{
    struct TCase {
        QStringList Arguments;
        QString File;
        bool TANV;
        QString Screenshot;
        bool Help = false;
        bool Version = false;
    };
    // Help and Version default to false, so most rows state only the file, the TANV flag and the
    // screenshot path.
    const TCase cases[] = {
        {{}, "", false, ""},
        {{"a.vdbcfg", "b.vdbcfg"}, "a.vdbcfg", false, ""},
        {{"--tanv", "a.vdbcfg"}, "a.vdbcfg", true, ""},
        {{"a.vdbcfg", "--screenshot", "/tmp/x.png"}, "a.vdbcfg", false, "/tmp/x.png"},
        {{"--screenshot", "/tmp/x.png", "--tanv"}, "", true, "/tmp/x.png"},
        {{"a.vdbcfg", "--help"}, "a.vdbcfg", false, "", true, false},
        {{"-h"}, "", false, "", true, false},
        {{"--version", "a.vdbcfg"}, "a.vdbcfg", false, "", false, true},
        {{"-v"}, "", false, "", false, true},
    };
    for (const TCase& c : cases) {
        const TDBConfigArgs args = ParseDBConfigArgs(c.Arguments);
        EXPECT_EQ(args.ConfigFile, c.File) << c.Arguments.join(' ').toStdString();
        EXPECT_EQ(args.ShowTANV, c.TANV) << c.Arguments.join(' ').toStdString();
        EXPECT_EQ(args.ScreenshotFile, c.Screenshot) << c.Arguments.join(' ').toStdString();
        EXPECT_EQ(args.ShowHelp, c.Help) << c.Arguments.join(' ').toStdString();
        EXPECT_EQ(args.ShowVersion, c.Version) << c.Arguments.join(' ').toStdString();
    }
}

TEST(ToQtFilter, EveryPairBecomesAFilterWithItsOwnPatterns)
{
    EXPECT_EQ(ToQtFilter("Database config files for Varnholt (*.vdbcfg)|*.vdbcfg"),
              "Database config files for Varnholt (*.vdbcfg)");
    // Each "label|patterns" pair becomes one filter, joined by ";;". Patterns separated by ';'
    // appear space-separated in the parentheses, and a label that already lists its patterns keeps
    // its own list once.
    EXPECT_EQ(
        ToQtFilter("Access-Datenbanken (*.mdb, *.accdb)|*.mdb;*.accdb|Access 2007-Dateien (*.mdb)|*.mdb|"
                   "Access 2010-Dateien (*.accdb)|*.accdb"),
        "Access-Datenbanken (*.mdb *.accdb);;Access 2007-Dateien (*.mdb);;Access 2010-Dateien (*.accdb)");
    // A label with no patterns in parentheses gets the pair's patterns appended.
    EXPECT_EQ(ToQtFilter("Text|*.txt"), "Text (*.txt)");
    // Text without '|' passes through unchanged.
    EXPECT_EQ(ToQtFilter("Alles (*)"), "Alles (*)");
}
