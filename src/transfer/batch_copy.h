#pragma once
// The row loop of a table copied by INSERT statements: one statement per row, or several rows at a
// time through the target's bulk writer (TBulkInsert) with the outcome of one statement per row.
//
// A batch never crosses a commit point: it holds at most the rows left until the transaction
// buffer's N + 1 successful rows, so commits fall where they fall row by row. A row's values are
// what its statement would state (TInsertValues::InsertRowValue), typed, or the statement's literals
// for a writer that joins statements; the rows stay in memory until the batch is written. When a batch
// fails it is taken back (to a savepoint, or the whole transaction when the batch began it) and its
// rows are written again: in smaller batches before the refused row (the one the database names, or
// found by halving) and that row alone by its own statement, so it fails with its own message, the
// rows before it are committed and the rows after it start the next transaction. Batches after a
// refused row are no longer than twice the clean stretch before it, and where refused rows come at
// least every other row the rows go by their own statements until a clean stretch. The per-row steps
// (progress, counting, commits, log, processing pending events, cancel) run for each row once its
// outcome is known, in row order; a cancel, or a smaller buffer set while a batch's rows are
// counted, takes the batch's later rows back out of the target before the commit.
//
// The source rows are read and turned into row values by a thread of their own, which owns the source
// query while the loop runs and fills a ring of rows ahead of the writer; the loop takes the rows in
// order and does everything else, so both connections are busy at the same time.
//
// The reader makes a row's values itself while the loop is busy; while the loop waits for rows, it
// hands the source values over and the loop makes them, so that the work is shared by
// whichever thread has time, whether reading or writing is the slower side.
//
// Where source and target are databases of the same system whose columns have the same types, and
// the writer takes the source's COPY text lines, the thread reads the rows as such lines instead
// (TCopyTextSource, same query and order) and a line whose values no rule changes goes to the writer
// as it stands (copy_text_rows.h); only the other lines are taken apart into row values, and a line
// is taken apart in the loop when its row is written by its own statement. Where every column's
// binary form is read here and the writer takes it, the rows come in COPY's binary form instead, which
// costs both servers less, and pass by the same checks (copy_binary_rows.h); VNH_COPY_BINARY=0 keeps
// the text form. Which of these a table gets is decided once, when it is opened (write_path.h).

#include "db/db_error.h"
#include "db/driver.h"
#include "db/field.h"
#include "transfer/copy_binary_rows.h"
#include "transfer/copy_text_rows.h"
#include "transfer/insert_values.h"
#include "transfer/table_copy.h"

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class ICopyContext;
class TQuery;
struct TTableSettings;
struct TWritePathFacts;
struct TTransferSummary;

class TBatchCopy : public IStatementLoop {
public:
    /// The loop for the table whose queries the run has just opened; it writes rows in batches
    /// of up to `batchRows` where that is above 1 and the target has a bulk writer for the table,
    /// otherwise each by its statement. nullptr when no column of the source goes to the target.
    /// Call before the table's transaction starts.
    static std::unique_ptr<TBatchCopy> Open(ICopyContext& context, TTableCopy& table, int batchRows);
    ~TBatchCopy() override;

    void Run(TTransferSummary& summary) override;

private:
    struct TColumn {
        int SourceIndex;
        QString Name;
        const TField* Target; // in the target query, open while the loop runs
    };
    struct TRow {
        std::vector<TRowValue> Values; // per column; rvOmitted where the row leaves it out
        std::vector<QVariant> Source;  // per column the value as the source holds it, for reject data
        qsizetype Size = 0;            // about the characters the values hold
        int Listed = 0;
        int Number = 0;                  // in the table, counted from 1
        QString ReadError;               // the log message when a value cannot be read: the row fails unsent
        QStringList Boxes;               // plain message boxes the row shows
        QVariantList Key;                // the row's values of the table copy's key columns
        std::vector<TRowValue> Literals; // for a writer that takes literals: Values as literals
        QByteArray Line;  // the row as a line of the COPY text source, or a tuple of the binary one
        bool Raw = false; // Line goes to the writer as it stands; Values are not made yet
        std::vector<QVariant> Loaded; // the source fields' values, where Values are not made yet
        bool Pending = false;         // Values are to be made from Loaded by the row loop
        qsizetype Queued = 0;         // Size as the reader counted the row into the ring
    };

    TBatchCopy(ICopyContext& context, TTableCopy& table, std::unique_ptr<TBulkInsert> bulk,
               std::vector<TColumn> columns, int batchRows);

