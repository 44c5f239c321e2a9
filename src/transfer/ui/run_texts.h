#pragma once
// The texts the transfer window shows about a run: where it stands, and what became of a table.

#include "transfer/transfer_summary.h"
#include "transfer/transfer_view.h"

#include <QString>

/// A count as German readers write it: 63.680.
QString Count(qint64 value);
/// A duration for people: "12,3 s", "4 min 05 s", "1 h 02 min".
QString Duration(double seconds);
/// The progress line: table n of m, rows of the source's count, rows per second, time left.
QString RunProgressText(const TRunProgress& progress);
/// What became of a table, e.g. "unvollständig: 11 von 200 Zeilen".
QString TableOutcomeText(const TTableResult& table);
/// After a cancel or an error: what the target holds now, and whether the run can be continued.
QString TargetStateText(const TTransferSummary& summary);
