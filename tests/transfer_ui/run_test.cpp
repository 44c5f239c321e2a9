// Start, emptying, the "-rm744" pause, cancel and the end of a transfer, driven through the window.

#include "window_fixture.h"

#include "support/test_env.h"

#include "transfer/ui/run_result_dialog.h"
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>

namespace {

/// VNH_A: 5 rows; VNH_B: `bRows` rows, every tenth with a negative value; VNH_C: 10 rows, two
/// negative. The target refuses negative values in B and C.
void CreateTables(TE2EDatabase& db, bool target, int bRows = 30)
{
    const QString check = target ? QStringLiteral(" check (Wert >= 0)") : QString();
    db.Exec("create table VNH_A (ID integer primary key, Name varchar(40))");
    db.Exec("create table VNH_B (ID integer primary key, Wert integer" + check + ")");
    db.Exec("create table VNH_C (ID integer primary key, Wert integer" + check + ")");
    if (target)
        return;
    QStringList rows;
    for (int i = 1; i <= 5; ++i)
        rows << QString("insert into VNH_A values (%1, 'Name %1')").arg(i);
    for (int i = 1; i <= bRows; ++i)
        rows << QString("insert into VNH_B values (%1, %2)").arg(i).arg(i % 10 == 0 ? -i : i);
    for (int i = 1; i <= 10; ++i)
        rows << QString("insert into VNH_C values (%1, %2)").arg(i).arg(i % 5 == 0 ? -i : i);
    db.ExecInTransaction(rows);
}

void FillTarget(TE2EDatabase& target)
{
    target.Exec("insert into VNH_A values (100, 'alt')");
    target.Exec("insert into VNH_B values (100, 1)");
    target.Exec("insert into VNH_C values (100, 1)");
}

QString Buttons(const TFrm_Migration& form)
{
    QString states;
    for (QPushButton* b : {form.Button3, form.Button1, form.Button2})
        states += b->isEnabled() ? u'+' : u'-';
    return states;
}

/// The rows of the result window's table, cells joined by "|", without the time column, which varies.
QStringList ResultRows(const TRunResultDialog& dialog)
{
    QStringList rows;
    const QTableWidget* table = dialog.tblTables;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c) {
            if (c != 4)
                cells << table->item(r, c)->text();
        }
        rows << cells.join(u'|') + (table->item(r, 0)->data(Qt::UserRole).toBool() ? " marked" : "");
    }
    return rows;
}

} // namespace

TEST_F(TransferWindowTest, CancelledStartDeletesNothing)
{
    WriteTableList({"VNH_A;;#", "VNH_B;+;#"});
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esSQLite);
    CreateTables(source, false);
    CreateTables(target, true);
    FillTarget(target);
    auto form = ConnectedForm(source, target);

    Boxes.WarningAnswer = baCancel;
    form->Button1->click();

    // The described question, and which database and tables it is about.
    EXPECT_EQ(Boxes.Texts("Warning"),
              QStringList({"Daten in Zieldatenbank werden zuvor gelöscht\nZiel: " +
                           QDir::toNativeSeparators(target.File()) + "\nTabellen: VNH_A, VNH_B"}));
    EXPECT_EQ(Boxes.Shown.size(), 1);
    EXPECT_EQ(target.Count("VNH_A"), 1);
    EXPECT_EQ(target.Count("VNH_B"), 1);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Buttons(*form), "++-");
}

