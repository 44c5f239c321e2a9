/*
 * Reads a query's rows as a binary COPY stream and gives each tuple's bytes and the values of its
 * fields. TPgCopyBinarySource gathers the server's messages in FData, checks and skips the header
 * once, then cuts whole tuples off the front until the trailer, which must be the last thing in
 * the stream. Each binary field is turned back into the text the server would have written in its
 * text form (PgBinaryFieldText), and that text is read by PgTextToValue, so both forms give the
 * same values. OpenPgCopyBinarySource returns a source only when every column has a known layout
 * and the session's settings match the text forms rebuilt here.
 */
#include "db/postgres/pg_copy_binary.h"

#include "db/postgres/pg_copy_text.h"
#include "db/postgres/pg_cursor.h"
#include "db/postgres/pg_session.h"
#include "db/postgres/pg_values.h"

#include <libpq-fe.h>

#include <QDate>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr qint64 kJulianDay2000 = 2451545; // the binary forms count from 2000-01-01
// Microseconds in one day; binary timestamps count microseconds from the same origin as the days.
constexpr qint64 kUsecPerDay = 86400LL * 1000000;
const char kSignature[] = "PGCOPY\n\377\r\n\0";
constexpr qsizetype kSignatureSize = 11;
constexpr qsizetype kHeaderSize = kSignatureSize + 8; // flags and the extension's length

// Reads a big-endian T at p without any bounds check; every caller checks the size first.
template <typename T> T Read(const char* p)
{
    return qFromBigEndian<T>(p);
}

// `width` is a minimum: 7 with width 4 gives "0007", 12345 with width 4 gives "12345".
void AppendPadded(QByteArray& out, qint64 value, int width)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (qsizetype n = end - digits; n < width; ++n)
        out += '0';
    out.append(digits, end - digits);
}

// "yyyy-mm-dd" of a day counted from 2000-01-01, the year with four digits at least; `bc` tells
// whether the date is before year 1 (the server writes it as the year of the era with " BC").
void AppendDate(QByteArray& out, qint64 days, bool& bc)
{
    // Day 0 is 2000-01-01, since 2451545 is that date's Julian day.
    const QDate date = QDate::fromJulianDay(kJulianDay2000 + days);
    // QDate has no year 0: year -1 is 1 BC, as in the server's text.
    bc = date.year() < 0;
    AppendPadded(out, bc ? -qint64(date.year()) : date.year(), 4);
    out += '-';
    AppendPadded(out, date.month(), 2);
    out += '-';
    AppendPadded(out, date.day(), 2);
}

QByteArray DateText(qint32 days)
{
    // The two extremes of the 32-bit range are written as the infinite dates, not as calendar
    // days.
    if (days == std::numeric_limits<qint32>::min())
        return QByteArrayLiteral("-infinity");
    if (days == std::numeric_limits<qint32>::max())
        return QByteArrayLiteral("infinity");
    QByteArray out;
    bool bc = false;
    AppendDate(out, days, bc);
    if (bc)
        out += " BC";
    return out;
}

QByteArray TimestampText(qint64 usecs)
{
    if (usecs == std::numeric_limits<qint64>::min())
        return QByteArrayLiteral("-infinity");
    if (usecs == std::numeric_limits<qint64>::max())
        return QByteArrayLiteral("infinity");
    // Floor division, so a time before 2000 keeps a clock in [0, one day): -1 µs gives days 0 and
    // clock -1, then clock 86399999999 and days -1, that is 1999-12-31 23:59:59.999999.
    qint64 days = usecs / kUsecPerDay;
    qint64 clock = usecs % kUsecPerDay;
    if (clock < 0) {
        clock += kUsecPerDay;
        --days;
    }
    QByteArray out;
    bool bc = false;
    AppendDate(out, days, bc);
    const qint64 seconds = clock / 1000000;
    out += ' ';
    AppendPadded(out, seconds / 3600, 2);
    out += ':';
    AppendPadded(out, seconds / 60 % 60, 2);
    out += ':';
    AppendPadded(out, seconds % 60, 2);
    if (qint64 micro = clock % 1000000) {
        // Six digits without the zeros at their end.
        int width = 6;
        // 500000 becomes 5 with width 1 (".5"); 120 becomes 12 with width 5 (".00012").
        while (micro % 10 == 0) {
            micro /= 10;
            --width;
        }
        out += '.';
        AppendPadded(out, micro, width);
    }
    if (bc)
        out += " BC";
    return out;
}

