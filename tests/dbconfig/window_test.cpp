// The window's start state, its layout per format and the input check.

#include "form_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

// The window is checked without being shown. Equal minimum and maximum sizes mean the user cannot
// resize it. The format list is read item by item, so both the set of formats and their order must
// match.
TEST_F(FormTest, StartsWithEveryFormatNothingSelectedAndNoPanel)
{
    auto form = MakeForm();
    EXPECT_EQ(form->windowTitle(), "Datenbankzugriff konfigurieren");
    EXPECT_EQ(form->size(), QSize(427, 315));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form->GroupBox1->title(), "Zugriffsparameter");

    QStringList formats;
    for (int i = 0; i < form->cbxDBFormat->count(); ++i)
        formats << form->cbxDBFormat->itemText(i);
    // Every format the transfer program can connect to.
    EXPECT_EQ(formats,
              QStringList({"MSACCESS", "SQLITE", "MSSQL", "FIREBIRD", "ORACLE", "MYSQL", "POSTGRESQL"}));
    EXPECT_FALSE(form->cbxDBFormat->isEditable());
    // With a non-editable combo box, the only way to leave the format empty is to never select
    // one. DBFormat() then returns an empty string, which the layout and check tests below use as
    // the "no format" case.
    EXPECT_EQ(form->DBFormat(), "");
    // isVisibleTo(form) reports whether the widget would be visible once the form is shown.
    // isVisible() would be false for every child of a window that was never shown.
    EXPECT_FALSE(form->pnlSQL->isVisibleTo(form.get()));
    EXPECT_FALSE(form->pnlAcc->isVisibleTo(form.get()));
    EXPECT_FALSE(form->lblCfgFile->isVisibleTo(form.get()));
    EXPECT_FALSE(form->TANVPanelVisible());
    EXPECT_EQ(form->edTANVServerURL->text(), "localhost");
    EXPECT_EQ(form->edPort->text(), "0");
    EXPECT_EQ(form->edPW->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->ConfigFile(), "");

    QStringList buttons;
    // The buttons are listed in the same order as the expected captions, so a swapped caption
    // fails as a list mismatch.
    for (QPushButton* b : {form->btnConnect, form->btnOpen, form->Button1, form->btnClose})
        buttons << b->text();
    EXPECT_EQ(buttons, QStringList({"Verbindungstest", "Datei öffnen", "Datei speichern", "Schließen"}));
}

TEST_F(FormTest, PortTakesDigitsOnly)
{
    auto form = MakeForm();
    SelectFormat(*form, "MSSQL");
    form->edPort->clear();
    form->edPort->setFocus();
    // Each character is inserted on its own, because insert() runs the field's input check the way
    // typing does, while text set with setText() is not validated. For "54a3-2", the 'a' and the
    // '-' are refused and "5432" remains.
    for (QChar c : QString("54a3-2"))
        form->edPort->insert(c);
    EXPECT_EQ(form->edPort->text(), "5432");
}

// One row per format gives the expected visibility of each panel, field and check box. Direct also
// says whether chbxDirect is still ticked after the switch. FileDirect also makes the test tick
// chbxFileDirect under that format before the final selection.
struct TLayoutCase {
    const char* Format;
    bool Acc, SQL, Schema, Direct, FileDirect;
    const char* Filter; // of the file dialog behind edDBFile, checked when not null
};

class LayoutTest : public FormTest, public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(LayoutTest, ShowsThePanelsOfTheFormat)
{
    const TLayoutCase& c = GetParam();
    auto form = MakeForm();
    // Come from ORACLE with the box ticked: every other format must clear it.
    SelectFormat(*form, "SQLITE");
    // The file box is ticked under SQLITE and must be unticked by the switch to ORACLE. This
    // proves that a format without the box clears it rather than just hiding it.
    form->chbxFileDirect->setChecked(true);
    SelectFormat(*form, "ORACLE");
    EXPECT_FALSE(form->chbxFileDirect->isChecked());
    // chbxDirect is ticked under ORACLE. After the final switch it may stay ticked only where
    // Direct is true, which is the ORACLE row reselecting ORACLE. For MYSQL, say, the switch must
    // both hide it and untick it.
    form->chbxDirect->setChecked(true);
    // For a format with a file box (SQLITE in the table), the box is ticked under that format. The
    // selection below then picks the same format again, so reselecting must keep the box visible.
    if (c.FileDirect) {
        SelectFormat(*form, c.Format);
        form->chbxFileDirect->setChecked(true);
    }
    SelectFormat(*form, c.Format);

    TForm1* f = form.get();
    EXPECT_EQ(f->pnlAcc->isVisibleTo(f), c.Acc);
    EXPECT_EQ(f->pnlSQL->isVisibleTo(f), c.SQL);
    EXPECT_EQ(f->lblSchema->isVisibleTo(f), c.Schema);
    EXPECT_EQ(f->edSchema->isVisibleTo(f), c.Schema);
    EXPECT_EQ(f->chbxDirect->isVisibleTo(f), c.Direct);
    EXPECT_EQ(f->chbxDirect->isChecked(), c.Direct);
    EXPECT_EQ(f->chbxFileDirect->isVisibleTo(f), c.FileDirect);
    if (c.Filter) {
        EXPECT_EQ(f->edDBFileFilter, c.Filter);
    }
}