TEST_F(TransferWindowTest, EmptiesLastLineFirstWithButtonsLockedAndGoesOnAfterAFailedDelete)
{
    Arguments = QStringList({"-rm744"});
    WriteTableList({"VNH_A;;#", "VNH_Locked;;#", "VNH_B;;#"});
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esSQLite);
    CreateTables(source, false);
    CreateTables(target, true);
    FillTarget(target);
    // Opens on both sides, but refuses to be emptied.
    source.Exec("create table VNH_Locked (ID integer primary key)");
    target.Exec("create table VNH_Locked (ID integer primary key)");
    target.Exec(
        "create trigger VNH_Keep before delete on VNH_Locked begin select raise(abort, 'gesperrt'); end");
    target.Exec("insert into VNH_Locked values (1)");
    auto form = ConnectedForm(source, target);

    QStringList steps;
    form->OnProcessEvents = [&] {
        steps << QString("%1 %2/%3 %4")
                     .arg(form->lblMsg->text())
                     .arg(form->ProgressBar->value())
                     .arg(form->ProgressBar->maximum())
                     .arg(Buttons(*form));
        // A click in this phase must reach nothing.
        if (steps.size() == 1) {
            form->Button1->click();
            form->Button3->click();
        }
    };
    Boxes.YesNoAnswers["Tabellen gelöscht...weiter?"] = {baNo};
    form->Button1->click();

    EXPECT_EQ(steps,
              QStringList({"Lösche VNH_B 1/3 ---", "Lösche VNH_Locked 2/3 ---", "Lösche VNH_A 3/3 ---"}));
    const QStringList plain = Boxes.Texts("Plain");
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain.first(),
              "gesperrt: DELETE FROM \"VNH_Locked\" (" + form->Migration().DstConnection().Location() + ")");
    EXPECT_EQ(target.Count("VNH_A"), 0);
    EXPECT_EQ(target.Count("VNH_B"), 0);
    EXPECT_EQ(target.Count("VNH_C"), 1); // not in the list

    // Paused and answered No: the tables stay empty, nothing is copied, the window stays connected.
    EXPECT_EQ(Boxes.Texts("Question"), QStringList({"Tabellen gelöscht...weiter?"}));
    EXPECT_EQ(Boxes.Texts("Warning").size(), 1); // the clicks during emptying started nothing
    EXPECT_TRUE(Boxes.Texts("Information").isEmpty());
    EXPECT_EQ(form->ProgressBar->value(), 0);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Buttons(*form), "++-");
}

