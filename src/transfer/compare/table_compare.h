#pragma once
// The content of one table in source and target compared row by row.
//
// Rows are matched by their key, never by the order the systems return them in: each side is read
// once, in whatever order it comes, and every row is written to one of several bucket files by a
// hash of its key's canonical form; then bucket by bucket the target's rows are held in a hash
// table and the source's rows looked up in it. Memory holds one bucket of the target, whose size
// the number of buckets bounds, so any table fits; both sides are read at the same time.
//
// Where the primary key is of whole numbers on both sides, both sides are read in its order instead,
// each on a thread of its own, and matched as they come, without bucket files; a key that turns out
// not to be a whole number or not to rise compares the table by buckets after all.

#include "db/database_system.h"
#include "transfer/compare/compare_rules.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class TConnection;
struct TTableSettings;

/// One difference: a column of a row, a whole row, or a table that was not compared.
struct TCompareDifference {
    QString Table;
    QString Key;    // "ID=5, Nr='A'"; "" for a table
    QString Column; // "" for a whole row or table
    QString Class;  // see the kdc* texts
    QString Rule;   // the rule, or why a table was not compared
    QString SourceValue;
    QString TargetValue;
};

extern const QString kdcRefused;   // "abgelehnt"
extern const QString kdcByRule;    // "durch Regel geändert"
extern const QString kdcDiffering; // "abweichend"
extern const QString kdcMissing;   // "fehlt im Ziel"
extern const QString kdcExtra;     // "zusätzlich im Ziel"
extern const QString kdcUnchecked; // "nicht geprüft"

/// The figures of one table.
struct TTableComparison {
    QString Table;
    bool Checked = false;
    QString Reason;    // why it was not compared
    QString MatchedBy; // what rows were matched by
    qint64 SourceRows = 0;
    qint64 TargetRows = 0;
    qint64 Identical = 0;
    qint64 ChangedByRule = 0;
    qint64 Refused = 0;
    qint64 Differing = 0;
    qint64 Missing = 0;
    qint64 Extra = 0;
    double Seconds = 0;
    /// Source columns the target lacks: not compared, so the table is never called identical.
    QStringList LeftOut;
    bool Cancelled = false; // stopped by the user: not checked, the figures are those so far
    /// Differences that no rule explains.
    bool HasUnexplained() const { return Differing + Missing + Extra > 0 || !LeftOut.isEmpty(); }
};

/// What the compare of one table needs to know besides the connections.
struct TCompareSetup {
    const TDatabaseSystem* Source = &DatabaseSystem(dbpUndefined);
    const TDatabaseSystem* Target = &DatabaseSystem(dbpUndefined);
    bool RichEdit = false;
    TDateTime MinDate = 0; // the statement builder's date limits
    TDateTime MaxDate = 0;
    /// Positions (1 = first) of rows refused by the copy, in the source's order of the copy.
    QSet<qint64> RefusedRows;
    /// Most rows of a side in one bucket.
    qint64 BucketRows = 50000;
    /// About the most bytes of a side in one bucket, counted from the columns: wide rows get more buckets.
    qint64 BucketBytes = 32 << 20;
    /// Asked on the calling thread at least every tenth of a second while rows are read and matched;
    /// true stops the comparison (the user cancelled).
    std::function<bool()> Cancelled;
};

using TDifferenceSink = std::function<void(const TCompareDifference&)>;

/// Compares the table of a list line in both databases; every difference goes to `sink`, in no
/// particular order. A table that cannot be read on a side comes back not checked, with the
/// database's text.
TTableComparison CompareTable(TConnection& source, TConnection& target, const TTableSettings& settings,
                              const TCompareSetup& setup, const TDifferenceSink& sink);
