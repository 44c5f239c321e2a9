#pragma once
// The result of comparing the listed tables: figures per table for the summary, and every
// difference as one line of a CSV file beside Transfer_Errors.log.

#include "transfer/compare/table_compare.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <memory>

class TCompareReport {
public:
    /// The report's file name in a log folder.
    static QString PathIn(const QString& logDir);

    /// Starts the file (replacing an older one) with its header line; false with `error` when it
    /// cannot be written.
    bool Open(const QString& fileName, QString& error);
    QString FileName() const { return FFileName; }

    void AddDifference(const TCompareDifference& difference);
    /// A table's figures; a table that was not compared gets a line of its own in the file.
    void AddTable(const TTableComparison& table);
    /// Flushes the file; false with `error` when that fails.
    bool Close(QString& error);

    const QList<TTableComparison>& Tables() const { return FTables; }
    /// True when some table holds a difference that no rule explains.
    bool HasUnexplained() const;
    /// Per table its figures, then the first differences that no rule explains (at most `rows`).
    QStringList SummaryLines(int rows = 10) const;

    /// One CSV field: quoted when it holds the separator, a quote or a line break.
    static QString CsvField(const QString& text);

private:
    void WriteLine(const QStringList& fields);

    QString FFileName;
    std::unique_ptr<QFile> FFile;
    QString FWriteError;
    QList<TTableComparison> FTables;
    QList<TCompareDifference> FFirst; // first unexplained differences
};

/// One line of the summary for a table.
QString TableSummaryLine(const TTableComparison& table);