template <typename T> QByteArray FloatText(T value, const TPgFloatText& floats)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    char buffer[64];
    if (floats.Shortest) {
        // The digits of the shortest text that reads back as the same real or double.
        const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        return QByteArray(buffer, end - buffer);
    }
    // 6 digits for a real and 15 for a double, shifted by extra_float_digits but never below 1. An
    // extra_float_digits of -15 for a double gives max(1, 0), so 1 digit.
    const int digits = std::max(1, (sizeof(T) == 4 ? 6 : 15) + floats.Digits);
    const int length = std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
    // snprintf returns the length it wanted, so the result is capped at what the buffer holds.
    return QByteArray(buffer, std::min<int>(length, sizeof buffer - 1));
}

// Groups of four decimal digits with the weight of the first (in groups, from the decimal point),
// the sign and the scale to be shown.
QByteArray NumericText(QByteArrayView field)
{
    // Fewer than the four 16-bit header words leaves nothing to read; the empty result is
    // returned.
    if (field.size() < 8)
        return {};
    const qint16 groups = Read<qint16>(field.data());
    const qint16 weight = Read<qint16>(field.data() + 2);
    const quint16 sign = Read<quint16>(field.data() + 4);
    const qint16 scale = Read<qint16>(field.data() + 6);
    // Three sign words stand for the special values and return their words; only 0x0000 and 0x4000
    // go on, and any other word gives an empty result.
    switch (sign) {
    case 0xC000:
        return QByteArrayLiteral("NaN");
    case 0xD000:
        return QByteArrayLiteral("Infinity");
    case 0xF000:
        return QByteArrayLiteral("-Infinity");
    case 0x0000:
    case 0x4000:
        break;
    default:
        return {};
    }
    // The field must hold exactly the header plus `groups` digit groups, no more and no less.
    if (groups < 0 || field.size() != 8 + 2 * qsizetype(groups))
        return {};
    // Positions outside the stored groups count as zero, which covers trailing whole groups and
    // fraction digits beyond the last group.
    const auto group = [&](int index) -> int {
        return index >= 0 && index < groups ? Read<qint16>(field.data() + 8 + 2 * index) : 0;
    };
    QByteArray out;
    if (sign == 0x4000)
        out += '-';
    if (weight < 0) {
        out += '0';
    } else {
        // The first group is unpadded and later groups take four digits: groups {12, 3400}, weight
        // 0 give "12".
        for (int i = 0; i <= weight; ++i)
            AppendPadded(out, group(i), i == 0 ? 1 : 4);
    }
    if (scale > 0) {
        out += '.';
        QByteArray fraction;
        // Whole groups after the point are added until the scale is reached, then cut: 3400 with
        // scale 2 gives "12.34". With weight -1, groups {5} and scale 4, the loop starts at index
        // 0 and gives "0.0005".
        for (int i = weight + 1; fraction.size() < scale; ++i)
            AppendPadded(fraction, group(i), 4);
        out += fraction.first(scale);
    }
    return out;
}

// Fixed-size forms need exactly sizeof(T) bytes; any other length makes PgBinaryFieldText return
// empty.
template <typename T> bool Sized(QByteArrayView field)
{
    return field.size() == qsizetype(sizeof(T));
}

// Owns the COPY stream and hands out tuples as their bytes: the field count, then each field's
// length and data.
class TPgCopyBinarySource : public TCopyBinarySource {
public:
    TPgCopyBinarySource(std::unique_ptr<TPgCopyOut> copy, QStringList types,
                        std::vector<TCopyBinaryForm> forms, std::vector<TPgValueKind> kinds,
                        TPgFloatText floats)
        : FCopy(std::move(copy)), FTypes(std::move(types)), FForms(std::move(forms)),
          FKinds(std::move(kinds)), FFloats(floats)
    {}

    const QStringList& ColumnTypes() const override { return FTypes; }
    const std::vector<TCopyBinaryForm>& Forms() const override { return FForms; }

    bool Next(QByteArray& tuple) override
    {
        // Each message of the server holds one tuple, the first one the stream's header too; the
        // general way below does not count on that.
        if (FHeaderRead && !FEnded && FPos == FData.size()) {
            if (!FCopy->Next(tuple))
                throw Incomplete();
            if (TupleEnd(tuple, 0) == tuple.size())
                return true;
            FData = tuple;
            FPos = 0;
        }
        for (;;) {
            if (TakeTuple(tuple))
                return true;
            QByteArray more;
            // The stream may end only after the trailer with nothing left over; ending anywhere
            // else throws.
            if (!FCopy->Next(more)) {
                if (!FEnded || FPos != FData.size())
                    throw Incomplete();
                return false;
            }
            if (FEnded)
                throw Incomplete(); // data after the trailer
            // Consumed bytes are dropped before the new message is appended, so FData never grows
            // past the unread part plus one message.
            FData.remove(0, FPos);
            FPos = 0;
            FData += more;
        }
    }

