/*
 * Builds a dialog that, given a list file, names it and shows each of its lines as a row of a
 * read-only table in list order. Without a file it instead lists the places that were searched and
 * hides the table. Its only button closes it by rejecting.
 */
#include "transfer/ui/table_list_dialog.h"

#include "transfer/table_list.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

TTableListDialog::TTableListDialog(const QString& listFile, const QStringList& lines,
                                   const QStringList& places, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Tabellenliste"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    QStringList searched;
    for (const QString& place : places)
        searched << QDir::toNativeSeparators(place);
    lblFile = new QLabel(this);
    lblFile->setWordWrap(true);
    lblFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With a file, the label shows its native path and the number of lines, blank lines included.
    // For example, a file with two lines gives "2 Tabellen".
    lblFile->setText(listFile.isEmpty()
                         ? QStringLiteral("Keine Tabellenliste gefunden. Gesucht in:\n") +
                               searched.join(u'\n')
                         : QStringLiteral("Tabellenliste: %1\n%2 Tabellen, kopiert von oben nach unten")
                               .arg(QDir::toNativeSeparators(listFile))
                               .arg(lines.size()));
    layout->addWidget(lblFile);

    // The table has one row per line of the list and three columns: the 1-based number, the table
    // name and the raw line.
    tblTables = new QTableWidget(static_cast<int>(lines.size()), 3, this);
    tblTables->setHorizontalHeaderLabels(
        {QStringLiteral("Nr."), QStringLiteral("Tabelle"), QStringLiteral("Zeile der Liste")});
    tblTables->verticalHeader()->setVisible(false);
    tblTables->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblTables->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < lines.size(); ++r) {
        const QString name = TableNameOfLine(lines.at(r));
        // Numbers start at 1, so the line at r = 0 shows as "1".
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        tblTables->setItem(r, 0, number);
        // A blank line stands for a table that will not open; it is shown as it is.
        tblTables->setItem(r, 1,
                           new QTableWidgetItem(name.isEmpty() ? QStringLiteral("(leere Zeile)") : name));
        tblTables->setItem(r, 2, new QTableWidgetItem(lines.at(r)));
    }
    tblTables->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tblTables->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tblTables->horizontalHeader()->setStretchLastSection(true);
    // Without a file the table stays hidden, and the stretch added below keeps the label at the
    // top.
    tblTables->setVisible(!listFile.isEmpty());
    layout->addWidget(tblTables, 1);
    if (listFile.isEmpty())
        layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog is shorter when there is no table to show.
    if (listFile.isEmpty())
        resize(520, 180);
    else
        resize(520, 420);
}
