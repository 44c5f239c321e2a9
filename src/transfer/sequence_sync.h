#pragma once
// Sequences of a target table moved past the rows a copy wrote into it with values of their own, so
// that the product's next insert does not draw a number the table already holds.

#include <QString>
#include <vector>

class TConnection;
struct TSequenceForms;

/// What became of one sequence a column of the table draws from.
struct TSequenceOutcome {
    QString Column;   // as statements name it
    QString Sequence; // as statements name it
    qint64 Highest = 0;
    bool Moved = false; // false: it already stood past the column's highest value, or it failed
    QString Error;      // the database's text where a statement failed; "" otherwise
    QString SqlState;
};

/// Every sequence that a column of `table` (as statements name it) draws from, by the system's
/// `forms`: where it stands at or below the column's highest value it is moved past it; it is never
/// moved back, and a column without values leaves it alone. Each sequence in a transaction of its own,
/// committed. A catalog query that fails gives one outcome without column. Raises only when the
/// connection broke.
std::vector<TSequenceOutcome> AdvanceSequences(TConnection& target, const TSequenceForms& forms,
                                               const QString& table);

/// The line of the run's summary for a moved sequence.
QString SequenceMovedText(const QString& table, const TSequenceOutcome& outcome);
/// The log text for a sequence that could not be moved.
QString SequenceFailedText(const TSequenceOutcome& outcome);
