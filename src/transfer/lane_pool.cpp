/*
 * Runs each copy lane on a thread of its own and passes tables to it through a per-worker job
 * slot, with one mutex guarding every slot, busy flag and the shared list of finished results. The
 * run's thread picks a lane with FreeLane, fills its slot with Start, and collects finished
 * reports with Wait. A worker takes its job, copies, then adds its result to the shared list and
 * clears its busy flag. Lane views post their calls into a TViewQueue, which the run's thread
 * plays on the real view.
 */
#include "transfer/lane_pool.h"

#include <chrono>
#include <utility>

void TViewQueue::Post(std::function<void(ITransferView&)> call)
{
    const std::lock_guard lock(FMutex);
    FCalls.push_back(std::move(call));
}

void TViewQueue::PlayTo(ITransferView& view)
{
    // The posted calls are swapped out under the lock and played after it is released, so lanes
    // can keep posting while the view is being updated.
    std::vector<std::function<void(ITransferView&)>> calls;
    {
        const std::lock_guard lock(FMutex);
        calls.swap(FCalls);
    }
    for (const auto& call : calls)
        call(view);
}

void TLaneView::SetMessage(const QString& text)
{
    FQueue.Post([text](ITransferView& view) { view.SetMessage(text); });
}

void TLaneView::SetErrorCount(const QString& text)
{
    FQueue.Post([text](ITransferView& view) { view.SetErrorCount(text); });
}

void TLaneView::SetProgressMax(int maximum)
{
    FQueue.Post([maximum](ITransferView& view) { view.SetProgressMax(maximum); });
}

void TLaneView::SetProgress(int position)
{
    // Only a changed position is posted, so a lane that reports the same position row after row
    // does not fill the queue.
    if (position == FProgress)
        return;
    FProgress = position;
    FQueue.Post([position](ITransferView& view) { view.SetProgress(position); });
}

void TLaneView::PlainBox(const QString& text)
{
    FQueue.Post([text](ITransferView& view) { view.PlainBox(text); });
}

void TLaneView::InformationBox(const QString& text)
{
    FQueue.Post([text](ITransferView& view) { view.InformationBox(text); });
}

void TLaneView::ErrorBox(const QString& text)
{
    FQueue.Post([text](ITransferView& view) { view.ErrorBox(text); });
}

void TLaneView::TableStarted(const QString& table, int sourceRows)
{
    FQueue.Post([table, sourceRows](ITransferView& view) { view.TableStarted(table, sourceRows); });
}

void TLaneView::TableFinished(const QString& table, qint64 copied, qint64 failed, double seconds)
{
    FQueue.Post([=](ITransferView& view) { view.TableFinished(table, copied, failed, seconds); });
}

void TLaneView::RunProgress(const TRunProgress& progress)
{
    FQueue.Post([progress](ITransferView& view) { view.RunProgress(progress); });
}

void TLaneView::Detail(const QString& text)
{
    FQueue.Post([text](ITransferView& view) { view.Detail(text); });
}

TLanePool::TLanePool(std::vector<TCopyLane*> lanes)
{
    for (TCopyLane* lane : lanes) {
        auto worker = std::make_unique<TWorker>();
        worker->Lane = lane;
        FWorkers.push_back(std::move(worker));
    }
    // Threads start only after every worker exists, so no thread runs while the vector may still
    // reallocate; each thread holds its worker by reference, which stays put because a unique_ptr
    // owns it.
    for (const auto& worker : FWorkers)
        worker->Thread = std::thread([this, &worker = *worker] { Work(worker); });
}

TLanePool::~TLanePool()
{
    {
        std::unique_lock lock(FMutex);
        // Closing waits until no worker is busy, so every table already handed out finishes before
        // the threads are told to stop.
        FJobDone.wait(lock, [this] { return !AnyBusy(); });
        FClosing = true;
    }
    FJobReady.notify_all();
    for (const auto& worker : FWorkers)
        worker->Thread.join();
}

int TLanePool::FreeLane() const
{
    const std::lock_guard lock(FMutex);
    for (size_t i = 0; i < FWorkers.size(); ++i) {
        if (!FWorkers[i]->Busy)
            return static_cast<int>(i);
    }
    return -1;
}

bool TLanePool::Busy() const
{
    const std::lock_guard lock(FMutex);
    return AnyBusy();
}

bool TLanePool::AnyBusy() const
{
    for (const auto& worker : FWorkers) {
        if (worker->Busy)
            return true;
    }
    return false;
}

void TLanePool::Start(int lane, TLaneJob job, TTableResult before)
{
    {
        const std::lock_guard lock(FMutex);
        TWorker& worker = *FWorkers.at(static_cast<size_t>(lane));
        worker.Job.emplace(std::move(job), std::move(before));
        worker.Busy = true;
    }
    // All workers wait on the same condition variable and each checks only its own slot, so every
    // worker must be woken.
    FJobReady.notify_all();
}

std::vector<TLaneResult> TLanePool::Wait(int milliseconds)
{
    std::unique_lock lock(FMutex);
    // Returns as soon as any result is in, or an empty vector when the time runs out; the exchange
    // leaves the list empty for the next call.
    FJobDone.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !FDone.empty(); });
    return std::exchange(FDone, {});
}

void TLanePool::Work(TWorker& worker)
{
    for (;;) {
        std::pair<TLaneJob, TTableResult> job;
        {
            std::unique_lock lock(FMutex);
            FJobReady.wait(lock, [&] { return FClosing || worker.Job.has_value(); });
            // A job already in the slot is taken even when closing is set; a worker stops only
            // once its slot is empty.
            if (!worker.Job)
                return;
            job = std::move(*worker.Job);
            worker.Job.reset();
        }
        // Copy reports every error in its result; nothing leaves the thread.
        TLaneResult result = worker.Lane->Copy(job.first, job.second);
        {
            const std::lock_guard lock(FMutex);
            FDone.push_back(std::move(result));
            // The result is published and the busy flag cleared in the same locked step, so a lane
            // reported free has its result already waiting for Wait.
            worker.Busy = false;
        }
        FJobDone.notify_all();
    }
}
