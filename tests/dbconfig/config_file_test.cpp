// Saving, loading and opening configuration files through the window.

#include "form_fixture.h"

#include "config/ini_file.h"
#include "config/korvin_connector.h"
#include "config/password.h"
#include "db/connection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Drives the configuration window TForm1 through the FormTest fixture, whose Dialogs return a
// preset Answer and record how they were called, and whose Boxes collect shown messages.
// FillServerFields puts the same server values into every test, so saved keys, the decrypted
// password and reloaded fields can be compared. Tests save with Button1 or WriteConfigFile, and
// load with ReadConfigFile, btnOpen or a file passed to MakeForm. They then read the written
// section back with SectionLines, or through TIniFile and TKorvinConnector as the transfer program
// does.
void FillServerFields(TForm1& form)
{
    form.edServer->setText("dbhost");
    form.edPort->setText("5432");
    form.edDatabase->setText("vnh");
    form.edUser->setText("admin");
    form.edPW->setText("Geheim ä!");
    form.edSchema->setText("public");
}

} // namespace

// A Button1 click asks the dialog for a path, writes the connection section there and makes that
// path the window's file and label.
TEST_F(FormTest, SaveWritesTheServerKeysInOrderAndRemembersTheFile)
{
    auto form = MakeForm();
    SelectFormat(*form, "POSTGRESQL");
    FillServerFields(*form);
    Dialogs.Answer = Path("pg.vdbcfg");
    form->Button1->click();

    // The form was made without a file, so the save dialog gets no start path.
    EXPECT_EQ(Dialogs.LastStart, ""); // nothing to propose yet
    EXPECT_EQ(Dialogs.LastFilter, "Database config files for Varnholt (*.vdbcfg)|*.vdbcfg");
    EXPECT_EQ(Dialogs.LastSuffix, "vdbcfg");
    EXPECT_TRUE(Dialogs.LastConfirmOverwrite);
    EXPECT_EQ(form->ConfigFile(), Path("pg.vdbcfg"));
    EXPECT_EQ(form->lblCfgFile->text(), Path("pg.vdbcfg"));

    // SectionLines returns the section's lines without its header, so the text before '=' gives
    // the key order.
    QStringList keys;
    for (const QString& line : SectionLines(Path("pg.vdbcfg")))
        keys << line.section('=', 0, 0);
    EXPECT_EQ(keys, QStringList({"ProviderName", "ProviderType", "Server", "Port", "Database", "Username",
                                 "Password", "Direct", "Schema"}));

    // What the transfer program's reader sees.
    const TIniFile ini(Path("pg.vdbcfg"));
    const QString s = "Korvinconnection";
    EXPECT_EQ(ini.ReadString(s, "ProviderName", ""), "POSTGRESQL");
    EXPECT_EQ(ini.ReadString(s, "ProviderType", ""), "POSTGRESQL");
    EXPECT_EQ(ini.ReadString(s, "Server", ""), "dbhost");
    EXPECT_EQ(ini.ReadInteger(s, "Port", 0), 5432);
    EXPECT_EQ(ini.ReadString(s, "Database", ""), "vnh");
    EXPECT_EQ(ini.ReadString(s, "Username", ""), "admin");
    EXPECT_EQ(ini.ReadString(s, "Schema", ""), "public");
    // A default of true makes this check see the written false rather than a missing key.
    EXPECT_FALSE(ini.ReadBool(s, "Direct", true));
    const QString stored = ini.ReadString(s, "Password", "");
    // The stored password differs from the typed one, and DecryptPassword with an empty second
    // argument gives the typed text back.
    EXPECT_NE(stored, "Geheim ä!");
    EXPECT_EQ(DecryptPassword(stored, QString()), "Geheim ä!");
}

