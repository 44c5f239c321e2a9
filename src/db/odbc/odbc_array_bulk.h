#pragma once
// A TBulkInsert that binds the rows' typed values as arrays of parameters (MariaDB servers).

#include "db/driver.h"

class TOdbcDriver;

enum TArrayColumnKind : unsigned char { akInteger, akDouble, akDecimal, akText, akBinary };

/// How a target column takes its values: the kind of parameter, and a decimal column's size.
struct TArrayColumn {
    TArrayColumnKind Kind = akText;
    int Precision = 0;
    int Scale = 0;
};

/// The parameter kind for a column of the catalog's DATA_TYPE; false for a type the writer leaves to
/// the statements.
bool ArrayColumnOf(const QString& dataType, int precision, int scale, TArrayColumn& column);

/// Rows bound as parameter arrays, executions of at most about `maxBytes` of values each.
std::unique_ptr<TBulkInsert> MakeOdbcArrayInsert(TOdbcDriver& driver, const QString& table,
                                                 const QStringList& columns, std::vector<TArrayColumn> types,
                                                 qsizetype maxBytes);
