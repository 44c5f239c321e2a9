#pragma once
// A TBulkInsert for MySQL servers that sends a batch's typed values as multi-row INSERT statements,
// one round trip per statement.

#include "db/driver.h"

class TOdbcDriver;

enum TValuesColumnKind : unsigned char { akInteger, akDouble, akDecimal, akText, akBinary };

/// How a target column takes its values: the kind of literal, a decimal column's size, and whether
/// it refuses NULL.
struct TValuesColumn {
    TValuesColumnKind Kind = akText;
    int Precision = 0;
    int Scale = 0;
    bool NotNull = false;
};

/// The literal kind for a column of the catalog's DATA_TYPE; false for a type the writer leaves to
/// the statements.
bool ValuesColumnOf(const QString& dataType, int precision, int scale, TValuesColumn& column);

/// Rows joined into statements of at most `maxBytes` bytes each. `strict`: the session's sql_mode
/// refuses bad values with an error (STRICT_TRANS_TABLES or STRICT_ALL_TABLES).
std::unique_ptr<TBulkInsert> MakeMySqlValuesInsert(TOdbcDriver& driver, const QString& table,
                                                   const QStringList& columns,
                                                   std::vector<TValuesColumn> types, bool strict,
                                                   qsizetype maxBytes);
