/*
 * Decides, on lines of COPY's text form, which rows can go to the target as they stand. The
 * constructor maps each field type to a check kind and clears Usable for any other type. Split
 * cuts a line at tabs, and Unchanged passes \N only where NullPasses, handing other fields to
 * ValuePasses. Date bounds are ISO text compared byte by byte, which orders like the dates only
 * while years have four digits, as the kLastFourDigitYear limit keeps them.
 */
#include "transfer/copy_text_rows.h"

#include "db/date_time.h"
#include "transfer/value_rules.h"

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// yyyy-mm-dd, and with `withTime` " hh:mm:ss" after it: digits and separators where they belong.
bool IsPlainDate(QByteArrayView text, bool withTime)
{
    // 'd' in the pattern needs a digit and every other character must match itself; without
    // withTime only the first 10 are used.
    static const char date[] = "dddd-dd-dd dd:dd:dd";
    const qsizetype length = withTime ? 19 : 10;
    if (text.size() != length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        if (date[i] == 'd' ? !IsDigit(text[i]) : text[i] != date[i])
            return false;
    }
    return true;
}

// A text with a character above the space (the rules leave blank texts to the target).
bool HasVisibleCharacter(QByteArrayView field, bool& unsure)
{
    for (qsizetype i = 0; i < field.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c != '\\') {
            // Bytes of multibyte characters are above the space too, so they count as visible.
            if (c > ' ')
                return true;
            continue;
        }
        // A backslash at the very end ends the scan without a visible character.
        if (++i == field.size())
            break;
        switch (field[i]) {
        case '\\':
            return true;
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
        case 'v':
            break; // a control character
        default:
            unsure = true; // a numeric escape, which the server does not write
            return false;
        }
    }
    return false;
}

} // namespace

TCopyTextRows::TCopyTextRows(const std::vector<TFieldType>& types, const std::vector<bool>& targetHasDefault,
                             QDate lastDate, const std::vector<int>& targetDigits)
    : FFirstDate(FirstUnchangedDate().toString(Qt::ISODate).toLatin1()),
      FLastDate(lastDate.toString(Qt::ISODate).toLatin1()), FLastDateTime(FLastDate + " 00:00:00")
{
    for (size_t c = 0; c < types.size(); ++c) {
        TColumn column;
        column.NullPasses = c < targetHasDefault.size() && !targetHasDefault[c];
        column.Digits = c < targetDigits.size() ? targetDigits[c] : 0;
        switch (types[c]) {
        case ftSmallint:
        case ftInteger:
        case ftLargeint:
        case ftBoolean:
            column.Check = ckAny;
            break;
        case ftFloat:
        case ftFMTBcd:
            column.Check = ckNumber;
            break;
        case ftWideString:
        case ftWideMemo:
        case ftFixedWideChar:
            column.Check = ckText;
            break;
        case ftBlob:
            column.Check = ckBytes;
            break;
        case ftDate:
            column.Check = ckDate;
            break;
        case ftDateTime:
            column.Check = ckDateTime;
            break;
        default:
            // The column is still pushed, so the column count matches the line's fields.
            FUsable = false;
        }
        FColumns.push_back(column);
    }
    FUsable = FUsable && !FColumns.empty() && lastDate.isValid() && lastDate.year() <= kLastFourDigitYear;
}

bool TCopyTextRows::Split(QByteArrayView line, std::vector<QByteArrayView>& fields) const
{
    // Example: "a\tb\n" gives the fields "a" and "b".
    if (line.endsWith('\n'))
        line.chop(1);
    fields.clear();
    qsizetype start = 0;
    for (;;) {
        const qsizetype tab = line.indexOf('\t', start);
        if (tab < 0)
            break;
        fields.push_back(line.sliced(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.sliced(start));
    return fields.size() == FColumns.size();
}

bool TCopyTextRows::Unchanged(const std::vector<QByteArrayView>& fields) const
{
    for (size_t c = 0; c < FColumns.size(); ++c) {
        const QByteArrayView field = fields[c];
        // COPY's NULL marker, a backslash and N.
        if (field == QByteArrayView("\\N")) {
            if (!FColumns[c].NullPasses)
                return false;
        } else if (!ValuePasses(FColumns[c], field)) {
            return false;
        }
    }
    return true;
}

bool TCopyTextRows::ValuePasses(const TColumn& column, QByteArrayView field) const
{
    switch (column.Check) {
    case ckNone:
        return false;
    case ckAny:
        return true;
    case ckNumber: {
        // Digits first, or a minus and digits: no NaN, Infinity, -Infinity.
        const qsizetype first = !field.isEmpty() && field[0] == '-' ? 1 : 0;
        return field.size() > first && IsDigit(field[first]);
    }
    case ckText: {
        // Rich text becomes plain text.
        if (field.startsWith('{'))
            return false;
        bool unsure = false;
        // A numeric escape fails the field even when a visible character comes after it.
        return HasVisibleCharacter(field, unsure) && !unsure;
    }
    case ckBytes:
        // Hex output: "\\x" and the digits, escaped; no digits is a value of no bytes.
        return field.startsWith("\\\\x") && field.size() > 3;
    case ckDate:
        return IsPlainDate(field, false) && field >= QByteArrayView(FFirstDate) &&
               field <= QByteArrayView(FLastDate);
    case ckDateTime: {
        // A fraction passes where the target column holds all its digits: the server would round
        // the others.
        const qsizetype digits = field.size() > 20 && field[19] == '.' ? field.size() - 20 : 0;
        if (digits > column.Digits || (digits == 0 && field.size() != 19))
            return false;
        for (qsizetype i = 20; i < field.size(); ++i) {
            if (!IsDigit(field[i]))
                return false;
        }
        // The lower bound compares only the date part; any fraction makes a last-date value longer
        // than FLastDateTime and so greater.
        return IsPlainDate(field.first(19), true) && field.first(10) >= QByteArrayView(FFirstDate) &&
               field <= QByteArrayView(FLastDateTime);
    }
    }
    return false;
}
