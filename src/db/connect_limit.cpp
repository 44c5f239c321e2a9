/*
 * Bounds a blocking open by a time limit and a cancel flag. RunWithinLimit starts the open on a
 * detached thread that shares a TAttempt with the waiting caller, and the attempt's mutex decides
 * which side sees the outcome. A caller that gives up marks the attempt LeftAlone and counts it in
 * gLeft; the thread then runs release itself and lowers the count that WaitForLeftAttempts waits
 * on.
 */
#include "db/connect_limit.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QString kTimeoutState = QStringLiteral("HYT00");
const QString kCancelState = QStringLiteral("HY008");

std::mutex gLeftMutex;
std::condition_variable gLeftDone;
int gLeft = 0;

struct TAttempt {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    bool LeftAlone = false;
    std::exception_ptr Error;
};

} // namespace

EDatabaseError ConnectTimeoutError(int seconds)
{
    return EDatabaseError(
        QStringLiteral(
            "Der Server hat nicht innerhalb von %1 Sekunden geantwortet (Zeitlimit des Verbindungsaufbaus)")
            .arg(seconds),
        kTimeoutState, 0, true);
}

EDatabaseError ConnectCancelledError()
{
    return EDatabaseError(QStringLiteral("Der Verbindungsaufbau wurde abgebrochen"), kCancelState, 0, true);
}

bool IsConnectLimitError(const EDatabaseError& error)
{
    return error.SqlState() == kTimeoutState || error.SqlState() == kCancelState;
}

void RunWithinLimit(const std::function<void()>& open, const std::function<void()>& release, int seconds,
                    const TCancelFlag& cancel)
{
    auto attempt = std::make_shared<TAttempt>();
    // The attempt is held by a shared pointer and both functions are copied into the lambda,
    // because the thread may outlive this call and the caller's objects.
    std::thread([attempt, open, release] {
        std::exception_ptr error;
        try {
            open();
        } catch (...) {
            error = std::current_exception();
        }
        bool leftAlone = false;
        {
            std::lock_guard lock(attempt->Mutex);
            attempt->Finished = true;
            attempt->Error = error;
            // LeftAlone is read under the same lock under which the waiter sets it, so exactly one
            // side takes the result: either the waiter sees Finished, or the thread sees LeftAlone
            // and releases.
            leftAlone = attempt->LeftAlone;
        }
        attempt->Done.notify_all();
        if (!leftAlone)
            return;
        // Nobody waits for this attempt any more: what it opened is closed here.
        try {
            release();
        } catch (...) {
        }
        {
            std::lock_guard lock(gLeftMutex);
            --gLeft;
        }
        gLeftDone.notify_all();
    }).detach();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock lock(attempt->Mutex);
    for (;;) {
        if (attempt->Finished) {
            if (attempt->Error)
                std::rethrow_exception(attempt->Error);
            return;
        }
        const bool cancelled = cancel && cancel->load();
        if (cancelled || std::chrono::steady_clock::now() >= deadline) {
            // gLeft is raised while the attempt's mutex is still held, so the thread cannot reach
            // its decrement before this increment.
            attempt->LeftAlone = true;
            {
                std::lock_guard leftLock(gLeftMutex);
                ++gLeft;
            }
            if (cancelled)
                throw ConnectCancelledError();
            throw ConnectTimeoutError(seconds);
        }
        // Short slices: a cancel is seen within a tenth of a second.
        attempt->Done.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(deadline - std::chrono::steady_clock::now(),
                                                                std::chrono::milliseconds(100)));
    }
}

bool WaitForLeftAttempts(int milliseconds)
{
    std::unique_lock lock(gLeftMutex);
    return gLeftDone.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return gLeft == 0; });
}
