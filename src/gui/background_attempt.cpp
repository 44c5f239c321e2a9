/*
 * Runs work on a worker thread while a nested event loop keeps the window responsive behind a
 * window-modal busy dialog. The worker stores any exception and queues a quit on the loop. Run
 * then joins it and rethrows on the window's thread unless the user cancelled.
 */
#include "gui/background_attempt.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>

#include <exception>
#include <memory>
#include <thread>

TBackgroundAttempt::TBackgroundAttempt(QWidget* window)
    : FWindow(window), FCancel(std::make_shared<std::atomic<bool>>(false))
{}

TBackgroundAttempt::~TBackgroundAttempt() = default;

void TBackgroundAttempt::Cancel()
{
    FCancel->store(true);
    if (FDialog)
        FDialog->setLabelText(QStringLiteral("Der Verbindungsaufbau wird abgebrochen …"));
}

bool TBackgroundAttempt::Run(const QString& text, const std::function<void()>& work)
{
    // Reset so that a cancel from the previous run does not end this one.
    FCancel->store(false);
    QEventLoop loop;
    std::exception_ptr error;

    // A range of 0 to 0 makes the bar a busy indicator without progress.
    QProgressDialog dialog(text, QStringLiteral("Abbrechen"), 0, 0, FWindow);
    dialog.setWindowTitle(FWindow ? FWindow->windowTitle() : QString());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    // The dialog stays until the work has ended, also after "Abbrechen".
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [this] { Cancel(); });
    FDialog = &dialog;
    dialog.show();

    // The thread takes work, error and loop by reference; the join below keeps them alive until it
    // has ended.
    std::thread worker([&work, &error, &loop] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // The quit is queued, so it runs inside loop.exec() even when the work ends before the
        // loop has started.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    FDialog = nullptr;
    dialog.hide();
    // An error after cancelling is dropped, because the caller ignores what the work found.
    if (error && !Cancelled())
        std::rethrow_exception(error);
    return !Cancelled();
}
