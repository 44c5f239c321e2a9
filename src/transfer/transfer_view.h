#pragma once
// What the transfer needs of whoever shows it: the window or the terminal of a headless run.

#include "transfer/transfer_summary.h"

#include <QString>

/// Where a run stands, as the engine measures it: sent when a table starts and while it is copied
/// (a few times a second at most, so that showing it costs the copy nothing).
struct TRunProgress {
    int TableNumber = 0; // 1-based line of the table list being copied
    int Tables = 0;      // lines of the list
    QString Table;
    qint64 RowsDone = 0;      // rows of the table settled, with those of a resumed run's earlier part
    qint64 SourceRows = 0;    // the source's count of the table's rows, with the earlier part
    qint64 ResumedRows = 0;   // rows of the earlier part a resumed run continues after
    double RowsPerSecond = 0; // of this run's rows of the table
    double SecondsLeft = -1;  // of the table; -1 while too few rows were read to tell
};

class ITransferView {
public:
    virtual ~ITransferView() = default;

    /// Enables the buttons "Verbindung testen", "Migration starten" and "Abbrechen".
    virtual void SetButtons(bool testEnabled, bool startEnabled, bool cancelEnabled) = 0;
    virtual void SetMessage(const QString& text) = 0;    // the activity label
    virtual void SetErrorCount(const QString& text) = 0; // the failed-rows label
    virtual void SetProgressMax(int maximum) = 0;
    virtual void SetProgress(int position) = 0;
    virtual int Progress() const = 0;
    virtual void Repaint() = 0;
    /// Lets pending input (a click on "Abbrechen", Ctrl-C) reach its handler.
    virtual void ProcessEvents() = 0;
    /// The transaction buffer as the user set it now (read after every row).
    virtual int TransactionBuffer() = 0;

    virtual void PlainBox(const QString& text) = 0;
    virtual void InformationBox(const QString& text) = 0;
    virtual void ErrorBox(const QString& text) = 0;

    // Progress of the copy for views that report figures.
    virtual void TableStarted(const QString& /*table*/, int /*sourceRows*/) {}
    virtual void RowDone(int /*rowsRead*/) {}
    virtual void TableFinished(const QString& /*table*/, qint64 /*copied*/, qint64 /*failed*/) {}
    virtual void RunProgress(const TRunProgress& /*progress*/) {}
    /// The run is over, before its final message: its figures per table and in total.
    virtual void RunFinished(const TTransferSummary& /*summary*/) {}
    /// A line of detail for those who asked for it (the headless run's --verbose): which way a
    /// table's rows are written, and why.
    virtual void Detail(const QString& /*text*/) {}
};