// Oracle gets no Schema key. An empty password is written as "Password=" with no encrypted text,
// and a checked Direct box is written as 1.
TEST_F(FormTest, EmptyPasswordIsWrittenAsEmptyValueAndOracleWritesNoSchema)
{
    auto form = MakeForm();
    SelectFormat(*form, "ORACLE");
    FillServerFields(*form);
    form->edPW->clear();
    form->chbxDirect->setChecked(true);
    form->WriteConfigFile(Path("ora.vdbcfg"));
    EXPECT_EQ(SectionLines(Path("ora.vdbcfg")),
              QStringList({"ProviderName=ORACLE", "ProviderType=ORACLE", "Server=dbhost", "Port=5432",
                           "Database=vnh", "Username=admin", "Password=", "Direct=1"}));
}

// After switching to MSACCESS, only three keys remain in the section, so Server, Password and
// Schema from the old content and the earlier MSSQL fields are gone. Sections before and after are
// kept.
TEST_F(FormTest, AccessSaveAfterServerFormatLeavesThreeKeysAndOtherSections)
{
    const QString file =
        WriteFile("mixed.vdbcfg", {"[Other]", "Keep=yes", "[Korvinconnection]", "ProviderName=MSSQL",
                                   "Server=old", "Password=xyz", "Schema=dbo", "[Later]", "Also=kept"});
    auto form = MakeForm();
    SelectFormat(*form, "MSSQL");
    FillServerFields(*form);
    SelectFormat(*form, "MSACCESS");
    form->edDBFile->setText("/data/vnh.accdb");
    Dialogs.Answer = file;
    form->Button1->click();

    EXPECT_EQ(SectionLines(file),
              QStringList({"ProviderName=MSACCESS", "ProviderType=MSACCESS", "Database=/data/vnh.accdb"}));
    EXPECT_EQ(SectionLines(file, "Other"), QStringList({"Keep=yes"}));
    EXPECT_EQ(SectionLines(file, "Later"), QStringList({"Also=kept"}));
}

// Showing the TANV panel makes the window taller than 315, and hiding it brings the height back to
// exactly 315. The URL key is written only while the panel shows.
TEST_F(FormTest, TANVServerURLIsWrittenLastOnlyWhileThePanelShows)
{
    auto form = MakeForm();
    SelectFormat(*form, "MSSQL");
    FillServerFields(*form);
    form->WriteConfigFile(Path("hidden.vdbcfg"));
    EXPECT_FALSE(SectionLines(Path("hidden.vdbcfg")).join('\n').contains("TANVServerURL"));

    form->SetTANVPanelVisible(true);
    EXPECT_GT(form->height(), 315);
    form->edTANVServerURL->setText("tanv.example/app");
    form->WriteConfigFile(Path("shown.vdbcfg"));
    EXPECT_EQ(SectionLines(Path("shown.vdbcfg")).last(), "TANVServerURL=tanv.example/app");

    form->SetTANVPanelVisible(false);
    EXPECT_EQ(form->height(), 315);
}

// An empty Answer stands for a cancelled dialog. The dialog is called once, the window's file
// stays the same and nothing is written.
TEST_F(FormTest, CancelledSaveChangesNothing)
{
    auto form = MakeForm(Path("a.vdbcfg"));
    SelectFormat(*form, "ORACLE");
    form->edServer->setText("srv");
    Dialogs.Answer = "";
    form->Button1->click();
    EXPECT_EQ(Dialogs.Calls, 1);
    EXPECT_EQ(form->ConfigFile(), Path("a.vdbcfg"));
    EXPECT_FALSE(QFile::exists(Path("a.vdbcfg")));
}

// A new window given the saved file gets every field back, including the decrypted password, and
// shows the SQL panel and the file label.
TEST_F(FormTest, SavedFileLoadsBackIntoANewWindow)
{
    auto writer = MakeForm();
    SelectFormat(*writer, "MSSQL");
    FillServerFields(*writer);
    writer->WriteConfigFile(Path("round.vdbcfg"));

    auto reader = MakeForm(Path("round.vdbcfg"));
    EXPECT_EQ(reader->DBFormat(), "MSSQL");
    EXPECT_EQ(reader->edServer->text(), "dbhost");
    EXPECT_EQ(reader->edPort->text(), "5432");
    EXPECT_EQ(reader->edDatabase->text(), "vnh");
    EXPECT_EQ(reader->edUser->text(), "admin");
    EXPECT_EQ(reader->edPW->text(), "Geheim ä!");
    EXPECT_EQ(reader->edSchema->text(), "public");
    EXPECT_TRUE(reader->pnlSQL->isVisibleTo(reader.get()));
    EXPECT_TRUE(reader->lblCfgFile->isVisibleTo(reader.get()));
    EXPECT_EQ(reader->lblCfgFile->text(), Path("round.vdbcfg"));
    EXPECT_EQ(reader->ConfigFile(), Path("round.vdbcfg"));
}

