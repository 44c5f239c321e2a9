#pragma once
// Which generator (sequence) of a Firebird database feeds a table's column: the one of an identity
// column, or the one a BEFORE INSERT trigger of the table draws from for that column. For setting
// the generator past the highest value a copy wrote.

#include <QString>

class TConnection;

/// The generator that feeds `column` of `table` (names as in statements without quotes: compared
/// in capitals), or "" when none is known. Raises EDatabaseError when the catalog cannot be read.
QString FirebirdColumnGenerator(TConnection& connection, const QString& table, const QString& column);
