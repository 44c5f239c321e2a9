#pragma once
// The date limits that decide what a date or date-time becomes on its way to the target. Each is
// written here once; the statement builder, the paths that pass values on unchanged, the record copy
// and the comparison read them from here, so they cannot drift apart. The limits that depend on the
// date are fixed when the program starts and do not move during a long run.

#include "db/date_time.h"

#include <QDate>

/// A closed range of date-time values; both ends belong to it.
struct TDateLimits {
    TDateTime Lower = 0;
    TDateTime Upper = 0;

    bool Contains(TDateTime value) const { return value >= Lower && value <= Upper; }
    /// The value moved to the nearer end when it lies outside.
    TDateTime Held(TDateTime value) const { return value < Lower ? Lower : value > Upper ? Upper : value; }
};

/// The date at program start (local clock), without time.
TDateTime ProgramStartDate();

/// The statement builder holds every date, time and date-time value within these: 1900-01-01 and the
/// date at program start plus 3650 days (a later value arrives as that date at midnight).
const TDateLimits& StatementDateLimits();

/// A date-time (not a date, time or time stamp) outside 1900-01-01 and 2079-06-06 is not written by the
/// statements: its column is left to the target's default.
const TDateLimits& DateFilterLimits();

/// The record copy writes a date only within 1920-01-01 and the date at program start plus 3650 days;
/// outside, the target field keeps what it had (NULL in a new row).
const TDateLimits& RecordCopyDateLimits();

/// A date-time or time of day with its fraction of a second cut to `digits` (0 to 6): what a column
/// holding that many digits receives. Never rounded up, so a value never moves to the next second.
TDateTime CutToSecondDigits(TDateTime value, int digits);

/// Whether the date filter leaves a value of this source field type to the target.
bool LeftToTargetByDateFilter(bool combinedDateTime, TDateTime value);

/// The last date that both the builder's limit and the date filter leave as it is: a value passed on
/// unchanged may not lie after it (a date-time on it only at midnight).
QDate LastUnchangedDate();
/// The first date the statements leave as it is.
QDate FirstUnchangedDate();