    TRow& At(int k) { return FRows[static_cast<size_t>((FHead + k) % static_cast<int>(FRows.size()))]; }
    void Pop(int count);
    // The reader thread: its loop, one row, and how the row loop waits for it and stops it.
    void ReadSource();
    bool ReadRow(TRow& row, bool handOver);
    // The source's COPY streams the write path's choice asks for, and the facts it is given of them.
    struct TLineStreams {
        std::unique_ptr<TCopyBinarySource> Binary;
        std::optional<TCopyBinaryRows> BinaryRows;
        std::unique_ptr<TCopyTextSource> Text;
        std::optional<TCopyTextRows> TextRows;
        QByteArray First; // the stream's first row, read while asking
        bool HasFirst = false;
        bool SourceReleased = false; // the source query let its first row go (TQuery::ReleaseRows)
    };
    static bool LargeCurrentRow(TQuery& query);
    static void AskLineStreams(ICopyContext& context, const std::vector<TColumn>& columns,
                               const TBulkInsert& bulk, TWritePathFacts& facts, TLineStreams& streams);
    /// Whether a row of the table may show a box (the product table whose rows with ID 0 do).
    static bool ShowsZeroIdRows(const TTableSettings& settings);
    // The rows come as COPY lines or tuples: larger batches, a ring to match.
    void UseLines();
    // Fewer slots in the ring where rows are wide.
    void FitRing();
    bool ReadCopyTextRow(TRow& row);
    bool CopyLines() const { return FCopyText || FCopyBinary; }
    bool SplitLine(const QByteArray& line, std::vector<QByteArrayView>& split) const;
    bool LinePasses(const std::vector<QByteArrayView>& split) const;
    QVariant LineValue(QByteArrayView field, int column) const;
    // The row values of a line, made with `fields` (one set per thread) as ReadRow makes them.
    void TakeApart(TRow& row, std::vector<TField>& fields, std::vector<QByteArrayView>& split);
    // Values of the fields by the rules, or the row's read error; `field(c)` is column c's field.
    void MakeValues(TRow& row, const std::function<const TField&(size_t)>& field,
                    const std::function<const TField*(const QString&)>& findField);
    // The row loop makes a row's values where the reader left that to it; returns the row.
    TRow& Ready(TRow& row);
    void MakeLoaded(TRow& row);
    int WaitForRows(int wanted);
    void StopReader();
    bool AddToBulk(TRow& row);
    int BulkPrefix(int wanted, int least);
    bool LargeRow(TRow& row);
    void PrepareNext(int inFlight);
    void ForgetPrepared();
    void WriteBatch(int count);
    void KeepFirstRows(int count, bool beganTransaction);
    void WriteAlone();

    ICopyContext& FContext;
    TTableCopy& FTable;
    const TTableSettings& FSettings;
    // Read by the row loop and the reader thread alike, never changed while the reader runs.
    const TInsertValues FValues;
    std::unique_ptr<TBulkInsert> FBulk;
    std::vector<TColumn> FColumns;
    std::vector<TRow> FRows; // ring of the rows read but not yet written
    int FBatchRows;
    bool FLiterals = false;   // the writer takes the statement's literals
    int FHead = 0;            // the row loop's first row in the ring
    int FCount = 0;           // rows the row loop has taken over from the reader
    int FSourceRow = 0;       // the reader's row number in the table
    bool FLoopWaited = false; // the row loop had to wait for the reader when it last asked for rows
    std::optional<EDatabaseError> FSourceError; // reading the source failed: the table ends there

    // Shared with the reader thread, under FLock. FSourceError and FReaderFault are written before
    // FSourceEnded is set and read after it is seen.
    std::thread FReader;
    std::mutex FLock;
    std::condition_variable FRowsReady; // the row loop waits for rows
    std::condition_variable FRoomFree;  // the reader waits for room in the ring
    int FFilled = 0;                    // rows in the ring, FCount of them taken over
    int FWanted = 0;                    // rows the row loop waits for; 0 when it does not wait
    qsizetype FQueuedChars = 0;
    bool FSourceEnded = false;
    bool FStop = false;
    std::exception_ptr FReaderFault;
    QString FZeroIdShows; // the column a row with ID 0 shows in a box; "" for none
    bool FTargetOpen = true;
    // Rows read as COPY text lines (see above); the line after the one read last waits in FNextLine.
    std::unique_ptr<TCopyTextSource> FCopyText;
    std::optional<TCopyTextRows> FCopyTextRows;
    std::unique_ptr<TCopyBinarySource> FCopyBinary; // instead of FCopyText
    std::optional<TCopyBinaryRows> FCopyBinaryRows;
    QByteArray FNextLine;
    bool FHasNextLine = false;
    std::vector<TField> FReaderFields; // the reader thread's, for taking lines apart
    std::vector<TField> FLoopFields;   // the row loop's
    std::vector<QByteArrayView> FReaderSplit;
    std::vector<QByteArrayView> FLoopSplit;
    // After a failed batch: the first FSuspect rows hold the refused row, at FHint if known.
    int FSuspect = 0;
    int FHint = -1;
    // The first rows, already queued in the writer as the next batch while the last one was written.
    int FPrepared = 0;
    // Where refused rows come thick, a failed batch costs more than it saves: rows written since the
    // last refused one, the largest batch to try until batches go through again (0: FBatchRows), and
    // whether the rows go by their own statements until a clean stretch has passed.
    int FCleanRows = 0;
    int FBatchCap = 0;
    bool FRowByRow = false;
    int BatchLimit() const;
    void RowsWritten(int count);
    void RowRefused();
};