    // NULL gives a null QVariant; text-form columns are decoded as UTF-8 straight away, while all
    // other forms go through the rebuilt server text. `column` must index FForms and FKinds.
    QVariant Value(QByteArrayView field, int column) const override
    {
        if (field.isNull())
            return {};
        const auto c = static_cast<size_t>(column);
        if (FForms[c] == cyText)
            return QString::fromUtf8(field);
        const QByteArray text = PgBinaryFieldText(FForms[c], field, FFloats);
        return PgTextToValue(FKinds[c], text.constData(), static_cast<int>(text.size()),
                             FCopy->Context().UuidWithBraces);
    }

private:
    static std::runtime_error Incomplete() { return std::runtime_error("binary COPY data cut short"); }

    // The end of the tuple at `start`; -1 when the data ends before it, -2 for the trailer.
    static qsizetype TupleEnd(const QByteArray& data, qsizetype start)
    {
        // A field count of -1 marks the trailer. A field length of -1 is NULL and adds no data
        // bytes: two fields of lengths 4 and -1 end at start + 2 + 4 + 4 + 4 + 0 = start + 14.
        if (data.size() - start < 2)
            return -1;
        const qint16 fields = Read<qint16>(data.constData() + start);
        if (fields == -1)
            return -2;
        qsizetype p = start + 2;
        for (int i = 0; i < fields; ++i) {
            if (data.size() - p < 4)
                return -1;
            const qint32 length = Read<qint32>(data.constData() + p);
            p += 4 + std::max<qint32>(length, 0);
            if (p > data.size())
                return -1;
        }
        return p;
    }

    // Takes the header, the trailer and the next whole tuple off FData.
    bool TakeTuple(QByteArray& tuple)
    {
        // Returns false to ask for more data until the signature, flags, extension length and the
        // whole extension have arrived; only a wrong signature throws.
        if (!FHeaderRead) {
            if (FData.size() - FPos < kHeaderSize)
                return false;
            if (std::memcmp(FData.constData() + FPos, kSignature, kSignatureSize) != 0)
                throw std::runtime_error("binary COPY data without its signature");
            const qint32 extension = Read<qint32>(FData.constData() + FPos + kSignatureSize + 4);
            if (extension < 0 || FData.size() - FPos - kHeaderSize < extension)
                return false;
            FPos += kHeaderSize + extension;
            FHeaderRead = true;
        }
        if (FEnded)
            return false;
        const qsizetype end = TupleEnd(FData, FPos);
        if (end == -2) {
            FEnded = true;
            // The trailer's two bytes are consumed, so Next can see that nothing follows it.
            FPos += 2;
            return false;
        }
        if (end < 0)
            return false;
        tuple = FData.sliced(FPos, end - FPos);
        FPos = end;
        if (FPos == FData.size()) {
            // The message is taken apart: a large first row is not held twice until the next one.
            FData = QByteArray();
            FPos = 0;
        }
        return true;
    }

    std::unique_ptr<TPgCopyOut> FCopy;
    QStringList FTypes;
    std::vector<TCopyBinaryForm> FForms;
    std::vector<TPgValueKind> FKinds;
    TPgFloatText FFloats;
    QByteArray FData; // messages not yet taken apart into tuples, from FPos on
    qsizetype FPos = 0;
    bool FHeaderRead = false;
    bool FEnded = false; // the trailer was read
};

} // namespace

// Maps each built-in type to the layout PgBinaryFieldText reads; a cyNone result keeps
// OpenPgCopyBinarySource from returning a source.
TCopyBinaryForm PgCopyBinaryForm(unsigned typeOid)
{
    switch (typeOid) {
    case kBool:
        return cyBool;
    case kInt2:
        return cyInt2;
    case kInt4:
        return cyInt4;
    case kInt8:
        return cyInt8;
    case kFloat4:
        return cyFloat4;
    case kFloat8:
        return cyFloat8;
    case kNumeric:
        return cyNumeric;
    case kText:
    case kVarchar:
    case kBpchar:
        return cyText;
    case kBytea:
        return cyBytes;
    case kDate:
        return cyDate;
    case kTimestamp:
        return cyTimestamp;
    default:
        return cyNone;
    }
}

