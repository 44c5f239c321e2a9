// The transfer window's start state, its file dialogs, the table list check and the connection test.

#include "window_fixture.h"

#include "config/helpers.h"
#include "config/ini_file.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QValidator>

#include "transfer/ui/run_texts.h"
#include "transfer/ui/table_list_dialog.h"
#include <QComboBox>
#include <QTableWidget>

TEST_F(TransferWindowTest, StartsIdleWithItsControls)
{
    // A one-line list keeps the list check quiet, so the show below must raise no box and leave
    // the edits enabled.
    WriteTableList({"VNH_A;;#"});
    auto form = MakeForm();
    EXPECT_EQ(form->windowTitle(), "Transferprogramm für Varnholt (Vers. " + GetAppVersionStr() + ")");
    // Equal minimum and maximum sizes mean the window has a fixed size.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    ASSERT_EQ(form->PageControl->count(), 1);
    EXPECT_EQ(form->PageControl->tabText(0), "Datenbanken");

    QStringList captions;
    for (QLabel* label : {form->Label1, form->Label2, form->Label5, form->Label3})
        captions << label->text();
    EXPECT_EQ(captions, QStringList({"Konfigurationsdatei der Quelldatenbank",
                                     "Konfigurationsdatei der Zieldatenbank", "Größe des Transaktionspuffers",
                                     "Verzeichnis für Fehlerprotokoll (Transfer_Errors.log)"}));
    EXPECT_EQ(form->edSrc->text(), "");
    EXPECT_EQ(form->edDst->text(), "");
    EXPECT_EQ(form->edErrDir->text(), "");
    EXPECT_EQ(form->edTransactionBuffer->text(), "100");
    EXPECT_EQ(form->ProgressBar->value(), 0);
    EXPECT_EQ(form->lblMsg->text(), "");
    EXPECT_EQ(form->lblErr->text(), "");

    QStringList buttons;
    for (QPushButton* b : {form->Button3, form->Button1, form->Button2})
        buttons << b->text() + (b->isEnabled() ? "+" : "-");
    EXPECT_EQ(buttons, QStringList({"Verbindung testen+", "Migration starten-", "Abbrechen-"}));

    form->show();
    // No box at the first show when the list holds a table; in the missing-list test this same
    // show raises an error and locks the edits.
    EXPECT_TRUE(Boxes.Shown.isEmpty());
    EXPECT_TRUE(form->edSrc->isEnabled());
}

TEST_F(TransferWindowTest, BufferEditTakesDigitsAndIsReadWithinItsLimits)
{
    auto form = MakeForm();
    form->edTransactionBuffer->clear();
    form->edTransactionBuffer->setFocus();
    // Inserting one character at a time passes each through the edit's validator, so the letter
    // and the minus sign are refused and "2a5-0" leaves "250".
    for (QChar c : QString("2a5-0"))
        form->edTransactionBuffer->insert(c);
    EXPECT_EQ(form->edTransactionBuffer->text(), "250");
    EXPECT_EQ(form->TransactionBuffer(), 250);
    // setText does not run the validator, so these texts reach TransactionBuffer() as they are; it
    // reads an empty edit as 1 and 999999 as 100000.
    form->edTransactionBuffer->setText("");
    EXPECT_EQ(form->TransactionBuffer(), 1);
    form->edTransactionBuffer->setText("999999");
    EXPECT_EQ(form->TransactionBuffer(), 100000);
}

