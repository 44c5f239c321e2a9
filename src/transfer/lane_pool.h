#pragma once
// Lanes (copy_lane.h) on threads of their own, for a run that copies several tables at once. The run's
// thread hands each free lane a table and takes the reports back; everything a lane would show goes
// through a queue that the run's thread plays to the real view, which may be a window that only its
// own thread may touch.

#include "transfer/copy_lane.h"
#include "transfer/transfer_view.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/// The calls a lane makes on its view, kept until the run's thread plays them.
class TViewQueue {
public:
    void Post(std::function<void(ITransferView&)> call);
    /// Plays the calls posted so far, in order, on `view`; on the run's thread.
    void PlayTo(ITransferView& view);

private:
    std::mutex FMutex;
    std::vector<std::function<void(ITransferView&)>> FCalls;
};

/// A lane's view: what it shows goes to the queue; the transaction buffer is the one the run's thread
/// read last from the real view.
class TLaneView : public ITransferView {
public:
    TLaneView(TViewQueue& queue, const std::atomic<int>& buffer) : FQueue(queue), FBuffer(buffer) {}

    void SetButtons(bool, bool, bool) override {}
    void SetMessage(const QString& text) override;
    void SetErrorCount(const QString& text) override;
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    int Progress() const override { return FProgress; }
    void Repaint() override {}
    void ProcessEvents() override {} // the run's thread does that while the lanes copy
    int TransactionBuffer() override { return FBuffer.load(std::memory_order_relaxed); }
    void PlainBox(const QString& text) override;
    void InformationBox(const QString& text) override;
    void ErrorBox(const QString& text) override;
    void TableStarted(const QString& table, int sourceRows) override;
    // Every row would flood the queue; RunProgress says the same a few times a second.
    void RowDone(int) override {}
    void TableFinished(const QString& table, qint64 copied, qint64 failed, double seconds) override;
    void RunProgress(const TRunProgress& progress) override;
    void Detail(const QString& text) override;

private:
    TViewQueue& FQueue;
    const std::atomic<int>& FBuffer;
    int FProgress = 0;
};

class TLanePool {
public:
    /// Makes `lanes` threads, each waiting for a table of its lane.
    explicit TLanePool(std::vector<TCopyLane*> lanes);
    /// Waits for the tables handed out to finish.
    ~TLanePool();
    TLanePool(const TLanePool&) = delete;
    TLanePool& operator=(const TLanePool&) = delete;

    /// A lane that copies nothing now; -1 when all are busy.
    int FreeLane() const;
    bool Busy() const;
    /// Hands lane `lane` its next table.
    void Start(int lane, TLaneJob job, TTableResult before);
    /// Waits up to `milliseconds` for a table to finish; the reports of finished tables, in the order
    /// they finished.
    std::vector<TLaneResult> Wait(int milliseconds);

private:
    struct TWorker {
        TCopyLane* Lane = nullptr;
        std::optional<std::pair<TLaneJob, TTableResult>> Job;
        bool Busy = false;
        std::thread Thread;
    };
    void Work(TWorker& worker);
    bool AnyBusy() const; // with the mutex held

    mutable std::mutex FMutex;
    std::condition_variable FJobReady;
    std::condition_variable FJobDone;
    std::vector<std::unique_ptr<TWorker>> FWorkers;
    std::vector<TLaneResult> FDone;
    bool FClosing = false;
};
