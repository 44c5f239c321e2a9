/*
 * Decides, on COPY's binary tuples, which rows can go to the target as they stand. The constructor
 * turns each column's layout into a TColumn and clears Usable where the source field type does not
 * match what FieldTypeOf gives for that layout. Split cuts a tuple into one view per column.
 * Unchanged then checks each view: NULL against NullPasses, values by ValuePasses. Split must
 * succeed before Unchanged, which reads one view per column without checking the vector's size.
 */
#include "transfer/copy_binary_rows.h"

#include "db/date_time.h"
#include "transfer/value_rules.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Microseconds in a day, to set a timestamp's microseconds beside the day bounds.
constexpr qint64 kUsecPerDay = 86400LL * 1000000;

// Binary fields are big-endian; reads sizeof(T) bytes, so callers check the field's size first.
template <typename T> T Read(const char* p)
{
    return qFromBigEndian<T>(p);
}

// The field type the source query gives a column of this layout; ftUnknown where none is checked.
TFieldType FieldTypeOf(TCopyBinaryForm form, TFieldType type)
{
    switch (form) {
    case cyBool:
        return ftBoolean;
    case cyInt2:
        return ftSmallint;
    case cyInt4:
        return ftInteger;
    case cyInt8:
        return ftLargeint;
    case cyFloat4:
    case cyFloat8:
        return ftFloat;
    case cyNumeric:
        return ftFMTBcd;
    case cyText:
        // Text layouts match only the wide text types, so any other text type makes the table not
        // Usable.
        return type == ftWideString || type == ftWideMemo || type == ftFixedWideChar ? type : ftUnknown;
    case cyBytes:
        return ftBlob;
    case cyDate:
        return ftDate;
    case cyTimestamp:
        return ftDateTime;
    case cyNone:
        break;
    }
    return ftUnknown;
}

// The text check's: not empty, not rich text, not blank (a character above the space).
bool TextPasses(QByteArrayView field)
{
    // A leading '{' is taken as rich text, which the builder rewrites, so such a value cannot pass
    // as it stands.
    if (field.isEmpty() || field[0] == '{')
        return false;
    for (char c : field) {
        if (static_cast<unsigned char>(c) > ' ')
            return true;
    }
    return false;
}

} // namespace

TCopyBinaryRows::TCopyBinaryRows(const std::vector<TCopyBinaryForm>& forms,
                                 const std::vector<TFieldType>& types,
                                 const std::vector<bool>& targetHasDefault, QDate lastDate,
                                 const std::vector<int>& targetDigits)
{
    // Binary dates count days from this epoch, so both bounds become day numbers once here.
    const QDate epoch(2000, 1, 1);
    FFirstDay = static_cast<qint32>(epoch.daysTo(FirstUnchangedDate()));
    FLastDay = static_cast<qint32>(epoch.daysTo(lastDate));
    for (size_t c = 0; c < forms.size(); ++c) {
        TColumn column;
        column.Form = forms[c];
        // NULL passes only where the target column has no default; a column past targetHasDefault
        // never passes NULL.
        column.NullPasses = c < targetHasDefault.size() && !targetHasDefault[c];
        // Unit loses a factor of ten per fractional digit, clamped to 0..6: 3 digits give 1000 µs,
        // 0 digits leave 1000000, so only whole seconds pass.
        for (int d = c < targetDigits.size() ? std::clamp(targetDigits[c], 0, 6) : 0; d > 0; --d)
            column.Unit /= 10;
        // cyInt4 with ftInteger matches; cyInt4 with ftSmallint, or a column with no type, makes
        // the table not Usable.
        if (c >= types.size() || FieldTypeOf(forms[c], types[c]) != types[c])
            FUsable = false;
        FColumns.push_back(column);
    }
    FUsable = FUsable && !FColumns.empty() && forms.size() == types.size() && lastDate.isValid() &&
              lastDate.year() <= kLastFourDigitYear;
}

bool TCopyBinaryRows::Split(QByteArrayView tuple, std::vector<QByteArrayView>& fields) const
{
    fields.clear();
    // Example: an int4 and a NULL give 2 + (4 + 4) + 4 = 14 bytes, with a field count of 2.
    if (tuple.size() < 2 || Read<qint16>(tuple.data()) != static_cast<qint64>(FColumns.size()))
        return false;
    qsizetype p = 2;
    for (size_t c = 0; c < FColumns.size(); ++c) {
        if (tuple.size() - p < 4)
            return false;
        const qint32 length = Read<qint32>(tuple.data() + p);
        p += 4;
        // A negative length marks NULL and stores a null view, which Unchanged tells apart by
        // isNull.
        if (length < 0) {
            fields.emplace_back();
            continue;
        }
        if (tuple.size() - p < length)
            return false;
        fields.emplace_back(tuple.data() + p, length);
        p += length;
    }
    // Bytes left after the last field mean the tuple is not one field per column.
    return p == tuple.size();
}

bool TCopyBinaryRows::Unchanged(const std::vector<QByteArrayView>& fields) const
{
    for (size_t c = 0; c < FColumns.size(); ++c) {
        const QByteArrayView field = fields[c];
        if (field.isNull()) {
            if (!FColumns[c].NullPasses)
                return false;
        } else if (!ValuePasses(FColumns[c], field)) {
            return false;
        }
    }
    return true;
}

bool TCopyBinaryRows::ValuePasses(const TColumn& column, QByteArrayView field) const
{
    const char* p = field.data();
    switch (column.Form) {
    case cyBool:
        return field.size() == 1;
    case cyInt2:
        return field.size() == 2;
    case cyInt4:
        return field.size() == 4;
    case cyInt8:
        return field.size() == 8;
    case cyFloat4:
        // No NaN, Infinity, -Infinity.
        return field.size() == 4 && std::isfinite(std::bit_cast<float>(Read<quint32>(p)));
    case cyFloat8:
        return field.size() == 8 && std::isfinite(std::bit_cast<double>(Read<quint64>(p)));
    case cyNumeric: {
        // Positive or negative; the other signs are NaN and the infinities.
        if (field.size() < 8)
            return false;
        // The sign word follows the 16-bit digit count and weight, hence offset 4.
        const quint16 sign = Read<quint16>(p + 4);
        return sign == 0x0000 || sign == 0x4000;
    }
    case cyText:
        return TextPasses(field);
    case cyBytes:
        return !field.isEmpty();
    case cyDate: {
        // The infinities lie beyond both ends.
        if (field.size() != 4)
            return false;
        const qint32 day = Read<qint32>(p);
        return day >= FFirstDay && day <= FLastDay;
    }
    case cyTimestamp: {
        // No finer part of a second than the target column holds; the last date only at midnight.
        if (field.size() != 8)
            return false;
        const qint64 usecs = Read<qint64>(p);
        // With Unit 1000, a value 1500 µs past a second fails the remainder test; the bounds run
        // from midnight of the first day to midnight of the last.
        return usecs % column.Unit == 0 && usecs >= FFirstDay * kUsecPerDay &&
               usecs <= FLastDay * kUsecPerDay;
    }
    case cyNone:
        break;
    }
    return false;
}