TEST_F(TransferWindowTest, FileDialogsStartInTheConfigurationFolderWhenItExists)
{
    // Both cases run in one test, each with its own window; the trace names the failing case.
    for (bool folderExists : {false, true}) {
        SCOPED_TRACE(folderExists);
        GroupDir = Path(folderExists ? "group" : "nogroup");
        // The dialogs start in KDBCFG below the group folder only when that folder exists,
        // otherwise with an empty start folder.
        const QString configDir = GroupDir + "/KDBCFG";
        if (folderExists) {
            ASSERT_TRUE(QDir().mkpath(configDir));
        }
        auto form = MakeForm();

        Dialogs.Answer = Path("quelle.vdbcfg");
        form->btnSrc->click();
        EXPECT_EQ(Dialogs.LastStart, folderExists ? configDir : QString());
        EXPECT_EQ(Dialogs.LastFilter, "Database config files for Varnholt (*.vdbcfg)|*.vdbcfg");
        EXPECT_EQ(form->edSrc->text(), QDir::toNativeSeparators(Dialogs.Answer));

        // An empty answer is how the scripted dialog reports a cancel; the edit must keep its
        // empty text.
        Dialogs.Answer = "";
        form->btnDst->click();
        EXPECT_EQ(Dialogs.LastStart, folderExists ? configDir : QString());
        EXPECT_EQ(form->edDst->text(), ""); // cancelled

        Dialogs.Answer = Path("logs");
        form->btnErrDir->click();
        EXPECT_EQ(form->edErrDir->text(), QDir::toNativeSeparators(Dialogs.Answer));
    }
}

TEST_F(TransferWindowTest, MissingOrEmptyTableListIsReportedOnShowAndLocksTheFileEdits)
{
    for (bool fileExists : {false, true}) {
        SCOPED_TRACE(fileExists);
        Boxes.Shown.clear();
        // With no lines the file is created without bytes: it exists but lists no table, which
        // gives the second of the two error texts.
        if (fileExists)
            WriteTableList({}); // a file of no bytes
        auto form = MakeForm();
        // The check runs at the first show, not when the window is built.
        EXPECT_TRUE(Boxes.Shown.isEmpty());
        form->show();
        // Each case in its own words, with the path where the list was looked for.
        const QString expected =
            fileExists
                ? "Die Datei \"VNH_Tables.txt\" enthält keine Tabelle: " + TableListPath
                : "Die Datei \"VNH_Tables.txt\" wurde nicht gefunden. Gesucht in:\n" + Path("missing.txt");
        EXPECT_EQ(Boxes.Texts("Error"), QStringList({expected}));
        EXPECT_FALSE(form->edSrc->isEnabled());
        EXPECT_FALSE(form->edDst->isEnabled());
        EXPECT_TRUE(form->Button3->isEnabled());
        form->hide();
        form->show();
        EXPECT_EQ(Boxes.Shown.size(), 1); // only at the first show
    }
}

// One connection test case; Name becomes the generated test's name, and Src, Dst and ErrDir fill
// the three edits.
struct TConnectCase {
    const char* Name;
    const char* Src; // file names in the test folder; "" for an empty edit
    const char* Dst;
    bool ErrDir;
    const char* Message;    // the error box's text, or its start when it ends with ": "
    const char* Cause = ""; // a text that the box also holds
};

// Combines the window fixture with a parameter, so each case runs as its own test with a fresh
// folder, boxes and settings.
class ConnectionCheckTest : public TransferWindowTest, public ::testing::WithParamInterface<TConnectCase> {};

