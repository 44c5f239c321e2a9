#pragma once
// Which rows of a COPY binary source (TCopyBinarySource) go to the target as their tuples stand:
// exactly those whose line in COPY's text form would pass TCopyTextRows, decided on the binary
// fields. Only columns whose binary layout is read here completely (integers, truth values, reals
// and doubles, numeric, texts, bytes, dates, date-times without a time zone) are checked; a table
// with another column is not Usable and keeps the text form.

#include "db/driver.h"
#include "db/field_type.h"

#include <QByteArrayView>
#include <QDate>
#include <vector>

class TCopyBinaryRows {
public:
    /// Per column the layout of its binary fields, the source field's type and whether the target
    /// column has a default; `lastDate` as for TCopyTextRows.
    TCopyBinaryRows(const std::vector<TCopyBinaryForm>& forms, const std::vector<TFieldType>& types,
                    const std::vector<bool>& targetHasDefault, QDate lastDate,
                    const std::vector<int>& targetDigits = {});

    /// Whether every column is one whose values the checks know.
    bool Usable() const { return FUsable; }
    /// The fields of a tuple, a null view for NULL; false when the tuple does not hold one field
    /// per column.
    bool Split(QByteArrayView tuple, std::vector<QByteArrayView>& fields) const;
    /// Whether the fields of a tuple pass as they stand.
    bool Unchanged(const std::vector<QByteArrayView>& fields) const;

private:
    struct TColumn {
        TCopyBinaryForm Form = cyNone;
        bool NullPasses = false;
        qint64 Unit = 1000000; // the finest part of a second the target column holds, in microseconds
    };

    bool ValuePasses(const TColumn& column, QByteArrayView field) const;

    std::vector<TColumn> FColumns;
    qint32 FFirstDay = 0; // the first and the last date kept, in days from 2000-01-01
    qint32 FLastDay = 0;
    bool FUsable = true;
};
