// "Nach dem Kopieren prüfen": the result window shows per table the rows copied and failed and what
// the comparison found, names the differing tables and why a table was not checked, and opens the
// report, or its folder where the desktop has no program for it.

#include "window_fixture.h"

#include "transfer/ui/run_result_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

TEST_F(TransferWindowTest, VerifyShowsTheResultPerTableAndOpensTheReport)
{
    WriteTableList({"VNH_A;+;#", "VNH_B;+;#", "VNH_Fehlt;+;#"});
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esSQLite);
    source.Exec("create table VNH_A (ID integer primary key, Wert integer)");
    source.Exec("create table VNH_B (ID integer primary key, Wert integer)");
    source.ExecInTransaction({"insert into VNH_A values (1, 1)", "insert into VNH_A values (2, -2)",
                              "insert into VNH_A values (3, 3)", "insert into VNH_B values (1, 1)",
                              "insert into VNH_B values (2, 2)"});
    target.Exec("create table VNH_A (ID integer primary key, Wert integer check (Wert >= 0))");
    target.Exec("create table VNH_B (ID integer primary key, Wert integer)");
    // Something in the target changes a value behind the copy's back.
    target.Exec("create trigger VNH_B_Change after insert on VNH_B when new.ID = 2 "
                "begin update VNH_B set Wert = 20 where ID = 2; end");
    auto form = ConnectedForm(source, target);
    form->chbxVerify->setChecked(true);

    const QString report = QDir(Dir.path()).filePath("Transfer_Compare.csv");
    QStringList rows, opened;
    QString differing;
    OnDialog = [&](QDialog& dialog) {
        auto& result = dynamic_cast<TRunResultDialog&>(dialog);
        EXPECT_TRUE(result.isSizeGripEnabled());
        const QTableWidget* table = result.tblTables;
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c : {0, 2, 3, 5, 6})
                cells << table->item(r, c)->text();
            rows << cells.join(u'|') + (table->item(r, 0)->data(Qt::UserRole).toBool() ? " marked" : "");
        }
        differing = result.lblCompare->text();
        EXPECT_TRUE(result.lblFiles->text().contains("Transfer_Compare.csv"));

        // The report with the desktop's program; without one, its folder; without that, where it is.
        struct {
            QStringList Handlers;
            QString Opened;
            int Boxes;
        } cases[] = {
            {{"text/csv", "inode/directory"}, report, 0},
            {{"inode/directory"}, Dir.path(), 0},
            {{}, "", 1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Handlers.join(',').toStdString());
            Boxes.Shown.clear();
            opened.clear();
            result.Opener.HasHandler = [&](const QString& mime) { return c.Handlers.contains(mime); };
            result.Opener.Open = [&](const QString& path) {
                opened << path;
                return true;
            };
            result.btnOpenReport->click();
            EXPECT_EQ(opened, c.Opened.isEmpty() ? QStringList() : QStringList({c.Opened}));
            EXPECT_EQ(Boxes.Shown.size(), c.Boxes);
        }
        EXPECT_TRUE(Boxes.Texts("Information").value(0).endsWith("\n" + QDir::toNativeSeparators(report)));
        Boxes.Shown.clear();
    };

    form->Button1->click();

    EXPECT_EQ(form->PageControl->count(), 1);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0), "VNH_A|2|1|kopiert|3 verglichen, keine Abweichung marked");
    EXPECT_EQ(rows.at(1), "VNH_B|2|0|kopiert|2 verglichen, 1 abweichend marked");
    EXPECT_TRUE(rows.at(2).startsWith("VNH_Fehlt|||nicht geöffnet: ")) << rows.at(2).toStdString();
    EXPECT_TRUE(rows.at(2).contains("|nicht geprüft: ")) << rows.at(2).toStdString();
    EXPECT_EQ(differing, "Prüfung: Abweichungen, die keine Regel erklärt, in VNH_B");
    EXPECT_EQ(Boxes.Texts("Information"), QStringList({"Migration beendet"}));
}
