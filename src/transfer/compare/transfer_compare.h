#pragma once
// Comparing source and target of a transfer run: after each table's copy, or the listed tables
// alone without copying anything.

#include "transfer/compare/compare_report.h"

#include <QString>
#include <functional>

class TMigration;
struct TTableSettings;

class TTransferCompare {
public:
    explicit TTransferCompare(TMigration& migration);

    /// Starts the report file in the migration's log folder; false with `error` when it cannot.
    bool Start(QString& error);
    /// Makes the migration compare each table right after its copy.
    void AttachToRun();
    /// Compares every listed table as the tables stand, copying nothing. A cancel (the migration's
    /// Abort) stops the table being compared within a second and leaves the rest unchecked.
    void CompareAll();
    /// Lines the run did not reach are not checked; closes the report file. False with `error`
    /// when the file could not be written completely.
    bool Finish(QString& error);

    const TCompareReport& Report() const { return FReport; }
    /// Told about every table once it is compared (or found not comparable).
    std::function<void(const TTableComparison&)> OnTable;
    /// Told before a table is compared.
    std::function<void(const QString& table)> OnTableStarted;

private:
    void AfterCopy(const QString& line, bool copied);
    void CompareLine(const QString& line);
    void CompareTableOf(const TTableSettings& settings);
    void NotChecked(const QString& line, const QString& reason);

    TMigration& FMigration;
    TCompareReport FReport;
    qsizetype FLinesDone = 0;
    bool FAbortedBefore = false;
};