TEST_P(ConnectionCheckTest, ShowsWhyTheTestFailedAndKeepsStartDisabled)
{
    const TConnectCase& c = GetParam();
    WriteTableList({"VNH_A;;#"});
    TE2EDatabase a(esSQLite);
    TE2EDatabase b(esSQLite);
    a.WriteConfig(Path("a.vdbcfg"));
    b.WriteConfig(Path("b.vdbcfg"));
    // A.vdbcfg holds b's database under a name that differs from a.vdbcfg only in case, and
    // NamesDifferInCase expects that pair to pass.
    b.WriteConfig(Path("A.vdbcfg"));
    // a-copy.vdbcfg holds a's database in a second file, and SameDatabaseInTwoFiles expects that
    // pair to be refused as identical.
    a.WriteConfig(Path("a-copy.vdbcfg"));
    // unknown.vdbcfg names a provider that the UnknownFormat case expects to see reported in
    // capitals as an unknown format.
    TIniFile(Path("unknown.vdbcfg")).WriteString("Korvinconnection", "ProviderName", "Dbase");
    // gone.vdbcfg points at a database file the test never creates; the source and target failure
    // cases both expect connecting to it to fail.
    TIniFile(Path("gone.vdbcfg")).WriteString("Korvinconnection", "ProviderName", "SQLITE");
    TIniFile(Path("gone.vdbcfg")).WriteString("Korvinconnection", "Database", Path("gone.db"));
    TIniFile(Path("gone.vdbcfg")).WriteBool("Korvinconnection", "Direct", true);

    auto form = MakeForm();
    form->show();
    // A successful test first: a failing one must take "Migration starten" back.
    form->edSrc->setText(Path("a.vdbcfg"));
    form->edDst->setText(Path("b.vdbcfg"));
    form->edErrDir->setText(Dir.path());
    form->Button3->click();
    ASSERT_TRUE(form->Button1->isEnabled());
    Boxes.Shown.clear();

    // An empty Src or Dst leaves that edit empty; ErrDir false clears the log folder.
    form->edSrc->setText(*c.Src ? Path(c.Src) : QString());
    form->edDst->setText(*c.Dst ? Path(c.Dst) : QString());
    form->edErrDir->setText(c.ErrDir ? Dir.path() : QString());
    form->Button3->click();

    // The wait cursor must be gone after every outcome, success or failure.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const QString expected = QString::fromUtf8(c.Message);
    ASSERT_EQ(Boxes.Shown.size(), 1);
    const TShownBox& box = Boxes.Shown.first();
    // NamesDifferInCase is the one success case: an Information box, and the start stays enabled.
    if (expected == "Verbindungsaufbau erfolgreich") {
        EXPECT_EQ(box.Kind, "Information");
        EXPECT_EQ(box.Text, expected);
        EXPECT_TRUE(form->Button1->isEnabled());
        return;
    }
    EXPECT_EQ(box.Kind, "Error");
    // A message ending in ": " is matched as a prefix, and the box must be longer than it.
    if (expected.endsWith(": ")) {
        EXPECT_TRUE(box.Text.startsWith(expected)) << box.Text.toStdString();
        EXPECT_GT(box.Text.size(), expected.size()); // the database's own text follows
    } else {
        EXPECT_EQ(box.Text, expected);
    }
    // Cases without a Cause pass this check for any text; MissingFile and UnknownFormat also
    // demand their cause in the box.
    EXPECT_TRUE(box.Text.contains(QString::fromUtf8(c.Cause))) << box.Text.toStdString();
    // The failed test takes back the start that the successful test above enabled, while the
    // connection test stays clickable.
    EXPECT_FALSE(form->Button1->isEnabled());
    EXPECT_TRUE(form->Button3->isEnabled());
}

// The last argument names each generated test after its case's Name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionCheckTest,
    ::testing::Values(
        TConnectCase{"NoSource", "", "b.vdbcfg", true, "Angaben unvollständig"},
        TConnectCase{"NoTarget", "a.vdbcfg", "", true, "Angaben unvollständig"},
        TConnectCase{"NoLogFolder", "a.vdbcfg", "b.vdbcfg", false, "Angaben unvollständig"},
        TConnectCase{"Identical", "a.vdbcfg", "a.vdbcfg", true, "Quelle und Ziel identisch"},
        TConnectCase{"SourceFails", "gone.vdbcfg", "b.vdbcfg", true,
                     "Fehler beim Verbindungsaufbau zur Quelldatenbank: "},
        TConnectCase{"TargetFails", "a.vdbcfg", "gone.vdbcfg", true,
                     "Fehler beim Verbindungsaufbau zur Zieldatenank: "},
        TConnectCase{"NamesDifferInCase", "a.vdbcfg", "A.vdbcfg", true, "Verbindungsaufbau erfolgreich"},
        TConnectCase{"SameDatabaseInTwoFiles", "a.vdbcfg", "a-copy.vdbcfg", true,
                     "Quelle und Ziel identisch"},
        TConnectCase{"MissingFile", "none.vdbcfg", "b.vdbcfg", true,
                     "Fehler beim Verbindungsaufbau zur Quelldatenbank: ", "Die Konfigurationsdatei \""},
        TConnectCase{
            "UnknownFormat", "a.vdbcfg", "unknown.vdbcfg", true,
            "Fehler beim Verbindungsaufbau zur Zieldatenank: ", "Unbekanntes Datenbankformat \"DBASE\""}),
    [](const ::testing::TestParamInfo<TConnectCase>& info) { return std::string(info.param.Name); });

