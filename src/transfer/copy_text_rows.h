#pragma once
// Which rows of a COPY text source (TCopyTextSource) go to the target as their lines stand. A line
// passes when every value is one the transfer's rules leave as it is (TInsertValues::InsertRowValue):
// no empty or blank text, no rich text, no empty bytes, no NaN or infinity, no date outside the
// limits that leave it unchanged (value_rules.h), no more digits of a second than the target column
// holds (the statements cut the rest), and NULL only where the target column has no default (the statements
// leave such a column to the target). Any other line is taken apart and goes the way of every row.
// The checks read the text form a PostgreSQL server writes: ISO dates, the escapes \b \f \n \r \t
// \v and \\; anything else makes a line go the long way, never pass wrongly.

#include "db/field_type.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <vector>

class TCopyTextRows {
public:
    /// Per column the source field's type and whether the target column has a default; `lastDate`
    /// is the latest date or date-time (at midnight) the rules keep as it is; `targetDigits` per column
    /// the digits of a second the target column holds (none where not given).
    TCopyTextRows(const std::vector<TFieldType>& types, const std::vector<bool>& targetHasDefault,
                  QDate lastDate, const std::vector<int>& targetDigits = {});

    /// Whether every column's type is one whose values the checks know.
    bool Usable() const { return FUsable; }
    /// The fields of a line, its line end left off; false when their number is not the columns'.
    bool Split(QByteArrayView line, std::vector<QByteArrayView>& fields) const;
    /// Whether the fields of a line pass as they stand.
    bool Unchanged(const std::vector<QByteArrayView>& fields) const;

private:
    enum TCheck : unsigned char { ckNone, ckAny, ckNumber, ckText, ckBytes, ckDate, ckDateTime };
    struct TColumn {
        TCheck Check = ckNone;
        bool NullPasses = false;
        int Digits = 0; // of a second, that the target column holds
    };

    bool ValuePasses(const TColumn& column, QByteArrayView field) const;

    std::vector<TColumn> FColumns;
    QByteArray FFirstDate;    // yyyy-mm-dd
    QByteArray FLastDate;     // yyyy-mm-dd
    QByteArray FLastDateTime; // yyyy-mm-dd 00:00:00
    bool FUsable = true;
};
