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

TEST_F(TransferWindowTest, StartsIdleWithItsControls)
{
    WriteTableList({"VNH_A;;#"});
    auto form = MakeForm();
    EXPECT_EQ(form->windowTitle(), "Transferprogramm für Varnholt (Vers. " + GetAppVersionStr() + ")");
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
    EXPECT_TRUE(Boxes.Shown.isEmpty());
    EXPECT_TRUE(form->edSrc->isEnabled());
}

TEST_F(TransferWindowTest, BufferEditTakesDigitsAndIsReadWithinItsLimits)
{
    auto form = MakeForm();
    form->edTransactionBuffer->clear();
    form->edTransactionBuffer->setFocus();
    for (QChar c : QString("2a5-0"))
        form->edTransactionBuffer->insert(c);
    EXPECT_EQ(form->edTransactionBuffer->text(), "250");
    EXPECT_EQ(form->TransactionBuffer(), 250);
    form->edTransactionBuffer->setText("");
    EXPECT_EQ(form->TransactionBuffer(), 1);
    form->edTransactionBuffer->setText("999999");
    EXPECT_EQ(form->TransactionBuffer(), 100000);
}

TEST_F(TransferWindowTest, FileDialogsStartInTheConfigurationFolderWhenItExists)
{
    for (bool folderExists : {false, true}) {
        SCOPED_TRACE(folderExists);
        GroupDir = Path(folderExists ? "group" : "nogroup");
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
        if (fileExists)
            WriteTableList({}); // a file of no bytes
        auto form = MakeForm();
        EXPECT_TRUE(Boxes.Shown.isEmpty());
        form->show();
        // Each case in its own words, with the path where the list was looked for.
        const QString expected =
            fileExists ? "Die Datei \"VNH_Tables.txt\" enthält keine Tabelle: " + TableListPath
                       : "Die Datei \"VNH_Tables.txt\" wurde nicht gefunden: " + Path("missing.txt");
        EXPECT_EQ(Boxes.Texts("Error"), QStringList({expected}));
        EXPECT_FALSE(form->edSrc->isEnabled());
        EXPECT_FALSE(form->edDst->isEnabled());
        EXPECT_TRUE(form->Button3->isEnabled());
        form->hide();
        form->show();
        EXPECT_EQ(Boxes.Shown.size(), 1); // only at the first show
    }
}

struct TConnectCase {
    const char* Name;
    const char* Src; // file names in the test folder; "" for an empty edit
    const char* Dst;
    bool ErrDir;
    const char* Message; // the error box's text, or its start when it ends with ": "
    const char* Cause = ""; // a text that the box also holds
};

class ConnectionCheckTest : public TransferWindowTest, public ::testing::WithParamInterface<TConnectCase> {};

TEST_P(ConnectionCheckTest, ShowsWhyTheTestFailedAndKeepsStartDisabled)
{
    const TConnectCase& c = GetParam();
    WriteTableList({"VNH_A;;#"});
    TTestDb a(tsSQLite, Dir.path(), "a");
    TTestDb b(tsSQLite, Dir.path(), "b");
    a.WriteConfig(Path("a.vdbcfg"));
    b.WriteConfig(Path("b.vdbcfg"));
    b.WriteConfig(Path("A.vdbcfg"));
    a.WriteConfig(Path("a-copy.vdbcfg"));
    TIniFile(Path("unknown.vdbcfg")).WriteString("Korvinconnection", "ProviderName", "Dbase");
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

    form->edSrc->setText(*c.Src ? Path(c.Src) : QString());
    form->edDst->setText(*c.Dst ? Path(c.Dst) : QString());
    form->edErrDir->setText(c.ErrDir ? Dir.path() : QString());
    form->Button3->click();

    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const QString expected = QString::fromUtf8(c.Message);
    ASSERT_EQ(Boxes.Shown.size(), 1);
    const TShownBox& box = Boxes.Shown.first();
    if (expected == "Verbindungsaufbau erfolgreich") {
        EXPECT_EQ(box.Kind, "Information");
        EXPECT_EQ(box.Text, expected);
        EXPECT_TRUE(form->Button1->isEnabled());
        return;
    }
    EXPECT_EQ(box.Kind, "Error");
    if (expected.endsWith(": ")) {
        EXPECT_TRUE(box.Text.startsWith(expected)) << box.Text.toStdString();
        EXPECT_GT(box.Text.size(), expected.size()); // the database's own text follows
    } else {
        EXPECT_EQ(box.Text, expected);
    }
    EXPECT_TRUE(box.Text.contains(QString::fromUtf8(c.Cause))) << box.Text.toStdString();
    EXPECT_FALSE(form->Button1->isEnabled());
    EXPECT_TRUE(form->Button3->isEnabled());
}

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
    TTestDb source(tsSQLite, Dir.path(), "source");
    TTestDb target(tsPostgreSQL, Dir.path(), "target");
    const QString targetConfig = target.WriteConfig(Path("target.vdbcfg"));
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
    TTestDb a(tsSQLite, Dir.path(), "a");
    TTestDb b(tsSQLite, Dir.path(), "b");
    TTestDb c(tsSQLite, Dir.path(), "c");
    for (TTestDb* db : {&a, &b, &c})
        db->Exec("create table VNH_A (ID integer primary key)");
    a.Exec("insert into VNH_A values (1)");
    b.Exec("insert into VNH_A values (2), (5)");
    c.Exec("insert into VNH_A values (3), (4)");
    const QString other = c.WriteConfig(Path("c.vdbcfg"));

    auto form = ConnectedForm(a, b);
    for (QLineEdit* edit : {form->edSrc, form->edDst, form->edErrDir}) {
        SCOPED_TRACE(edit == form->edSrc ? "edSrc" : edit == form->edDst ? "edDst" : "edErrDir");
        const QString before = edit->text();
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
    form->Button1->click();
    EXPECT_EQ(c.Count("VNH_A"), 1);
    EXPECT_EQ(b.Count("VNH_A"), 2);
    EXPECT_EQ(a.Count("VNH_A"), 1);
}

TEST_F(TransferWindowTest, BufferEditKeepsToOneTo100000)
{
    auto form = MakeForm();
    form->show();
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
        if (form->edTransactionBuffer->validator()->validate(text, position) != QValidator::Acceptable)
            form->edTransactionBuffer->validator()->fixup(text);
        EXPECT_EQ(text, c.WhenLeft);
    }
}
