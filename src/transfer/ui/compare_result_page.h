#pragma once
// The page of the transfer window that shows, after a run with "Nach dem Kopieren prüfen", per
// table the rows copied, failed, compared and differing, and opens the report file.

#include <QHash>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class TCompareReport;

class TCompareResultPage : public QWidget {
    Q_OBJECT
public:
    explicit TCompareResultPage(QWidget* parent = nullptr);

    /// Shows the report's tables; `copied` holds per table the rows copied and failed.
    void ShowReport(const TCompareReport& report, const QHash<QString, QPair<qint64, qint64>>& copied);
    void Clear();

    QTableWidget* tblResult;
    QLabel* lblReport;
    QPushButton* btnOpenReport;
    /// Opens the report file; the desktop's program for CSV files unless a test sets another.
    std::function<void(const QString& fileName)> OpenFile;

private:
    QString FReportFile;
};
