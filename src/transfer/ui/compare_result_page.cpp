/*
 * Shows the results of a compare run as a five-column read-only table, one row per table of the
 * report, with the copied and failed counts taken from `copied`, plus a summary label and a button
 * that hands the report file to `OpenFile`. `ShowReport` always calls `Clear` first, so each call
 * replaces the previous rows, text and file. Rows whose table has unexplained differences are
 * coloured red and marked in every cell.
 */
#include "transfer/ui/compare_result_page.h"

#include "transfer/compare/compare_report.h"

#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Items are enabled and selectable but never editable; numbers are right-aligned so their digits
// line up.
QTableWidgetItem* Cell(const QString& text, bool number)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

TCompareResultPage::TCompareResultPage(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    tblResult = new QTableWidget(0, 5, this);
    tblResult->setHorizontalHeaderLabels({QStringLiteral("Tabelle"), QStringLiteral("kopiert"),
                                          QStringLiteral("fehlerhaft"), QStringLiteral("verglichen"),
                                          QStringLiteral("abweichend")});
    tblResult->verticalHeader()->setVisible(false);
    tblResult->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 5; ++column)
        tblResult->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    tblResult->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(tblResult, 1);
    lblReport = new QLabel(this);
    lblReport->setWordWrap(true);
    layout->addWidget(lblReport);
    auto* row = new QHBoxLayout;
    btnOpenReport = new QPushButton(QStringLiteral("Bericht öffnen"), this);
    btnOpenReport->setAutoDefault(false);
    btnOpenReport->setEnabled(false);
    row->addWidget(btnOpenReport);
    row->addStretch(1);
    layout->addLayout(row);
    // The default opener; since `OpenFile` is a public member, it can be replaced after
    // construction.
    OpenFile = [](const QString& fileName) { QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)); };
    connect(btnOpenReport, &QPushButton::clicked, this, [this] {
        // Both checks are needed: `OpenFile` may have been set to an empty function, and the file
        // name is empty until a report is shown.
        if (OpenFile && !FReportFile.isEmpty())
            OpenFile(FReportFile);
    });
}

void TCompareResultPage::Clear()
{
    tblResult->setRowCount(0);
    lblReport->clear();
    btnOpenReport->setEnabled(false);
    FReportFile.clear();
}

void TCompareResultPage::ShowReport(const TCompareReport& report,
                                    const QHash<QString, QPair<qint64, qint64>>& copied)
{
    Clear();
    const QList<TTableComparison>& tables = report.Tables();
    tblResult->setRowCount(static_cast<int>(tables.size()));
    int differingTables = 0;
    for (int r = 0; r < tables.size(); ++r) {
        const TTableComparison& table = tables.at(r);
        // A table missing from `copied` shows 0 copied and 0 failed.
        const auto rows = copied.value(table.Table, {0, 0});
        tblResult->setItem(r, 0, Cell(table.Table, false));
        tblResult->setItem(r, 1, Cell(QString::number(rows.first), true));
        tblResult->setItem(r, 2, Cell(QString::number(rows.second), true));
        // An unchecked table shows no counts; the reason appears as the tooltip of its "nicht
        // geprüft" cell.
        if (!table.Checked) {
            tblResult->setItem(r, 3, Cell(QStringLiteral("nicht geprüft"), false));
            tblResult->setItem(r, 4, Cell(QString(), true));
            tblResult->item(r, 3)->setToolTip(table.Reason);
        } else {
            tblResult->setItem(r, 3, Cell(QString::number(table.SourceRows), true));
            // Every kind of deviation counts, e.g. 2 differing, 1 missing and 0 extra rows give 3.
            tblResult->setItem(r, 4,
                               Cell(QString::number(table.Differing + table.Missing + table.Extra), true));
        }
        tblResult->item(r, 0)->setToolTip(TableSummaryLine(table));
        if (table.HasUnexplained()) {
            ++differingTables;
            // Besides the colour, each of the five cells carries `true` under `Qt::UserRole`, so
            // the mark can be read without looking at the background.
            for (int column = 0; column < 5; ++column) {
                tblResult->item(r, column)->setBackground(QColor(0xF8, 0xD0, 0xD0));
                tblResult->item(r, column)->setData(Qt::UserRole, true);
            }
        }
    }
    FReportFile = report.FileName();
    lblReport->setText((differingTables > 0
                            ? QStringLiteral("Tabellen mit Abweichungen: %1. ").arg(differingTables)
                            : QStringLiteral("Keine Abweichungen, die keine Regel erklärt. ")) +
                       QStringLiteral("Bericht: ") + QDir::toNativeSeparators(FReportFile));
    // The button works only when the report named a file.
    btnOpenReport->setEnabled(!FReportFile.isEmpty());
}
