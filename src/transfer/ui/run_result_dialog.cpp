/*
 * Builds the result window from a TRunResult, top to bottom. It shows a bold headline chosen by
 * the outcome, a totals line and the target's state after a cancel or error. Below come the table
 * grid filled by FillTables, a comparison line and the file names from RunFiles. Rows with
 * problems are tinted, and unexplained comparison differences get a stronger colour. The folder
 * and report buttons hand the stored paths to Opener, which reports failures through the given
 * message boxes.
 */
#include "transfer/ui/run_result_dialog.h"

#include "gui/dialogs.h"
#include "transfer/compare/compare_report.h"
#include "transfer/compare/table_compare.h"
#include "transfer/reject_file.h"
#include "transfer/ui/run_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Tint for a row whose comparison found a difference no rule explains; it replaces kProblemColor
// for that row.
const QColor kDifferenceColor(0xF8, 0xD0, 0xD0);
const QColor kProblemColor(0xFC, 0xEC, 0xC8);

// The cell is selectable but never editable, and number cells are right-aligned. The tooltip
// repeats the text, so a value cut off by a narrow column can still be read whole.
QTableWidgetItem* Cell(const QString& text, bool number = false)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setToolTip(text);
    return item;
}

// For toSuccessWithFailedRows only nonzero problems are named. For example, RowsFailed 3 and
// TablesNotOpened 0 give "Die Übertragung ist beendet: 3 fehlerhafte Zeilen.". toFailed leaves the
// switch and gets the error text with summary.Error appended.
QString Headline(const TTransferSummary& summary)
{
    switch (summary.Outcome) {
    case toSuccess:
        return QStringLiteral("Alle Tabellen wurden kopiert.");
    case toSuccessWithFailedRows: {
        QStringList problems;
        if (summary.RowsFailed > 0)
            problems << QStringLiteral("%1 fehlerhafte Zeilen").arg(Count(summary.RowsFailed));
        if (summary.TablesNotOpened > 0)
            problems << QStringLiteral("%1 Tabellen nicht geöffnet").arg(summary.TablesNotOpened);
        return QStringLiteral("Die Übertragung ist beendet: ") + problems.join(QStringLiteral(", ")) + u'.';
    }
    case toCancelled:
        return QStringLiteral("Die Übertragung wurde abgebrochen.");
    case toFailed:
        break;
    }
    return QStringLiteral("Die Übertragung wurde wegen eines Fehlers abgebrochen: ") + summary.Error;
}

// Missing and extra rows count as differing too. For example, SourceRows 1500, Differing 2,
// Missing 1 and Extra 0 give "1.500 verglichen, 3 abweichend".
QString CompareText(const TTableComparison& table)
{
    if (!table.Checked)
        return QStringLiteral("nicht geprüft: ") + table.Reason;
    const qint64 differing = table.Differing + table.Missing + table.Extra;
    QString text = QStringLiteral("%1 verglichen").arg(Count(table.SourceRows));
    text += differing > 0 ? QStringLiteral(", %1 abweichend").arg(Count(differing))
                          : QStringLiteral(", keine Abweichung");
    return text;
}

} // namespace

