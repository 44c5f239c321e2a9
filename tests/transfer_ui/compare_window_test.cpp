// "Nach dem Kopieren prüfen": after the run the window stays and shows per table the rows copied,
// failed, compared and differing, differing tables marked, and opens the report file.

#include "window_fixture.h"

#include "transfer/ui/compare_result_page.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

TEST_F(TransferWindowTest, VerifyShowsTheResultPerTableAndOpensTheReport)
{
    WriteTableList({"VNH_A;+;#", "VNH_B;+;#", "VNH_Fehlt;+;#"});
    TTestDb source(tsSQLite, Dir.path(), "source");
    TTestDb target(tsSQLite, Dir.path(), "target");
    source.Exec("create table VNH_A (ID integer primary key, Wert integer)");
    source.Exec("create table VNH_B (ID integer primary key, Wert integer)");
    source.ExecAll({"insert into VNH_A values (1, 1)", "insert into VNH_A values (2, -2)",
                    "insert into VNH_A values (3, 3)", "insert into VNH_B values (1, 1)",
                    "insert into VNH_B values (2, 2)"});
    target.Exec("create table VNH_A (ID integer primary key, Wert integer check (Wert >= 0))");
    target.Exec("create table VNH_B (ID integer primary key, Wert integer)");
    // Something in the target changes a value behind the copy's back.
    target.Exec("create trigger VNH_B_Change after insert on VNH_B when new.ID = 2 "
                "begin update VNH_B set Wert = 20 where ID = 2; end");
    auto form = ConnectedForm(source, target);
    EXPECT_EQ(form->PageControl->count(), 1);
    form->chbxVerify->setChecked(true);
    QStringList opened;
    form->pnlCompare->OpenFile = [&opened](const QString& fileName) { opened << fileName; };

    form->Button1->click();

    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(form->PageControl->currentWidget(), form->pnlCompare);
    EXPECT_EQ(form->PageControl->tabText(1), "Prüfung");
    QTableWidget* table = form->pnlCompare->tblResult;
    ASSERT_EQ(table->rowCount(), 3);
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        rows << cells.join(u'|') + (table->item(r, 0)->data(Qt::UserRole).toBool() ? " marked" : "");
    }
    EXPECT_EQ(rows, QStringList({"VNH_A|2|1|3|0", "VNH_B|2|0|2|1 marked", "VNH_Fehlt|0|0|nicht geprüft|"}));

    form->pnlCompare->btnOpenReport->click();
    EXPECT_EQ(opened, QStringList({QDir(Dir.path()).filePath("Transfer_Compare.csv")}));
}
