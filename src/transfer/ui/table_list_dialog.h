#pragma once
// Shows which table list the transfer uses and the tables it names, or where a list was looked for.

#include <QDialog>
#include <QStringList>

class QLabel;
class QTableWidget;

class TTableListDialog : public QDialog {
    Q_OBJECT
public:
    /// `listFile` "" when no list was found in `places`.
    TTableListDialog(const QString& listFile, const QStringList& lines, const QStringList& places,
                     QWidget* parent = nullptr);

    QLabel* lblFile;
    QTableWidget* tblTables;
};
