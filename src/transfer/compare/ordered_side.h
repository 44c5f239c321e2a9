#pragma once
// One side of a table read in the order of a whole-number key on a thread of its own: rows are made
// ready for comparing in batches, handed over through a short queue, so that reading both sides and
// matching their rows share the machine's cores while memory holds only a few batches.

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

/// Rows ready for comparing: per row its key as numbers, its key and value parts, its place.
struct TKeyedRows {
    struct TRow {
        qint64 Position = 0;
        qsizetype KeyAt = 0;
        qsizetype ValuesAt = 0;
        qsizetype End = 0;
    };
    std::vector<qint64> Numbers; // the key's numbers of every row, one after the other
    QByteArray Bytes;            // key and value parts of every row
    std::vector<TRow> Rows;

    void Clear()
    {
        Numbers.clear();
        Bytes.resize(0);
        Rows.clear();
    }
};

/// Raised by a side's producer for a key value that is no whole number.
struct ENotWholeNumber {
    QString Text;
};

/// A row of a side, valid until the next call of Next.
struct TKeyedRow {
    const qint64* Numbers = nullptr;
    std::string_view Key;
    std::string_view Values;
    qint64 Position = 0;
};

class TOrderedSide {
public:
    /// Appends the next row to the batch (its numbers, parts and TRow); false after the last row.
    /// Raises EDatabaseError for a database's error, ENotWholeNumber for a key that cannot be merged.
    using TProducer = std::function<bool(TKeyedRows&)>;

    TOrderedSide(int keyCount, TProducer producer);
    ~TOrderedSide();
    TOrderedSide(const TOrderedSide&) = delete;
    TOrderedSide& operator=(const TOrderedSide&) = delete;

    /// Starts reading on a thread of its own.
    void Start();
    /// The next row; false after the last one and when reading stopped (see Error, OutOfOrder).
    bool Next(TKeyedRow& row);
    /// Ends reading early and waits for the thread.
    void Stop();

    /// The database's error that ended reading, if any.
    const QString& Error() const { return FError; }
    /// Why the rows cannot be merged in key order (a key that is no whole number or does not
    /// follow the key before it); rows after it were not handed over.
    const QString& OutOfOrder() const { return FOutOfOrder; }
    /// Reading ended before the last row, by an error or a key out of order.
    bool Stopped() const { return !FError.isEmpty() || !FOutOfOrder.isEmpty(); }

private:
    void Run();
    std::unique_ptr<TKeyedRows> TakeFree();

    const int FKeyCount;
    TProducer FProducer;
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::unique_ptr<TKeyedRows>> FReady;
    std::vector<std::unique_ptr<TKeyedRows>> FFree;
    size_t FAllocated = 0;
    bool FDone = false; // the thread handed over its last batch
    bool FStop = false;
    QString FError;
    QString FOutOfOrder;
    // Read by the caller's thread only.
    std::unique_ptr<TKeyedRows> FCurrent;
    size_t FNext = 0;
};
