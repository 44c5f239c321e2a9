/*
 * Reads one side's rows on a thread of its own and hands them to the caller in batches, in key
 * order. Run fills a batch from the producer, checks that each row's key numbers rise strictly,
 * and queues the batch in FReady. Next walks FCurrent, then empties it and returns it to FFree for
 * reuse. FMutex and FChanged guard the queue, the free list, FDone and the reasons; Start comes
 * before Next.
 */
#include "transfer/compare/ordered_side.h"

#include "db/db_error.h"

#include <QStringList>
#include <algorithm>

namespace {

// A batch is handed over at 512 rows or once its bytes pass 128 KiB, whichever comes first.
constexpr size_t kBatchRows = 512;
constexpr qsizetype kBatchBytes = 128 << 10;
// Batches of a side in use at once: one being filled, the queue, and the one being compared.
constexpr size_t kBatches = 6;

// Gives keys {3, 7} as "3, 7" for the report.
QString KeyNumbersText(const qint64* numbers, int count)
{
    QStringList parts;
    for (int k = 0; k < count; ++k)
        parts << QString::number(numbers[k]);
    return parts.join(QStringLiteral(", "));
}

} // namespace

TOrderedSide::TOrderedSide(int keyCount, TProducer producer)
    : FKeyCount(keyCount), FProducer(std::move(producer))
{}

TOrderedSide::~TOrderedSide()
{
    // Joins the thread before the members it uses are destroyed.
    Stop();
}

void TOrderedSide::Start()
{
    FThread = std::thread([this] { Run(); });
}

void TOrderedSide::Stop()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

std::unique_ptr<TKeyedRows> TOrderedSide::TakeFree()
{
    std::unique_lock lock(FMutex);
    // Blocks the thread until Next gives back a batch or fewer than kBatches exist, so a side
    // never holds more than six batches.
    FChanged.wait(lock, [this] { return FStop || !FFree.empty() || FAllocated < kBatches; });
    if (FStop)
        return nullptr;
    if (FFree.empty()) {
        ++FAllocated;
        return std::make_unique<TKeyedRows>();
    }
    std::unique_ptr<TKeyedRows> batch = std::move(FFree.back());
    FFree.pop_back();
    return batch;
}

void TOrderedSide::Run()
{
    const size_t keyCount = static_cast<size_t>(FKeyCount);
    std::vector<qint64> previous(keyCount);
    bool first = true;
    QString error;
    QString outOfOrder;
    try {
        for (bool end = false; !end;) {
            // Null only after Stop, and the thread then ends without handing anything more over.
            std::unique_ptr<TKeyedRows> batch = TakeFree();
            if (!batch)
                return;
            while (batch->Rows.size() < kBatchRows && batch->Bytes.size() < kBatchBytes) {
                if (!FProducer(*batch)) {
                    end = true;
                    break;
                }
                // The producer has just appended a row, so its numbers start at (rows - 1) *
                // keyCount: with 2 key columns, the third row's numbers start at index 4.
                const qint64* numbers = batch->Numbers.data() + (batch->Rows.size() - 1) * keyCount;
                // Equal keys, or a key below the one before, would be matched wrongly by the merge.
                if (!first && !std::lexicographical_compare(previous.begin(), previous.end(), numbers,
                                                            numbers + keyCount)) {
                    outOfOrder = QStringLiteral("Schlüssel %1 nach %2")
                                     .arg(KeyNumbersText(numbers, FKeyCount),
                                          KeyNumbersText(previous.data(), FKeyCount));
                    // The row out of order and the rest of its batch are never queued.
                    break;
                }
                std::copy(numbers, numbers + keyCount, previous.begin());
                first = false;
            }
            if (!outOfOrder.isEmpty())
                break;
            std::lock_guard lock(FMutex);
            FReady.push_back(std::move(batch));
            FChanged.notify_all();
        }
    } catch (const EDatabaseError& e) {
        error = e.Message();
    } catch (const ENotWholeNumber& e) {
        outOfOrder = QStringLiteral("Schlüssel ist keine ganze Zahl: ") + e.Text;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Reached on the last row, on an error and on a key out of order; Next returns false once
    // FDone is set and the queue is empty.
    std::lock_guard lock(FMutex);
    FError = error;
    FOutOfOrder = outOfOrder;
    FDone = true;
    FChanged.notify_all();
}

bool TOrderedSide::Next(TKeyedRow& row)
{
    for (;;) {
        if (FCurrent && FNext < FCurrent->Rows.size()) {
            const TKeyedRows::TRow& at = FCurrent->Rows[FNext];
            const char* bytes = FCurrent->Bytes.constData();
            // Row points into FCurrent, so it stays valid only until FCurrent is recycled.
            row.Numbers = FCurrent->Numbers.data() + FNext * static_cast<size_t>(FKeyCount);
            row.Key = std::string_view(bytes + at.KeyAt, static_cast<size_t>(at.ValuesAt - at.KeyAt));
            row.Values = std::string_view(bytes + at.ValuesAt, static_cast<size_t>(at.End - at.ValuesAt));
            row.Position = at.Position;
            ++FNext;
            return true;
        }
        std::unique_lock lock(FMutex);
        if (FCurrent) {
            // Returned before waiting, so the thread can refill it at once.
            FCurrent->Clear();
            FFree.push_back(std::move(FCurrent));
            FChanged.notify_all();
        }
        FChanged.wait(lock, [this] { return !FReady.empty() || FDone; });
        // Empty here only when the thread is done and every batch has been taken.
        if (FReady.empty())
            return false;
        FCurrent = std::move(FReady.front());
        FReady.pop_front();
        FNext = 0;
    }
}
