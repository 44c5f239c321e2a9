#pragma once
// The result of a transfer run in a window of its own that can be made as large as the list needs:
// per table what was copied, failed, not opened (and why) and how long it took, the comparison where
// there was one, the totals, and the files the run wrote.

#include "transfer/transfer_summary.h"
#include "transfer/ui/desktop_open.h"

#include <QDialog>
#include <QList>
#include <QString>

class IMessageBoxes;
class QLabel;
class QPushButton;
class QTableWidget;
struct TTableComparison;

struct TRunResult {
    TTransferSummary Summary;
    QString LogFolder;
    bool Compared = false;
    QList<TTableComparison> Comparisons; // with Compared
    QString ReportFile;                  // the comparison's report, "" without
};

class TRunResultDialog : public QDialog {
    Q_OBJECT
public:
    TRunResultDialog(const TRunResult& result, IMessageBoxes& boxes, QWidget* parent = nullptr);

    QLabel* lblHeadline;
    QLabel* lblTotal;
    QLabel* lblTarget; // after a cancel or an error: what the target holds, whether to continue
    QTableWidget* tblTables;
    QLabel* lblCompare; // the tables with differences
    QLabel* lblFiles;
    QPushButton* btnOpenFolder;
    QPushButton* btnOpenReport;
    QPushButton* btnClose;
    TDesktopOpener Opener = TDesktopOpener::System();

    /// The names of the files the run wrote in the log folder.
    static QStringList RunFiles(const TRunResult& result);

private:
    void FillTables(const TRunResult& result);

    IMessageBoxes& FBoxes;
    QString FFolder;
    QString FReportFile;
};