TEST_F(TransferWindowTest, RefusedServerLoginNamesTheTargetAndCarriesTheServerText)
{
    VNH_REQUIRE_POSTGRES();
    WriteTableList({"VNH_A;;#"});
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esPostgreSQL);
    const QString targetConfig = target.WriteConfig(Path("target.vdbcfg"));
    // The target's config gets a user name the test expects the server to refuse; that name must
    // then appear in the error box.
    TIniFile(targetConfig).WriteString("Korvinconnection", "Username", "vnh_nobody_here");

    auto form = MakeForm();
    form->show();
    form->edSrc->setText(source.WriteConfig(Path("source.vdbcfg")));
    form->edDst->setText(targetConfig);
    form->edErrDir->setText(Dir.path());
    form->Button3->click();

    const QStringList errors = Boxes.Texts("Error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith("Fehler beim Verbindungsaufbau zur Zieldatenank: "))
        << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains("vnh_nobody_here")) << errors.first().toStdString();
    EXPECT_FALSE(form->Button1->isEnabled());
}

// The start works on the connections the last test opened: a changed file or folder after it must
// not reach the database tested before.
TEST_F(TransferWindowTest, ChangingWhatTheTestUsedLocksStartUntilTheNextTest)
{
    WriteTableList({"VNH_A;;#"});
    TE2EDatabase a(esSQLite);
    TE2EDatabase b(esSQLite);
    TE2EDatabase c(esSQLite);
    // Each database gets the table VNH_A; the row counts (a 1, b 2, c 2) show afterwards which
    // database the start wrote to.
    for (TE2EDatabase* db : {&a, &b, &c})
        db->Exec("create table VNH_A (ID integer primary key)");
    a.Exec("insert into VNH_A values (1)");
    b.Exec("insert into VNH_A values (2), (5)");
    c.Exec("insert into VNH_A values (3), (4)");
    const QString other = c.WriteConfig(Path("c.vdbcfg"));

    auto form = ConnectedForm(a, b);
    // Each edit in turn is changed, restored and retested, so every pass begins with the start
    // enabled.
    for (QLineEdit* edit : {form->edSrc, form->edDst, form->edErrDir}) {
        SCOPED_TRACE(edit == form->edSrc ? "edSrc" : edit == form->edDst ? "edDst" : "edErrDir");
        const QString before = edit->text();
        // The log folder edit gets a subfolder, and the file edits get the config of c.
        edit->setText(edit == form->edErrDir ? Path("sub") : other);
        EXPECT_FALSE(form->Button1->isEnabled());
        edit->setText(before); // back to what was tested: still a new test first
        EXPECT_FALSE(form->Button1->isEnabled());
        form->Button3->click();
        ASSERT_TRUE(form->Button1->isEnabled());
    }
    // The buffer is read during the run and was no part of the test.
    form->edTransactionBuffer->setText("7");
    EXPECT_TRUE(form->Button1->isEnabled());

    // Start after a change and a new test goes to the file now named.
    form->edDst->setText(other);
    form->Button3->click();
    Boxes.Shown.clear();
    // The start's warning box gets WarningAnswer, Ok by default, so the run goes ahead.
    form->Button1->click();
    // c held 2 rows and now holds a's 1, so its table was emptied and filled from a; b keeps its 2
    // and a its 1.
    EXPECT_EQ(c.Count("VNH_A"), 1);
    EXPECT_EQ(b.Count("VNH_A"), 2);
    EXPECT_EQ(a.Count("VNH_A"), 1);
}

