#pragma once
// A connection attempt run off the window's thread, so that a server that never answers cannot
// freeze the window.

#include "db/connect_limit.h"

#include <QString>
#include <functional>

class QWidget;
class QProgressDialog;

/// Runs work that opens connections on a thread of its own. Meanwhile the window keeps processing
/// its events and shows that it is busy: a small window-modal dialog with the given text, a busy bar
/// and "Abbrechen". Cancelling sets CancelFlag(), which ends the waits of the connections the work
/// hands it to (TConnection::CancelFlag); Run then returns as soon as the work has noticed.
class TBackgroundAttempt {
public:
    explicit TBackgroundAttempt(QWidget* window);
    ~TBackgroundAttempt();
    TBackgroundAttempt(const TBackgroundAttempt&) = delete;
    TBackgroundAttempt& operator=(const TBackgroundAttempt&) = delete;

    /// Runs `work` and returns once it has ended; an error that escapes it is raised here, on the
    /// window's thread. False when the user cancelled: what `work` found is then of no interest.
    bool Run(const QString& text, const std::function<void()>& work);
    /// The flag to hand to the connections that `work` opens.
    const TCancelFlag& CancelFlag() const { return FCancel; }
    /// Cancels the running work, as the dialog's button does.
    void Cancel();
    bool Cancelled() const { return FCancel->load(); }
    /// The busy dialog while Run runs, else nullptr.
    QProgressDialog* BusyDialog() const { return FDialog; }

private:
    QWidget* FWindow;
    TCancelFlag FCancel;
    QProgressDialog* FDialog = nullptr;
};