TEST_F(TransferWindowTest, PausesOnlyForExactlyTheFirstArgument)
{
    const struct {
        QStringList Arguments;
        bool Pauses;
    } cases[] = {
        {{"-rm744"}, true}, {{"-rm744", "weiter"}, true}, {{"weiter", "-rm744"}, false}, {{"-RM744"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        QTemporaryDir dir;
        Arguments = c.Arguments;
        WriteTableList({"VNH_A;;#"});
        TE2EDatabase source(esSQLite);
        TE2EDatabase target(esSQLite);
        CreateTables(source, false);
        CreateTables(target, true);
        Boxes.Shown.clear();
        auto form = ConnectedForm(source, target);
        form->Button1->click(); // a Yes to the pause goes on

        EXPECT_EQ(Boxes.Texts("Question").contains("Tabellen gelöscht...weiter?"), c.Pauses);
        EXPECT_EQ(Boxes.Texts("Information"), QStringList({"Migration beendet"}));
        EXPECT_EQ(target.Count("VNH_A"), 5);
    }
}

class TransferRunTest : public TransferWindowTest, public ::testing::WithParamInterface<TE2ESystem> {
protected:
    void SetUp() override
    {
        if (GetParam() == esPostgreSQL)
            VNH_REQUIRE_POSTGRES();
    }
};

TEST_P(TransferRunTest, CopiesCountsFlaggedFailuresAndClosesTheWindow)
{
    WriteTableList({"VNH_A;;#", "VNH_B;+;#", "VNH_C;;#"});
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(GetParam());
    CreateTables(source, false);
    CreateTables(target, true);
    FillTarget(target);
    auto form = ConnectedForm(source, target);
    form->edTransactionBuffer->setText("4");
    QString progressOfB;
    form->OnProcessEvents = [&] {
        if (form->lblMsg->text() == "VNH_B" && progressOfB.isEmpty())
            progressOfB = form->lblProgress->text();
    };
    // The result comes before the final message, which stays as it was.
    QStringList rows, files;
    QString total;
    OnDialog = [&](QDialog& dialog) {
        auto& result = dynamic_cast<TRunResultDialog&>(dialog);
        EXPECT_TRUE(Boxes.Texts("Information").isEmpty());
        rows = ResultRows(result);
        total = result.lblTotal->text();
        files = result.lblFiles->text().split('\n');
        EXPECT_TRUE(result.lblTarget->isHidden());
    };

    form->Button1->click();

    EXPECT_EQ(progressOfB, "Tabelle 2 von 3 · 0 von 30 Zeilen");
    EXPECT_EQ(rows, QStringList({"VNH_A|5|5|0|kopiert", "VNH_B|30|27|3|kopiert marked",
                                 "VNH_C|10|8|2|kopiert marked"}));
    EXPECT_TRUE(
        total.startsWith("Gesamt: 40 Zeilen kopiert, 5 fehlerhaft, 0 von 3 Tabellen nicht geöffnet; Zeit "))
        << total.toStdString();
    EXPECT_EQ(files,
              QStringList({"Dateien in " + QDir::toNativeSeparators(Dir.path()) + ":", "Transfer_Errors.log",
                           "Transfer_Rejects_VNH_B.csv", "Transfer_Rejects_VNH_C.csv"}));
    EXPECT_EQ(Boxes.Texts("Information"), QStringList({"Migration beendet"}));
    EXPECT_TRUE(Boxes.Texts("Error").isEmpty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(target.Count("VNH_A"), 5);
    EXPECT_EQ(target.Count("VNH_B"), 27);
    EXPECT_EQ(target.Count("VNH_C"), 8);
    // Only the table with the error flag counts and logs its failed rows.
    EXPECT_EQ(form->lblErr->text(), "3");
    EXPECT_FALSE(form->lblErrCaption->isHidden());
    QFile log(Path("Transfer_Errors.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("VNH_B: ")) << line.toStdString();
    EXPECT_EQ(form->LastSummary()->Outcome, toSuccessWithFailedRows);
    EXPECT_EQ(Buttons(*form), "++-");
}

TEST_P(TransferRunTest, CancelFinishesTheCurrentTableAndCopiesNoLaterRows)
{
    WriteTableList({"VNH_A;;#", "VNH_B;;#", "VNH_C;;#"});
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(GetParam());
    CreateTables(source, false, 200);
    CreateTables(target, true);
    auto form = ConnectedForm(source, target);

    int rowsOfB = 0;
    QStringList seen;
    form->OnProcessEvents = [&] {
        if (form->lblMsg->text() != "VNH_B")
            return;
        ++rowsOfB;
        if (rowsOfB == 3) {
            seen << Buttons(*form);
            // Closing asks as "Abbrechen" does; No leaves the window and the transfer running.
            EXPECT_FALSE(form->close());
            seen << (form->isVisible() ? "visible" : "hidden");
        }
        if (rowsOfB == 5)
            form->Button2->click(); // No
        if (rowsOfB == 12)
            form->close(); // Yes: cancelled, the window goes when the run has ended
    };
    Boxes.YesNoAnswers["Wirklich abbrechen?"] = {baNo, baNo, baYes};
    QString targetState;
    OnDialog = [&](QDialog& dialog) {
        targetState = dynamic_cast<TRunResultDialog&>(dialog).lblTarget->text();
    };
    form->Button1->click();

    EXPECT_EQ(seen, QStringList({"--+", "visible"}));
    EXPECT_EQ(Boxes.Texts("Question"),
              QStringList({"Wirklich abbrechen?", "Wirklich abbrechen?", "Wirklich abbrechen?"}));
    EXPECT_EQ(Boxes.Texts("Information"), QStringList({"Abbruch durch Benutzer"}));
    // What the target holds now, and that the run can go on.
    EXPECT_EQ(targetState.split('\n'),
              QStringList({"Die Zieldatenbank enthält jetzt:", "vollständig: VNH_A",
                           "unvollständig: VNH_B mit 11 von 200 Zeilen", "nicht kopiert (leer): VNH_C",
                           "Die Übertragung kann fortgesetzt werden: mit denselben Konfigurationsdateien und "
                           "demselben Verzeichnis für das Fehlerprotokoll erneut starten."}));
    EXPECT_EQ(rowsOfB, 12);
    EXPECT_EQ(target.Count("VNH_A"), 5);
    // Rows 10 fails its check; the eleven others up to the cancel are committed.
    EXPECT_EQ(target.Count("VNH_B"), 11);
    EXPECT_EQ(target.Count("VNH_C"), 0);
    EXPECT_FALSE(form->isVisible());
}

// After a cancel, the next start offers to continue: the cancelled table goes on where it stopped.
TEST_P(TransferRunTest, CancelledRunIsContinuedWhenTheUserSaysSo)
{
    WriteTableList({"VNH_A;;#", "VNH_B;;#", "VNH_C;;#"});
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(GetParam());
    CreateTables(source, false, 200);
    CreateTables(target, true);
    {
        auto form = ConnectedForm(source, target);
        form->edTransactionBuffer->setText("4");
        int rowsOfB = 0;
        form->OnProcessEvents = [&] {
            if (form->lblMsg->text() == "VNH_B" && ++rowsOfB == 57)
                form->Button2->click();
        };
        form->Button1->click();
        ASSERT_EQ(Boxes.Texts("Information"), QStringList({"Abbruch durch Benutzer"}));
        ASSERT_LT(target.Count("VNH_B"), 180);
    }
    const qint64 committedOfB = target.Count("VNH_B");
    const QString question =
        QString(
            "Eine unterbrochene Übertragung dieser Datenbanken und Tabellen wurde gefunden. Soll sie "
            "fortgesetzt werden?\nFertig: 1 von 3 Tabellen, bestätigt: %1 Zeilen. Fortgesetzt bleiben "
            "fertige "
            "Tabellen, wie sie sind, und die unterbrochene geht nach ihrer letzten bestätigten Zeile weiter.")
            .arg(5 + committedOfB);
    // The files used last are offered when the window opens; the fields stay empty unless taken up.
    for (TBoxAnswer answer : {baNo, baYes}) {
        Boxes.Shown.clear();
        Boxes.YesNoAnswers[question] = {answer};
        auto form = MakeForm();
        form->show();
        EXPECT_EQ(Boxes.Texts("Question"), QStringList({question}));
        EXPECT_EQ(form->edSrc->text(), answer == baYes ? Path("source.vdbcfg") : QString());
        EXPECT_EQ(form->edErrDir->text(), answer == baYes ? Dir.path() : QString());
    }
    // Chosen again by hand, the same files are offered once, when they are chosen.
    auto form = MakeForm();
    Boxes.YesNoAnswers[question] = {baNo};
    form->show();
    Boxes.Shown.clear();
    Boxes.YesNoAnswers[question] = {baYes};
    form->edSrc->setText(Path("source.vdbcfg"));
    form->edDst->setText(Path("target.vdbcfg"));
    form->edErrDir->setText(Dir.path());
    Q_EMIT form->edErrDir->editingFinished();
    Q_EMIT form->edSrc->editingFinished();
    EXPECT_EQ(Boxes.Texts("Question"), QStringList({question}));
    form->Button3->click();
    ASSERT_TRUE(form->Button1->isEnabled());
    Boxes.Shown.clear();
    QString progressOfB;
    form->OnProcessEvents = [&] {
        if (form->lblMsg->text() == "VNH_B" && progressOfB.isEmpty())
            progressOfB = form->lblProgress->text();
    };
    QStringList rows;
    OnDialog = [&](QDialog& dialog) { rows = ResultRows(dynamic_cast<TRunResultDialog&>(dialog)); };
    form->Button1->click();

    // Not asked again at the start; only the table not begun is emptied, and only it is named.
    EXPECT_FALSE(Boxes.Texts("Question").contains(question));
    const QStringList warnings = Boxes.Texts("Warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().endsWith("\nTabellen: VNH_C")) << warnings.first().toStdString();
    // The table goes on from the rows settled before, committed and failed.
    const QRegularExpressionMatch resumed =
        QRegularExpression("^Tabelle 2 von 3 · (\\d+) von 200 Zeilen · fortgesetzt nach (\\d+)$")
            .match(progressOfB);
    ASSERT_TRUE(resumed.hasMatch()) << progressOfB.toStdString();
    EXPECT_EQ(resumed.captured(1), resumed.captured(2));
    EXPECT_GT(resumed.captured(1).toLongLong(), committedOfB);
    EXPECT_EQ(rows, QStringList({"VNH_A|5|5|0|vor der Unterbrechung kopiert",
                                 "VNH_B|200|180|20|kopiert marked", "VNH_C|10|8|2|kopiert marked"}));
    EXPECT_TRUE(Boxes.Texts("Information").endsWith("Migration beendet"));
    EXPECT_EQ(target.Count("VNH_A"), 5);
    EXPECT_EQ(target.Count("VNH_B"), 180);
    EXPECT_EQ(target.Count("VNH_C"), 8);
}

INSTANTIATE_TEST_SUITE_P(Targets, TransferRunTest, ::testing::Values(esSQLite, esPostgreSQL),
                         SystemParamName);

// Found out only when the log was written, a folder without room for it turned a complete copy
// into a failed run; now the start stops before the question and before anything is emptied.
TEST_F(TransferWindowTest, LogFolderThatCannotBeWrittenStopsTheStartBeforeAnything)
{
    WriteTableList({"VNH_B;+;#"});
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esSQLite);
    CreateTables(source, false);
    CreateTables(target, true);
    FillTarget(target);
    auto form = ConnectedForm(source, target);
    form->edErrDir->setText(Path("fehlt/auch"));
    form->Button3->click();
    ASSERT_TRUE(form->Button1->isEnabled());
    Boxes.Shown.clear();

    form->Button1->click();

    const QStringList errors = Boxes.Texts("Error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(
        QString("In das Verzeichnis \"%1\" kann das Fehlerprotokoll nicht geschrieben werden")
            .arg(Path("fehlt/auch"))))
        << errors.first().toStdString();
    EXPECT_EQ(Boxes.Shown.size(), 1);
    EXPECT_FALSE(form->LastSummary());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Buttons(*form), "++-");
    EXPECT_EQ(target.Count("VNH_B"), 1);
}

TEST_F(TransferWindowTest, StartAgainAfterARunBrokenOffMidTableEmptiesEveryTable)
{
    // VNH_MSStamm without the column "ID" breaks the run off at its first row, inside the table's
    // transaction.
    WriteTableList({"VNH_A;;#", "VNH_MSStamm;;#"});
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esSQLite);
    CreateTables(source, false);
    CreateTables(target, true);
    for (TE2EDatabase* db : {&source, &target})
        db->Exec("create table VNH_MSStamm (Nr integer primary key, KennNr varchar(20))");
    source.Exec("insert into VNH_MSStamm values (1, 'K1')");
    auto form = ConnectedForm(source, target);

    form->Button1->click();
    ASSERT_EQ(Boxes.Texts("Error").size(), 1);
    ASSERT_TRUE(form->isVisible());

    Boxes.Shown.clear();
    form->Button1->click();
    EXPECT_TRUE(Boxes.Texts("Plain").isEmpty()) << Boxes.Texts("Plain").join("\n").toStdString();
    EXPECT_EQ(target.Count("VNH_A"), 5);
}

// Tables copied on several connections at once end in the window as they do one by one.
TEST_F(TransferWindowTest, ParallelConnectionsEndAsOneByOne)
{
    VNH_REQUIRE_POSTGRES();
    WriteTableList({"VNH_A;;#", "VNH_B;+;#", "VNH_C;;#"});
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esPostgreSQL);
    CreateTables(source, false);
    CreateTables(target, true);
    FillTarget(target);
    auto form = ConnectedForm(source, target);
    form->edTransactionBuffer->setText("4");
    form->sbJobs->setValue(3);
    QStringList rows;
    OnDialog = [&](QDialog& dialog) { rows = ResultRows(dynamic_cast<TRunResultDialog&>(dialog)); };

    form->Button1->click();

    EXPECT_EQ(rows, QStringList({"VNH_A|5|5|0|kopiert", "VNH_B|30|27|3|kopiert marked",
                                 "VNH_C|10|8|2|kopiert marked"}));
    EXPECT_EQ(Boxes.Texts("Information"), QStringList({"Migration beendet"}));
    EXPECT_EQ(target.Count("VNH_B"), 27);
    EXPECT_EQ(target.Count("VNH_C"), 8);
    EXPECT_EQ(form->lblErr->text(), "3");
    QFile log(Path("Transfer_Errors.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(log.readAll()).split("\r\n", Qt::SkipEmptyParts).size(), 3);
}