TEST_F(TransferWindowTest, BufferEditKeepsToOneTo100000)
{
    auto form = MakeForm();
    form->show();
    // Shown is what the validator lets through while typing, WhenLeft what fixup makes of it: a
    // digit past 100000 is refused, so 100001 stays 10000, while 0, empty and 007 are kept as
    // typed but become 1, 1 and 7.
    const struct {
        const char* Typed;
        const char* Shown;    // while typing
        const char* WhenLeft; // after the field is left
    } cases[] = {{"100000", "100000", "100000"},
                 {"100001", "10000", "10000"},
                 {"999999", "99999", "99999"},
                 {"0", "0", "1"},
                 {"", "", "1"},
                 {"007", "007", "7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        form->edTransactionBuffer->clear();
        form->edTransactionBuffer->setFocus();
        for (QChar ch : QString(c.Typed))
            form->edTransactionBuffer->insert(ch);
        EXPECT_EQ(form->edTransactionBuffer->text(), c.Shown);
        // What QLineEdit does when the field loses focus with a text that is not acceptable.
        QString text = form->edTransactionBuffer->text();
        int position = 0;
        // Like QLineEdit, fixup runs only on a text the validator does not accept, so an accepted
        // text such as 100000 stays as typed.
        if (form->edTransactionBuffer->validator()->validate(text, position) != QValidator::Acceptable)
            form->edTransactionBuffer->validator()->fixup(text);
        EXPECT_EQ(text, c.WhenLeft);
    }
}

// Where the program looks for the list (its folder, the current folder, the user's configuration
// folder), every place is named when none holds it; the window shows the list in use and its tables.
TEST_F(TransferWindowTest, TableListInUseIsShownAndEveryPlaceSearchedIsNamed)
{
    // Three places are searched and none holds the list, so the error box must name all three in
    // this order.
    TableListPlaces = {Path("prog/VNH_Tables.txt"), Path("cwd/VNH_Tables.txt"),
                       Path("config/VNH_Tables.txt")};
    QStringList shown;
    OnDialog = [&](QDialog& dialog) {
        // A reference dynamic_cast throws std::bad_cast when the window shows another dialog,
        // which fails the test.
        auto& list = dynamic_cast<TTableListDialog&>(dialog);
        shown << list.lblFile->text();
        for (int r = 0; r < list.tblTables->rowCount(); ++r)
            shown << list.tblTables->item(r, 1)->text();
    };
    {
        // The first window lives in its own scope, so it is gone before the list is written.
        auto form = MakeForm();
        form->show();
        // The places follow the header one per line, in the order searched.
        EXPECT_EQ(Boxes.Texts("Error"),
                  QStringList({"Die Datei \"VNH_Tables.txt\" wurde nicht gefunden. Gesucht in:\n" +
                               TableListPlaces.join('\n')}));
        EXPECT_TRUE(form->lblTables->text().contains("nicht gefunden"));
        // Even without a list the table list dialog opens and names the places searched.
        form->ShowTableList();
        EXPECT_EQ(shown,
                  QStringList({"Keine Tabellenliste gefunden. Gesucht in:\n" + TableListPlaces.join('\n')}));
    }
    shown.clear();
    WriteTableList({"VNH_A;;#", "VNH_B;+;ID"});
    // With no places the window looks only at TableListPath, the file just written with its two
    // tables.
    TableListPlaces.clear();
    auto form = MakeForm();
    EXPECT_EQ(form->lblTables->text(), "Tabellenliste: <a href=\"list\">VNH_Tables.txt</a> (2 Tabellen)");
    // Emitting the signal does what a click on the link does and opens the list dialog through
    // OnDialog.
    Q_EMIT form->lblTables->linkActivated("list");
    // The dialog names the full path and lists the tables in file order, the order they are
    // copied.
    EXPECT_EQ(shown,
              QStringList({"Tabellenliste: " + TableListPath + "\n2 Tabellen, kopiert von oben nach unten",
                           "VNH_A", "VNH_B"}));
}

// The start's tooltip says why it is locked.
TEST_F(TransferWindowTest, StartSaysWhyItIsLocked)
{
    WriteTableList({"VNH_A;;#"});
    TE2EDatabase a(esSQLite);
    TE2EDatabase b(esSQLite);
    for (TE2EDatabase* db : {&a, &b})
        db->Exec("create table VNH_A (ID integer primary key)");
    {
        // Before any test the tooltip asks for the connection test first.
        auto form = MakeForm();
        EXPECT_TRUE(form->Button1->toolTip().startsWith("Erst \"Verbindung testen\""))
            << form->Button1->toolTip().toStdString();
    }
    auto form = ConnectedForm(a, b);
    EXPECT_TRUE(form->Button1->toolTip().startsWith("Leert die Tabellen der Liste"));
    // A target changed after the test switches the tooltip to say so.
    form->edDst->setText(Path("other.vdbcfg"));
    EXPECT_TRUE(form->Button1->toolTip().contains("nach dem Verbindungstest geändert"));
    // Back to the tested file and retested, the tooltip again describes the start.
    form->edDst->setText(Path("target.vdbcfg"));
    form->Button3->click();
    EXPECT_TRUE(form->Button1->toolTip().startsWith("Leert die Tabellen der Liste"));
}

// Each field offers the entries of earlier starts, the latest first, also after a restart; the
// fields themselves start empty.
TEST_F(TransferWindowTest, FieldsOfferTheFilesAndFoldersUsedBefore)
{
    WriteTableList({"VNH_A;;#"});
    TE2EDatabase a(esSQLite);
    TE2EDatabase b(esSQLite);
    TE2EDatabase c(esSQLite);
    for (TE2EDatabase* db : {&a, &b, &c})
        db->Exec("create table VNH_A (ID integer primary key)");
    c.WriteConfig(Path("c.vdbcfg"));
    {
        // This window's start is cancelled at the warning box, so it must leave no entry behind.
        auto form = ConnectedForm(a, b);
        Boxes.WarningAnswer = baCancel; // a start that is not confirmed uses nothing
        form->Button1->click();
    }
    {
        auto form = MakeForm();
        // A later window reading the same settings.ini offers no source entry: a cancelled start
        // recorded nothing.
        EXPECT_EQ(form->cbSrc->count(), 0);
    }
    Boxes.WarningAnswer = baOk;
    // Two confirmed starts, the first with c as a retested target, the second with target.vdbcfg.
    for (bool otherTarget : {true, false}) {
        auto form = ConnectedForm(a, b);
        if (otherTarget) {
            form->edDst->setText(Path("c.vdbcfg"));
            form->Button3->click();
        }
        form->Button1->click();
    }
    auto form = MakeForm();
    form->show();
    EXPECT_EQ(form->edSrc->text(), "");
    EXPECT_EQ(form->edDst->text(), "");
    EXPECT_EQ(form->edErrDir->text(), "");
    auto items = [](const QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    };
    // Entries come latest first and only once each: both starts used the same source and log
    // folder, and target.vdbcfg was used last.
    EXPECT_EQ(items(form->cbSrc), QStringList({Path("source.vdbcfg")}));
    EXPECT_EQ(items(form->cbDst), QStringList({Path("target.vdbcfg"), Path("c.vdbcfg")}));
    EXPECT_EQ(items(form->cbErrDir), QStringList({Dir.path()}));
    // Chosen from the list, an entry is the field's text, and the start waits for a test.
    form->cbDst->setCurrentIndex(1);
    EXPECT_EQ(form->edDst->text(), Path("c.vdbcfg"));
    EXPECT_FALSE(form->Button1->isEnabled());
}

TEST(TransferRunTexts, ProgressLineSaysWhereTheRunStands)
{
    // Numbers use dots for thousands and a comma for decimals; rate and remaining time appear only
    // in the second and third cases, and only the third, with a non-zero sixth value, adds where
    // the run resumed.
    const struct {
        TRunProgress Progress;
        const char* Text;
    } cases[] = {
        {{1, 3, "VNH_A", 0, 400000, 0, 0, -1}, "Tabelle 1 von 3 · 0 von 400.000 Zeilen"},
        {{2, 19, "VNH_B", 63680, 400000, 0, 12345.6, 27.2},
         "Tabelle 2 von 19 · 63.680 von 400.000 Zeilen · 12.346 Zeilen/s · noch ca. 28,0 s"},
        {{2, 3, "VNH_B", 250000, 400000, 63680, 5000, 245},
         "Tabelle 2 von 3 · 250.000 von 400.000 Zeilen · 5.000 Zeilen/s · noch ca. 4 min 05 s · fortgesetzt "
         "nach 63.680"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunProgressText(c.Progress), QString::fromUtf8(c.Text));
    // For 7320 seconds the text shows hours and two-digit minutes without seconds.
    EXPECT_EQ(Duration(7200 + 120), "2 h 02 min");
}
