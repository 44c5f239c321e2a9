#pragma once
// A batch's statements run on a thread of their own, so that a bulk writer joins the next rows
// meanwhile; the first error of a batch is given back when the writer finishes it.

#include <exception>
#include <functional>
#include <thread>
#include <utility>

class TBackgroundBatch {
public:
    TBackgroundBatch() = default;
    ~TBackgroundBatch() { Wait(); }
    TBackgroundBatch(const TBackgroundBatch&) = delete;
    TBackgroundBatch& operator=(const TBackgroundBatch&) = delete;

    /// Waits for the batch before; the caller may then hand over the next one's statements.
    void Wait()
    {
        if (FWorker.joinable())
            FWorker.join();
    }
    /// Runs `send` on the thread (after Wait); an error it raises is kept for Finish.
    void Start(std::function<void()> send)
    {
        Wait();
        FFault = nullptr;
        FWorker = std::thread([this, send = std::move(send)] {
            try {
                send();
            } catch (...) {
                FFault = std::current_exception();
            }
        });
    }
    /// Raises the batch's error, if it had one (after Wait).
    void RaiseFault()
    {
        if (FFault)
            std::rethrow_exception(std::exchange(FFault, nullptr));
    }

private:
    std::thread FWorker;
    std::exception_ptr FFault;
};