// The folder and report path are copied into members because the button handlers run after
// construction, when `result` is no longer used.
TRunResultDialog::TRunResultDialog(const TRunResult& result, IMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), FBoxes(boxes), FFolder(result.LogFolder), FReportFile(result.ReportFile)
{
    setWindowTitle(QStringLiteral("Ergebnis der Übertragung"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    lblHeadline = new QLabel(Headline(result.Summary), this);
    QFont bold = lblHeadline->font();
    bold.setBold(true);
    lblHeadline->setFont(bold);
    lblHeadline->setWordWrap(true);
    layout->addWidget(lblHeadline);

    const TTransferSummary& summary = result.Summary;
    // The first arg call fills %1 and %2 with two strings at once; the later calls fill %3 to %5
    // in order. %4 is the number of entries in TableResults.
    lblTotal = new QLabel(QStringLiteral("Gesamt: %1 Zeilen kopiert, %2 fehlerhaft, %3 von %4 Tabellen nicht "
                                         "geöffnet; Zeit %5")
                              .arg(Count(summary.RowsCopied), Count(summary.RowsFailed))
                              .arg(summary.TablesNotOpened)
                              .arg(summary.TableResults.size())
                              .arg(Duration(summary.Seconds)),
                          this);
    lblTotal->setWordWrap(true);
    layout->addWidget(lblTotal);

    lblTarget = new QLabel(TargetStateText(summary), this);
    lblTarget->setWordWrap(true);
    // TargetStateText is empty unless the run was cancelled or failed, so the label is hidden
    // after a finished run.
    lblTarget->setVisible(!lblTarget->text().isEmpty());
    layout->addWidget(lblTarget);

    tblTables = new QTableWidget(this);
    tblTables->verticalHeader()->setVisible(false);
    tblTables->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblTables->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblTables->setWordWrap(false);
    // Stretch factor 1 gives the grid the extra height when the dialog is enlarged.
    layout->addWidget(tblTables, 1);
    FillTables(result);

    lblCompare = new QLabel(this);
    lblCompare->setWordWrap(true);
    lblCompare->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Only tables whose comparison HasUnexplained are named. Without a comparison the label stays
    // empty and hidden.
    if (result.Compared) {
        QStringList differing;
        for (const TTableComparison& table : result.Comparisons) {
            if (table.HasUnexplained())
                differing << table.Table;
        }
        lblCompare->setText(differing.isEmpty()
                                ? QStringLiteral("Prüfung: keine Abweichungen, die keine Regel erklärt.")
                                : QStringLiteral("Prüfung: Abweichungen, die keine Regel erklärt, in ") +
                                      differing.join(QStringLiteral(", ")));
    }
    lblCompare->setVisible(result.Compared);
    layout->addWidget(lblCompare);

    const QStringList files = RunFiles(result);
    lblFiles = new QLabel(
        files.isEmpty()
            ? QStringLiteral("Keine Protokolldateien geschrieben.")
            : QStringLiteral("Dateien in %1:\n%2").arg(QDir::toNativeSeparators(FFolder), files.join(u'\n')),
        this);
    lblFiles->setWordWrap(true);
    lblFiles->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblFiles);

    auto* row = new QHBoxLayout;
    btnOpenFolder = new QPushButton(QStringLiteral("Ordner öffnen"), this);
    btnOpenReport = new QPushButton(QStringLiteral("Bericht öffnen"), this);
    btnClose = new QPushButton(QStringLiteral("Schließen"), this);
    // Open folder needs a log folder. The report button is shown only after a comparison and is
    // enabled only when a report file was written.
    btnOpenFolder->setEnabled(!FFolder.isEmpty());
    btnOpenReport->setVisible(result.Compared);
    btnOpenReport->setEnabled(!FReportFile.isEmpty());
    // With autoDefault off on the other buttons, Enter always triggers btnClose, the default
    // button.
    for (QPushButton* button : {btnOpenFolder, btnOpenReport})
        button->setAutoDefault(false);
    btnClose->setDefault(true);
    row->addWidget(btnOpenFolder);
    row->addWidget(btnOpenReport);
    row->addStretch(1);
    row->addWidget(btnClose);
    layout->addLayout(row);

    connect(btnOpenFolder, &QPushButton::clicked, this, [this] { Opener.OpenFolder(FFolder, FBoxes); });
    connect(btnOpenReport, &QPushButton::clicked, this, [this] { Opener.OpenFile(FReportFile, FBoxes); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    resize(720, 480);
}

// Six columns always, plus "Prüfung" as column 6 only when the run was compared. Each row of
// TableResults becomes one grid row in the same order.
void TRunResultDialog::FillTables(const TRunResult& result)
{
    QStringList headers = {QStringLiteral("Tabelle"), QStringLiteral("Quelle"),
                           QStringLiteral("kopiert"), QStringLiteral("fehlerhaft"),
                           QStringLiteral("Zeit"),    QStringLiteral("Ergebnis")};
    if (result.Compared)
        headers << QStringLiteral("Prüfung");
    tblTables->setColumnCount(static_cast<int>(headers.size()));
    tblTables->setHorizontalHeaderLabels(headers);
    const QList<TTableResult>& tables = result.Summary.TableResults;
    tblTables->setRowCount(static_cast<int>(tables.size()));
    for (int r = 0; r < tables.size(); ++r) {
        const TTableResult& table = tables.at(r);
        // Copied and failed counts are shown only for tables whose rows were read. Time is shown
        // only for tcCopied and tcCutShort, so tcKept rows have no time. A negative SourceRows
        // leaves the source cell empty.
        const bool read = table.Outcome == tcCopied || table.Outcome == tcKept || table.Outcome == tcCutShort;
        tblTables->setItem(r, 0, Cell(table.Table));
        tblTables->setItem(r, 1, Cell(table.SourceRows >= 0 ? Count(table.SourceRows) : QString(), true));
        tblTables->setItem(r, 2, Cell(read ? Count(table.Copied) : QString(), true));
        tblTables->setItem(r, 3, Cell(read ? Count(table.Failed) : QString(), true));
        tblTables->setItem(r, 4,
                           Cell(table.Outcome == tcCopied || table.Outcome == tcCutShort
                                    ? Duration(table.Seconds)
                                    : QString(),
                                true));
        tblTables->setItem(r, 5, Cell(TableOutcomeText(table)));
        // Not opened, cut short or any failed row marks the table in the problem colour. An
        // unexplained comparison difference also marks it and switches to the difference colour.
        bool marked = table.Outcome == tcNotOpened || table.Outcome == tcCutShort || table.Failed > 0;
        QColor colour = kProblemColor;
        if (result.Compared) {
            // The first comparison with the same table name is used; the break ignores any later
            // one with that name.
            for (const TTableComparison& comparison : result.Comparisons) {
                if (comparison.Table != table.Table)
                    continue;
                tblTables->setItem(r, 6, Cell(CompareText(comparison)));
                if (comparison.HasUnexplained()) {
                    marked = true;
                    colour = kDifferenceColor;
                }
                break;
            }
            // A table without a comparison still gets an empty item in column 6, because the loop
            // below calls item(r, column) for every column and needs it to exist.
            if (!tblTables->item(r, 6))
                tblTables->setItem(r, 6, Cell(QString()));
        }
        for (int column = 0; column < tblTables->columnCount(); ++column) {
            if (marked)
                tblTables->item(r, column)->setBackground(colour);
            // Every cell stores the marked flag under Qt::UserRole, so unmarked rows carry false
            // and a row's state can be read from any of its cells.
            tblTables->item(r, column)->setData(Qt::UserRole, marked);
        }
    }
    // Columns fit their contents, and the last one takes the remaining width.
    QHeaderView* header = tblTables->horizontalHeader();
    for (int column = 0; column < tblTables->columnCount(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
}

QStringList TRunResultDialog::RunFiles(const TRunResult& result)
{
    // Only names are returned, not paths, in this order: the error log, the report, then each
    // table's reject file in TableResults order. A name appears only if the file exists, and with
    // no log folder the list is empty.
    QStringList files;
    const QString& folder = result.LogFolder;
    if (folder.isEmpty())
        return files;
    const QDir dir(folder);
    // Files of an earlier run may lie there too: only what this run wrote is named.
    if (!result.Summary.ErrorLog.isEmpty() && QFileInfo::exists(result.Summary.ErrorLog))
        files << QFileInfo(result.Summary.ErrorLog).fileName();
    if (!result.ReportFile.isEmpty() && QFileInfo::exists(result.ReportFile))
        files << QFileInfo(result.ReportFile).fileName();
    for (const TTableResult& table : result.Summary.TableResults) {
        // The reject file's name comes from the path TRejectFile::PathFor builds for the folder,
        // and it is checked for inside that folder.
        const QString rejects = QFileInfo(TRejectFile::PathFor(folder, table.Table)).fileName();
        if (dir.exists(rejects))
            files << rejects;
    }
    return files;
}