// The last row, an empty format, expects every panel hidden, like the start state.
INSTANTIATE_TEST_SUITE_P(Formats, LayoutTest,
                         ::testing::Values(TLayoutCase{"MSACCESS", true, false, false, false, false, nullptr},
                                           TLayoutCase{"SQLITE", true, false, false, false, true,
                                                       "SQLite-Datenbanken (*.db, *.sqlite, *.sqlite3)|"
                                                       "*.db;*.sqlite;*.sqlite3|Alle Dateien (*)|*"},
                                           TLayoutCase{"MSSQL", false, true, true, false, false, nullptr},
                                           TLayoutCase{"FIREBIRD", false, true, false, false, false, nullptr},
                                           TLayoutCase{"ORACLE", false, true, false, true, false, nullptr},
                                           TLayoutCase{"MYSQL", false, true, false, false, false, nullptr},
                                           TLayoutCase{"POSTGRESQL", false, true, true, false, false,
                                                       nullptr},
                                           TLayoutCase{"", false, false, false, false, false, nullptr}));

// Field values survive format switches in both directions. The Access filter set by choosing
// MSACCESS is still there after switching back to POSTGRESQL; the switch does not clear it.
TEST_F(FormTest, SwitchingFormatsKeepsTheValuesAndSetsTheAccessFilterOnce)
{
    auto form = MakeForm();
    SelectFormat(*form, "POSTGRESQL");
    form->edServer->setText("db1");
    form->edSchema->setText("vnh");
    SelectFormat(*form, "MSACCESS");
    EXPECT_EQ(form->edDBFileFilter,
              "Access-Datenbanken (*.mdb, *.accdb)|*.mdb;*.accdb|"
              "Access 2007-Dateien (*.mdb)|*.mdb|Access 2010-Dateien (*.accdb)|*.accdb");
    form->edDBFile->setText("/data/vnh.mdb");
    SelectFormat(*form, "POSTGRESQL");
    EXPECT_EQ(form->edServer->text(), "db1");
    EXPECT_EQ(form->edSchema->text(), "vnh");
    EXPECT_EQ(form->edDBFile->text(), "/data/vnh.mdb");
    EXPECT_FALSE(form->edDBFileFilter.isEmpty());
}

struct TCheckCase {
    const char* Format;
    const char* DBFile;
    const char* Server;
    const char* Database;
    const char* Schema;
    const char* Message; // "" when the check passes
};

class CheckInputTest : public FormTest, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(CheckInputTest, FirstFailingRuleShowsItsMessage)
{
    const TCheckCase& c = GetParam();
    auto form = MakeForm();
    SelectFormat(*form, c.Format);
    form->edDBFile->setText(c.DBFile);
    form->edServer->setText(c.Server);
    form->edDatabase->setText(c.Database);
    form->edSchema->setText(c.Schema);

    // Boxes.Errors collects the error messages the fixture captured. Exactly one message on
    // failure shows the check stops at the first failing rule. For example, POSTGRESQL with only a
    // server gives the database message, not the schema one as well.
    const bool passed = form->CheckInput();
    EXPECT_EQ(passed, QString(c.Message).isEmpty());
    EXPECT_EQ(Boxes.Errors, passed ? QStringList() : QStringList({c.Message}));
}

// The cases fix the rule order: server, then database, then schema. The empty format is checked
// like a server format, and the file formats look only at the database file.
INSTANTIATE_TEST_SUITE_P(
    Rules, CheckInputTest,
    ::testing::Values(TCheckCase{"", "", "", "", "", "Kein Datenbankserver angegeben"},
                      TCheckCase{"", "", "srv", "", "", "Keine Datenbank angegeben"},
                      TCheckCase{"MSACCESS", "", "", "", "", "Keine Datenbankdatei angegeben"},
                      TCheckCase{"MSACCESS", "x.mdb", "", "", "", ""}, // server fields are not looked at
                      TCheckCase{"SQLITE", "", "srv", "db", "", "Keine Datenbankdatei angegeben"},
                      TCheckCase{"SQLITE", "x.db", "", "", "", ""},
                      TCheckCase{"MYSQL", "", "srv", "", "", "Keine Datenbank angegeben"},
                      TCheckCase{"MYSQL", "", "srv", "db", "", ""}, // no schema
                      TCheckCase{"MSSQL", "", "", "db", "", "Kein Datenbankserver angegeben"},
                      TCheckCase{"MSSQL", "", "srv", "", "", "Keine Datenbank angegeben"},
                      TCheckCase{"MSSQL", "", "srv", "db", "", ""}, // empty schema passes
                      TCheckCase{"ORACLE", "", "", "", "", "Kein Datenbankserver angegeben"},
                      TCheckCase{"ORACLE", "", "srv", "", "", ""}, // no database needed
                      TCheckCase{"POSTGRESQL", "", "srv", "", "", "Keine Datenbank angegeben"},
                      TCheckCase{"POSTGRESQL", "", "srv", "db", "", "Kein Schema angegeben"},
                      TCheckCase{"POSTGRESQL", "", " ", " ", " ", ""})); // blanks count as filled in

// Save (Button1) and the connection test each run the input check first. On an empty form each
// shows the server message once. The fixture's dialog counter stays at zero, so neither button
// went past the failed check.
TEST_F(FormTest, FailedCheckStopsSaveAndConnectionTest)
{
    auto form = MakeForm();
    form->Button1->click();
    form->btnConnect->click();
    EXPECT_EQ(Boxes.Errors,
              QStringList({"Kein Datenbankserver angegeben", "Kein Datenbankserver angegeben"}));
    EXPECT_EQ(Dialogs.Calls, 0);
}

TEST_F(FormTest, CloseButtonClosesTheWindow)
{
    auto form = MakeForm();
    // The form is shown first; otherwise isVisible() would already be false and the check after
    // the click would pass without the button doing anything.
    form->show();
    ASSERT_TRUE(form->isVisible());
    form->btnClose->click();
    EXPECT_FALSE(form->isVisible());
}