// Format is the expected DBFormat after loading, and Port and Password are the texts the fields
// must show.
struct TLoadCase {
    const char* Name;
    QStringList Lines;
    const char* Format; // "" when nothing loads
    const char* Server;
    const char* Port;
    const char* Password;
    bool Direct;
};

class LoadTest : public FormTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(LoadTest, FormatAndFields)
{
    const TLoadCase& c = GetParam();
    auto form = MakeForm();
    // "before" reveals whether loading overwrote the server field. The SQLite and no-section cases
    // expect it to stay.
    form->edServer->setText("before");
    form->ReadConfigFile(WriteFile("case.vdbcfg", c.Lines));

    EXPECT_EQ(form->DBFormat(), c.Format);
    EXPECT_EQ(form->edServer->text(), c.Server);
    EXPECT_EQ(form->edPort->text(), c.Port);
    EXPECT_EQ(form->edPW->text(), c.Password);
    EXPECT_EQ(form->chbxDirect->isChecked(), c.Direct);
    // The SQL panel shows only for server formats, so not when nothing loaded, nor for MSACCESS or
    // SQLITE.
    EXPECT_EQ(form->pnlSQL->isVisibleTo(form.get()),
              QString(c.Format) != "" && QString(c.Format) != "MSACCESS" && QString(c.Format) != "SQLITE");
    // No case may raise a message box, including the plain password and the missing section.
    EXPECT_TRUE(Boxes.Errors.isEmpty());
    EXPECT_TRUE(Boxes.Others.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    ::testing::Values(
        TLoadCase{"LowerCaseType",
                  {"[korvinconnection]", "providername=mssql", "providertype=mssql", "server=s1"},
                  "MSSQL",
                  "s1",
                  "0",
                  "",
                  false},
        TLoadCase{"NameWithoutType",
                  {"[Korvinconnection]", "ProviderName=ORACLE", "Server=s2", "Port=1521", "Direct=5"},
                  "ORACLE",
                  "s2",
                  "1521",
                  "",
                  true},
        TLoadCase{"PlainPassword",
                  {"[Korvinconnection]", "ProviderName=POSTGRESQL", "ProviderType=POSTGRESQL", "Server=s3",
                   "Password=plain"},
                  "POSTGRESQL",
                  "s3",
                  "0",
                  "???",
                  false},
        TLoadCase{"MySQL",
                  {"[Korvinconnection]", "ProviderName=MYSQL", "ProviderType=MYSQL", "Server=s4"},
                  "MYSQL",
                  "s4",
                  "0",
                  "",
                  false},
        TLoadCase{"SQLite",
                  {"[Korvinconnection]", "ProviderName=SQLITE", "Database=/x.db"},
                  "SQLITE",
                  "before",
                  "0",
                  "",
                  false},
        TLoadCase{"NoSection", {"[Other]", "ProviderName=MSSQL"}, "", "before", "0", "", false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The mixed-case "MSAccess" still selects MSACCESS. Only the file field is filled, and the file's
// Server is ignored, so the typed "keep" stays.
TEST_F(FormTest, AccessFileFillsOnlyTheFileField)
{
    auto form = MakeForm();
    form->edServer->setText("keep");
    form->ReadConfigFile(
        WriteFile("acc.vdbcfg", {"[Korvinconnection]", "ProviderName=MSAccess", "ProviderType=MSACCESS",
                                 "Database=C:\\db\\vnh.mdb", "Server=ignored"}));
    EXPECT_EQ(form->DBFormat(), "MSACCESS");
    EXPECT_EQ(form->edDBFile->text(), "C:\\db\\vnh.mdb");
    EXPECT_EQ(form->edServer->text(), "keep");
    EXPECT_TRUE(form->pnlAcc->isVisibleTo(form.get()));
}

// A start file that does not exist shows its path in the label, selects no format and raises no
// error.
TEST_F(FormTest, StartWithMissingFileShowsItsNameAndLoadsNothing)
{
    auto form = MakeForm(Path("missing.vdbcfg"));
    EXPECT_EQ(form->DBFormat(), "");
    EXPECT_TRUE(form->lblCfgFile->isVisibleTo(form.get()));
    EXPECT_EQ(form->lblCfgFile->text(), Path("missing.vdbcfg"));
    EXPECT_TRUE(Boxes.Errors.isEmpty());
}

// Open loads b and shows it in the label, but the file that Save proposes and keeps stays a. The
// cancelled save below starts at a and leaves ConfigFile at a.
TEST_F(FormTest, OpenLoadsWithoutChangingTheFileThatSaveProposes)
{
    const QString a = WriteFile("a.vdbcfg", {"[Korvinconnection]", "ProviderName=ORACLE", "Server=sa"});
    const QString b =
        WriteFile("b.vdbcfg", {"[Korvinconnection]", "ProviderName=MSSQL", "Server=sb", "Database=db"});
    auto form = MakeForm(a);
    Dialogs.Answer = b;
    form->btnOpen->click();
    EXPECT_TRUE(Dialogs.LastAnyName);
    EXPECT_EQ(Dialogs.LastFilter, "Database config files for Varnholt (*.vdbcfg)|*.vdbcfg");
    EXPECT_EQ(form->DBFormat(), "MSSQL");
    EXPECT_EQ(form->edServer->text(), "sb");
    EXPECT_EQ(form->lblCfgFile->text(), b);

    Dialogs.Answer = "";
    form->Button1->click();
    EXPECT_EQ(Dialogs.LastStart, a);
    EXPECT_EQ(form->ConfigFile(), a);
}

// The open dialog starts in the "kdbcfg" folder under the fixture directory only once that folder
// exists; before that the start is empty.
TEST_F(FormTest, OpenStartsInTheConfigFolderOfTheGroupDirectoryWhenItExists)
{
    auto form = MakeForm();
    form->btnOpen->click();
    EXPECT_EQ(Dialogs.LastStart, "");

    ASSERT_TRUE(QDir(Dir.path()).mkdir("kdbcfg"));
    form->btnOpen->click();
    EXPECT_EQ(Dialogs.LastStart, Dir.path() + QDir::separator() + "kdbcfg");
}

// In a window made without a file, opening a path that does not exist sets the label text but
// keeps it hidden. Format and fields are kept, and ConfigFile stays empty.
TEST_F(FormTest, OpeningAMissingFileSaysNothingAndKeepsTheLabelHiddenInARunWithoutFile)
{
    auto form = MakeForm();
    SelectFormat(*form, "ORACLE");
    form->edServer->setText("srv");
    Dialogs.Answer = Path("nowhere.vdbcfg");
    form->btnOpen->click();
    EXPECT_EQ(form->lblCfgFile->text(), Path("nowhere.vdbcfg"));
    EXPECT_FALSE(form->lblCfgFile->isVisibleTo(form.get()));
    EXPECT_EQ(form->DBFormat(), "ORACLE");
    EXPECT_EQ(form->edServer->text(), "srv");
    EXPECT_TRUE(Boxes.Errors.isEmpty());
    EXPECT_EQ(form->ConfigFile(), "");
}

// The chosen path lies in folders that do not exist, so writing fails with one error naming the
// path. ConfigFile already holds that path, while the label keeps its earlier text.
TEST_F(FormTest, FailedSaveShowsTheErrorAndKeepsTheWindowUsable)
{
    auto form = MakeForm(Path("a.vdbcfg"));
    form->lblCfgFile->setText("shown before");
    SelectFormat(*form, "ORACLE");
    form->edServer->setText("srv");
    const QString unwritable = Path("no/such/folder/x.vdbcfg");
    Dialogs.Answer = unwritable;
    form->Button1->click();

    ASSERT_EQ(Boxes.Errors.size(), 1);
    EXPECT_TRUE(Boxes.Errors[0].startsWith("In ")) << Boxes.Errors[0].toStdString();
    EXPECT_TRUE(Boxes.Errors[0].contains(unwritable)) << Boxes.Errors[0].toStdString();
    EXPECT_EQ(form->ConfigFile(), unwritable);
    EXPECT_EQ(form->lblCfgFile->text(), "shown before");
}

struct TFileFormatCase {
    const char* Format;
    QStringList Keys;
};

class NewFormatSaveTest : public FormTest, public ::testing::WithParamInterface<TFileFormatCase> {};

// SQLite, MySQL and Firebird files are written with the keys the transfer program reads and load back as
// saved.
TEST_P(NewFormatSaveTest, WritesItsKeysAndLoadsBack)
{
    const TFileFormatCase& c = GetParam();
    auto form = MakeForm();
    SelectFormat(*form, c.Format);
    FillServerFields(*form);
    // File and server fields are both filled, so each case shows which ones its format writes.
    // SQLite writes Database and Direct from the file fields, and the server formats write their
    // server keys without Schema.
    form->edDBFile->setText(Path("vnh.db"));
    form->chbxFileDirect->setChecked(true);
    Dialogs.Answer = Path("saved.vdbcfg");
    form->Button1->click();
    ASSERT_TRUE(Boxes.Errors.isEmpty()) << Boxes.Errors.join(" | ").toStdString();

    QStringList keys;
    for (const QString& line : SectionLines(Path("saved.vdbcfg")))
        keys << line.section('=', 0, 0);
    EXPECT_EQ(keys, c.Keys);

    auto reader = MakeForm(Path("saved.vdbcfg"));
    EXPECT_EQ(reader->DBFormat(), c.Format);
    // A reloaded SQLite file fills the file fields and shows the file panel. The other formats
    // fill the server fields and show the SQL panel.
    if (QString(c.Format) == "SQLITE") {
        EXPECT_EQ(reader->edDBFile->text(), Path("vnh.db"));
        EXPECT_TRUE(reader->chbxFileDirect->isChecked());
        EXPECT_TRUE(reader->pnlAcc->isVisibleTo(reader.get()));
    } else {
        EXPECT_EQ(reader->edServer->text(), "dbhost");
        EXPECT_EQ(reader->edDatabase->text(), "vnh");
        EXPECT_EQ(reader->edPW->text(), "Geheim ä!");
        EXPECT_TRUE(reader->pnlSQL->isVisibleTo(reader.get()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NewFormatSaveTest,
    ::testing::Values(TFileFormatCase{"SQLITE", {"ProviderName", "ProviderType", "Database", "Direct"}},
                      TFileFormatCase{"MYSQL",
                                      {"ProviderName", "ProviderType", "Server", "Port", "Database",
                                       "Username", "Password", "Direct"}},
                      TFileFormatCase{"FIREBIRD",
                                      {"ProviderName", "ProviderType", "Server", "Port", "Database",
                                       "Username", "Password", "Direct"}}),
    [](const auto& info) { return std::string(info.param.Format); });

// A file in a format the tool does not offer says so and leaves nothing of the file shown before,
// which a save would write over it.
TEST_F(FormTest, UnknownFormatSaysSoAndLeavesNothingToSaveOverTheFile)
{
    // The foreign file is opened after a PostgreSQL one, so the test can see the earlier values
    // being cleared.
    const QStringList foreign = {"[Korvinconnection]", "ProviderName=NEXUSDB", "ProviderType=NEXUSDB",
                                 "Server=nx", "Database=vnh"};
    const QString foreignFile = WriteFile("fb.vdbcfg", foreign);
    auto form = MakeForm(WriteFile("pg.vdbcfg", {"[Korvinconnection]", "ProviderName=POSTGRESQL", "Server=pg",
                                                 "Database=vnh", "Schema=public"}));
    ASSERT_EQ(form->DBFormat(), "POSTGRESQL");
    Dialogs.Answer = foreignFile;
    form->btnOpen->click();

    // Exactly one error appears, naming both the format and the file.
    EXPECT_EQ(Boxes.Errors,
              QStringList({QString("Das Datenbankformat \"NEXUSDB\" in \"%1\" kennt dieses Programm nicht; "
                                   "die Datei wurde nicht geladen")
                               .arg(foreignFile)}));
    // Format, server and file fields are cleared and the SQL panel hidden, so nothing of the
    // PostgreSQL file can be saved.
    EXPECT_EQ(form->DBFormat(), "");
    EXPECT_FALSE(form->pnlSQL->isVisibleTo(form.get()));
    for (QLineEdit* edit : {form->edServer, form->edDatabase, form->edSchema, form->edDBFile})
        EXPECT_EQ(edit->text(), "");

    Boxes.Errors.clear();
    // With no format, saving stops with the missing-server error. The foreign file keeps its
    // lines, which equal the written ones without the section header.
    form->Button1->click();
    EXPECT_EQ(Boxes.Errors, QStringList({"Kein Datenbankserver angegeben"}));
    EXPECT_EQ(SectionLines(foreignFile), foreign.mid(1));
}

// The window does not show SQLite.TextEncoding, which a user adds by hand for the transfer program;
// a save keeps it with its SQLite file, and drops it with the rest of the format when the format changes.
TEST_F(FormTest, HandAddedTextEncodingStaysWithItsSQLiteFile)
{
    // Saving a hand-edited SQLite file to the same path keeps the extra key, after Direct.
    auto form = MakeForm(
        WriteFile("old.vdbcfg", {"[Korvinconnection]", "ProviderName=SQLITE", "ProviderType=SQLITE",
                                 "Database=/data/alt.db", "Direct=1", "SQLite.TextEncoding=Windows-1252"}));
    form->edDBFile->setText("/data/neu.db");
    Dialogs.Answer = Path("old.vdbcfg");
    form->Button1->click();
    EXPECT_EQ(SectionLines(Path("old.vdbcfg")),
              QStringList({"ProviderName=SQLITE", "ProviderType=SQLITE", "Database=/data/neu.db", "Direct=1",
                           "SQLite.TextEncoding=Windows-1252"}));
    // TKorvinConnector reading the saved file passes the key to the connection as a specific
    // option.
    TConnection conn;
    TKorvinConnector connector(conn);
    connector.SetConnectionFile(Path("old.vdbcfg"));
    EXPECT_EQ(conn.SpecificOption("SQLite.TextEncoding"), "Windows-1252");

    // After switching to POSTGRESQL, a save elsewhere writes no key starting with "SQLite.".
    SelectFormat(*form, "POSTGRESQL");
    FillServerFields(*form);
    Dialogs.Answer = Path("pg.vdbcfg");
    form->Button1->click();
    for (const QString& line : SectionLines(Path("pg.vdbcfg")))
        EXPECT_FALSE(line.startsWith("SQLite.", Qt::CaseInsensitive)) << line.toStdString();

    // Another SQLite file without the key does not inherit the one read before.
    form->ReadConfigFile(
        WriteFile("plain.vdbcfg", {"[Korvinconnection]", "ProviderName=SQLITE", "Database=/x.db"}));
    // The file read last has no encoding key, so none is written. The save adds ProviderType and
    // "Direct=0".
    Dialogs.Answer = Path("plain.vdbcfg");
    form->Button1->click();
    EXPECT_EQ(SectionLines(Path("plain.vdbcfg")),
              QStringList({"ProviderName=SQLITE", "ProviderType=SQLITE", "Database=/x.db", "Direct=0"}));
}