QByteArray PgBinaryFieldText(TCopyBinaryForm form, QByteArrayView field, const TPgFloatText& floats)
{
    const char* p = field.data();
    switch (form) {
    case cyBool:
        // Any nonzero byte reads as true, written "t"; a zero byte is written "f".
        return !Sized<qint8>(field) ? QByteArray() : p[0] ? QByteArrayLiteral("t") : QByteArrayLiteral("f");
    case cyInt2:
        return Sized<qint16>(field) ? QByteArray::number(Read<qint16>(p)) : QByteArray();
    case cyInt4:
        return Sized<qint32>(field) ? QByteArray::number(Read<qint32>(p)) : QByteArray();
    case cyInt8:
        return Sized<qint64>(field) ? QByteArray::number(Read<qint64>(p)) : QByteArray();
    case cyFloat4:
        // The field's bytes are read as an IEEE value of the same width before being written as
        // text.
        return Sized<float>(field) ? FloatText(std::bit_cast<float>(Read<quint32>(p)), floats) : QByteArray();
    case cyFloat8:
        return Sized<double>(field) ? FloatText(std::bit_cast<double>(Read<quint64>(p)), floats)
                                    : QByteArray();
    case cyNumeric:
        return NumericText(field);
    case cyText:
        return field.toByteArray();
    case cyBytes:
        // bytea is written as "\x" followed by two hex digits per byte, as bytea_output 'hex'
        // writes it.
        return "\\x" + field.toByteArray().toHex();
    case cyDate:
        return Sized<qint32>(field) ? DateText(Read<qint32>(p)) : QByteArray();
    case cyTimestamp:
        return Sized<qint64>(field) ? TimestampText(Read<qint64>(p)) : QByteArray();
    case cyNone:
        break;
    }
    return {};
}

std::unique_ptr<TCopyBinarySource> OpenPgCopyBinarySource(const std::shared_ptr<TPgContext>& context,
                                                          const QString& sql)
{
    // A null result means the context may open no further session; it is passed on as nullptr.
    std::unique_ptr<TPgCopyOut> copy = TPgCopyOut::Open(context, sql);
    if (!copy)
        return nullptr;
    QStringList types;
    std::vector<TCopyBinaryForm> forms;
    std::vector<TPgValueKind> kinds;
    for (const TPgCopyColumn& column : copy->Columns()) {
        forms.push_back(PgCopyBinaryForm(column.Type));
        // One column without a binary layout rules out the binary path for the whole query.
        if (forms.back() == cyNone)
            return nullptr;
        types << PgCopyTextType(column.Type, column.Typmod);
        kinds.push_back(DescribePgColumn(column.Name, column.Type, column.Typmod).Kind);
    }
    // The values are made from the text the server would have written in this session: ISO dates,
    // hex bytes. Settings recorded on the connection may have changed that.
    PGconn* conn = copy->Session().Handle();
    const char* dateStyle = PQparameterStatus(conn, "DateStyle");
    const char* integerTimes = PQparameterStatus(conn, "integer_datetimes");
    // Dates and timestamps are rebuilt only in ISO form and as integer microseconds, so any other
    // DateStyle, or integer_datetimes not "on", returns nullptr.
    if (!dateStyle || qstrncmp(dateStyle, "ISO", 3) != 0 || !integerTimes || qstrcmp(integerTimes, "on") != 0)
        return nullptr;
    TPgResultPtr settings =
        copy->Session().Exec(QStringLiteral("SELECT pg_catalog.current_setting('bytea_output'), "
                                            "pg_catalog.current_setting('extra_float_digits')"));
    // Bytes are rebuilt only in hex form, so any other bytea_output setting returns nullptr.
    if (qstrcmp(PQgetvalue(settings.get(), 0, 0), "hex") != 0)
        return nullptr;
    TPgFloatText floats;
    floats.Digits = QByteArray(PQgetvalue(settings.get(), 0, 1)).toInt();
    // A positive extra_float_digits on a server of version 12 or later means the shortest text;
    // otherwise a fixed count of digits.
    floats.Shortest = floats.Digits > 0 && PQserverVersion(conn) >= 120000;
    // The COPY is started only after every check has passed; each earlier nullptr return leaves it
    // unstarted.
    copy->Start(true);
    return std::make_unique<TPgCopyBinarySource>(std::move(copy), std::move(types), std::move(forms),
                                                 std::move(kinds), floats);
}
