#include "db/postgres/pg_copy_field.h"

#include "db/postgres/pg_values.h"
#include "db/utf8_text.h"

#include <QChar>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace {

bool IsDigit(char16_t ch)
{
    return ch >= u'0' && ch <= u'9';
}

// Digits from `i` on; returns the position after them.
qsizetype SkipDigits(QStringView text, qsizetype i)
{
    while (i < text.size() && IsDigit(text[i].unicode()))
        ++i;
    return i;
}

enum TNumberForm { nfNone, nfInteger, nfDecimal };

// An optional "-", digits, optionally "." and digits, optionally an exponent: what the builder
// writes for numbers, and what the server's lexer reads as one constant.
TNumberForm NumberForm(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'-')
        ++i;
    qsizetype digits = SkipDigits(text, i);
    if (digits == i)
        return nfNone;
    i = digits;
    if (i == text.size())
        return nfInteger;
    if (text[i] == u'.') {
        digits = SkipDigits(text, i + 1);
        if (digits == i + 1)
            return nfNone;
        i = digits;
    }
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        digits = SkipDigits(text, i);
        if (digits == i)
            return nfNone;
        i = digits;
    }
    return i == text.size() ? nfDecimal : nfNone;
}

// Digits that are all zeros, up to an exponent.
bool IsZero(QStringView number)
{
    for (QChar ch : number) {
        if (ch == u'e' || ch == u'E')
            break;
        if (ch != u'0' && ch != u'.')
            return false;
    }
    return true;
}

// Written back by the cast to text exactly as it stands: no leading zero, no "-0".
bool IsCanonicalInteger(QStringView text)
{
    QStringView digits = text.startsWith(u'-') ? text.sliced(1) : text;
    if (digits.size() > 1 && digits[0] == u'0')
        return false;
    return !(text.startsWith(u'-') && digits == u"0");
}

// A text in UTF-8, as the statement text is sent; for a text field with backslash, tab, line feed
// and carriage return escaped. False for a NUL (a statement text ends there) or a lone surrogate,
// which the statement path converts on its own terms.
bool AppendTextContent(QStringView body, QByteArray& out, bool escaped)
{
    const qsizetype start = out.size();
    // Every UTF-16 unit gives at most 3 bytes (a pair gives 4 for two units).
    out.resize(start + 3 * body.size());
    if (!escaped) {
        const char* end = PutStatementUtf8(body, out.data() + start);
        if (!end)
            return false;
        out.truncate(end - out.constData());
        return true;
    }
    char* p = out.data() + start;
    const char16_t* text = body.utf16();
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ch = text[i];
        if (ch < 0x80) {
            switch (ch) {
            case u'\\':
            case u'\t':
            case u'\n':
            case u'\r':
                *p++ = '\\';
                *p++ = ch == u'\\' ? '\\' : ch == u'\t' ? 't' : ch == u'\n' ? 'n' : 'r';
                break;
            case 0:
                return false;
            default:
                *p++ = static_cast<char>(ch);
            }
        } else if (ch < 0xD800 || ch > 0xDFFF) {
            PutUtf8(p, ch);
        } else if (ch < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            PutUtf8(p, QChar::surrogateToUcs4(ch, text[i + 1]));
            ++i;
        } else {
            return false;
        }
    }
    out.truncate(p - out.constData());
    return true;
}

} // namespace

TPgNumberUse PgNumberUseOfType(unsigned typeOid)
{
    switch (typeOid) {
    case kInt2:
    case kInt4:
    case kInt8:
        return pnInteger;
    case kNumeric:
    case kFloat4:
    case kFloat8:
        return pnAny;
    case kText:
    case kVarchar:
    case kBpchar:
        return pnCanonicalInteger;
    default:
        return pnNone;
    }
}

namespace {

// The digits of a whole number.
void AppendIntegerText(QByteArray& out, qint64 value)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

// The shortest decimal text that reads back as the double: the statement's unquoted literal.
std::string_view ShortestText(double value, std::array<char, 32>& buffer)
{
    const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return {buffer.data(), static_cast<size_t>(end - buffer.data())};
}

// An unquoted number of the statement: a typed constant, cast to the column's type.
bool AppendNumberField(std::string_view text, TPgNumberUse use, QByteArray& out)
{
    const QString number = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // The statement negates the constant 0, which gives 0; a floating-point input gives -0.
    if (number.startsWith(u'-') && IsZero(QStringView(number).sliced(1)))
        return false;
    switch (NumberForm(number)) {
    case nfNone:
        return false;
    case nfInteger:
        if (use == pnNone || (use == pnCanonicalInteger && !IsCanonicalInteger(number)))
            return false;
        break;
    case nfDecimal:
        if (use != pnAny)
            return false;
        break;
    }
    out.append(text.data(), static_cast<qsizetype>(text.size()));
    return true;
}

bool IsNegativeZero(double value)
{
    return value == 0 && std::signbit(value);
}

} // namespace

bool PgValueToCopyField(const TRowValue& value, TPgNumberUse use, QByteArray& out)
{
    std::array<char, 32> buffer;
    switch (value.Kind) {
    case rvOmitted:
    case rvNull:
        out += "\\N";
        return true;
    case rvInteger: {
        if (use == pnNone)
            return false;
        AppendIntegerText(out, value.Integer);
        return true;
    }
    case rvDecimal: {
        const QByteArray text = value.Text.toLatin1();
        return AppendNumberField(std::string_view(text.constData(), static_cast<size_t>(text.size())), use,
                                 out);
    }
    case rvFloat:
        // The statement quotes -0, so the column type's input function reads it.
        if (IsNegativeZero(value.Float)) {
            out += "-0";
            return true;
        }
        return AppendNumberField(ShortestText(value.Float, buffer), use, out);
    case rvBoolean:
        out += value.Integer != 0 ? "1" : "0";
        return true;
    case rvText:
        // An empty text stands for NULL in the value list.
        if (value.Text.isEmpty()) {
            out += "\\N";
            return true;
        }
        return AppendTextContent(value.Text, out, true);
    case rvBytes:
        // '\x…' read by the column type's input function; the backslash escaped for COPY.
        out += "\\\\x";
        out += value.Bytes.toHex();
        return true;
    case rvDateTime:
        if (!value.Stated.Plain)
            return false;
        out += StatedText(value.Stated);
        return true;
    default:
        return false;
    }
}

TPgBinaryKind PgBinaryKindOfType(unsigned typeOid)
{
    switch (typeOid) {
    case kBool:
        return pbBool;
    case kInt2:
        return pbInt2;
    case kInt4:
        return pbInt4;
    case kInt8:
        return pbInt8;
    case kFloat4:
        return pbFloat4;
    case kFloat8:
        return pbFloat8;
    case kNumeric:
        return pbNumeric;
    case kText:
    case kVarchar:
    case kBpchar:
        return pbText;
    case kBytea:
        return pbBytea;
    case kDate:
        return pbDate;
    case kTimestamp:
        return pbTimestamp;
    default:
        return pbNone;
    }
}

namespace {

// Room for `size` more bytes at the end of `out`; small appends go through here rather than
// QByteArray::append, which costs more than the bytes it copies.
char* Grow(QByteArray& out, qsizetype size)
{
    const qsizetype at = out.size();
    out.resize(at + size);
    return out.data() + at;
}

template <typename T> char* PutBigEndian(char* p, T value)
{
    using U = std::make_unsigned_t<T>;
    auto bits = static_cast<U>(value);
    for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) {
        p[i] = static_cast<char>(bits & 0xFF);
        bits = static_cast<U>(bits >> 8);
    }
    return p + sizeof(T);
}

template <typename T> void AppendBigEndian(QByteArray& out, T value)
{
    PutBigEndian(Grow(out, sizeof(T)), value);
}

// A field of a fixed-size type: its length and its bytes.
template <typename T> void AppendFixedField(QByteArray& out, T value)
{
    char* p = Grow(out, 4 + sizeof(T));
    PutBigEndian(PutBigEndian<std::int32_t>(p, sizeof(T)), value);
}

bool AllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
    }
    return true;
}

// "-" and digits, nothing else, within the type's range: what both the constant's cast and the
// input function read as that whole number.
bool AppendIntegerField(std::string_view text, TPgBinaryKind kind, QByteArray& out)
{
    if (!AllDigits(text.starts_with('-') ? text.substr(1) : text))
        return false;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    switch (kind) {
    case pbInt2:
        if (value < std::numeric_limits<std::int16_t>::min() ||
            value > std::numeric_limits<std::int16_t>::max())
            return false;
        AppendFixedField(out, static_cast<std::int16_t>(value));
        return true;
    case pbInt4:
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max())
            return false;
        AppendFixedField(out, static_cast<std::int32_t>(value));
        return true;
    default:
        AppendFixedField(out, value);
        return true;
    }
}

// A number in a form NumberForm accepts, rounded once to the nearest value of the type, as the
// input function's strtod/strtof and the casts of integer constants round it. Values that overflow
// or underflow to zero are refused there.
template <typename T> bool AppendFloatField(std::string_view text, QByteArray& out)
{
    T value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return false;
    if (value == 0 && text.find_first_of("123456789") < text.find_first_of("eE"))
        return false;
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    Bits bits;
    static_assert(sizeof(bits) == sizeof(value));
    std::memcpy(&bits, &value, sizeof(bits));
    AppendFixedField(out, bits);
    return true;
}

// "-", digits, optionally "." and digits: the value with as many decimals as written, which the
// column's precision and scale then round in the server as they round the statement's value.
bool AppendNumericField(std::string_view text, QByteArray& out)
{
    constexpr int kBaseDigits = 4; // the server keeps groups of four decimal digits
    constexpr std::uint16_t kPositive = 0x0000;
    constexpr std::uint16_t kNegative = 0x4000;
    const bool negative = text.starts_with('-');
    if (negative)
        text.remove_prefix(1);
    const size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (!AllDigits(whole) || (point != std::string_view::npos && !AllDigits(fraction)))
        return false;
    while (whole.size() > 1 && whole.front() == '0')
        whole.remove_prefix(1);

    // Groups aligned at the decimal point: the whole part padded in front, the fraction behind.
    std::array<std::int16_t, 32> groups{};
    const size_t wholeGroups = (whole.size() + kBaseDigits - 1) / kBaseDigits;
    const size_t fractionGroups = (fraction.size() + kBaseDigits - 1) / kBaseDigits;
    if (wholeGroups + fractionGroups > groups.size())
        return false;
    const size_t lead = wholeGroups * kBaseDigits - whole.size();
    size_t count = 0;
    int group = 0;
    int filled = 0;
    auto push = [&](char digit) {
        group = group * 10 + (digit - '0');
        if (++filled == kBaseDigits) {
            groups[count++] = static_cast<std::int16_t>(group);
            group = 0;
            filled = 0;
        }
    };
    for (size_t i = 0; i < lead; ++i)
        push('0');
    for (char digit : whole)
        push(digit);
    for (char digit : fraction)
        push(digit);
    while (filled != 0)
        push('0');

    int weight = static_cast<int>(wholeGroups) - 1;
    size_t first = 0;
    while (first < count && groups[first] == 0) {
        ++first;
        --weight;
    }
    while (count > first && groups[count - 1] == 0)
        --count;
    const bool zero = first == count;
    const auto size = static_cast<std::int32_t>(8 + 2 * (count - first));
    char* p = Grow(out, 4 + size);
    p = PutBigEndian<std::int32_t>(p, size);
    p = PutBigEndian<std::int16_t>(p, static_cast<std::int16_t>(count - first));
    p = PutBigEndian<std::int16_t>(p, static_cast<std::int16_t>(zero ? 0 : weight));
    p = PutBigEndian<std::uint16_t>(p, zero || !negative ? kPositive : kNegative);
    p = PutBigEndian<std::int16_t>(p, static_cast<std::int16_t>(fraction.size()));
    for (size_t i = first; i < count; ++i)
        p = PutBigEndian(p, groups[i]);
    return true;
}

// A text as a binary text field.
bool AppendTextBinaryField(QStringView text, QByteArray& out)
{
    const qsizetype lengthAt = out.size();
    AppendBigEndian<std::int32_t>(out, 0);
    if (!AppendTextContent(text, out, false))
        return false;
    PutBigEndian(out.data() + lengthAt, static_cast<std::int32_t>(out.size() - lengthAt - 4));
    return true;
}

void AppendAsciiTextField(std::string_view text, QByteArray& out)
{
    char* p = Grow(out, 4 + static_cast<qsizetype>(text.size()));
    std::memcpy(PutBigEndian<std::int32_t>(p, static_cast<std::int32_t>(text.size())), text.data(),
                text.size());
}

// An unquoted number of the statement (a typed constant cast to the column's type) as a binary field.
bool AppendNumberBinaryField(std::string_view text, TPgBinaryKind kind, QByteArray& out)
{
    const QString number = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // The statement negates the constant 0, which gives 0; a floating-point input gives -0.
    if (number.startsWith(u'-') && IsZero(QStringView(number).sliced(1)))
        return false;
    const TNumberForm form = NumberForm(number);
    if (form == nfNone)
        return false;
    switch (kind) {
    case pbInt2:
    case pbInt4:
    case pbInt8:
        return form == nfInteger && AppendIntegerField(text, kind, out);
    case pbFloat4:
        return AppendFloatField<float>(text, out);
    case pbFloat8:
        return AppendFloatField<double>(text, out);
    case pbNumeric:
        // An exponent changes the scale the constant keeps: left to the text form.
        return text.find_first_of("eE") == std::string_view::npos && AppendNumericField(text, out);
    case pbText:
        if (form != nfInteger || !IsCanonicalInteger(number))
            return false;
        AppendAsciiTextField(text, out);
        return true;
    default:
        return false;
    }
}

bool AppendIntegerBinaryField(qint64 value, TPgBinaryKind kind, QByteArray& out)
{
    switch (kind) {
    case pbInt2:
        if (value < std::numeric_limits<std::int16_t>::min() ||
            value > std::numeric_limits<std::int16_t>::max())
            return false;
        AppendFixedField(out, static_cast<std::int16_t>(value));
        return true;
    case pbInt4:
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max())
            return false;
        AppendFixedField(out, static_cast<std::int32_t>(value));
        return true;
    case pbInt8:
        AppendFixedField(out, static_cast<std::int64_t>(value));
        return true;
    default: {
        // Casts of the integer constant round once to the nearest value, as the input functions do.
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return AppendNumberBinaryField(std::string_view(digits, static_cast<size_t>(end - digits)), kind,
                                       out);
    }
    }
}

bool AppendFloatBinaryField(double value, TPgBinaryKind kind, QByteArray& out)
{
    if (IsNegativeZero(value)) {
        // The statement's '-0' goes through the column type's input function.
        switch (kind) {
        case pbFloat8:
            AppendFixedField(out, std::bit_cast<std::uint64_t>(value));
            return true;
        case pbFloat4:
            AppendFixedField(out, std::bit_cast<std::uint32_t>(-0.0f));
            return true;
        case pbText:
            AppendAsciiTextField("-0", out);
            return true;
        default:
            return false;
        }
    }
    if (kind == pbFloat8) {
        // The shortest text reads back as exactly this double.
        AppendFixedField(out, std::bit_cast<std::uint64_t>(value));
        return true;
    }
    std::array<char, 32> buffer;
    return AppendNumberBinaryField(ShortestText(value, buffer), kind, out);
}

// Microseconds since 2000-01-01 of a stated date and time; days of its date.
std::int32_t DaysOf(const QDate& date)
{
    return static_cast<std::int32_t>(QDate(2000, 1, 1).daysTo(date));
}

bool AppendDateTimeBinaryField(const TStatedDateTime& stated, TPgBinaryKind kind, QByteArray& out)
{
    if (!stated.Plain)
        return false;
    switch (kind) {
    case pbDate:
        AppendFixedField(out, DaysOf(stated.Date));
        return true;
    case pbTimestamp: {
        const std::int64_t clock =
            stated.WithTime ? stated.Time.msecsSinceStartOfDay() * std::int64_t(1000) + stated.Usec : 0;
        AppendFixedField(out, DaysOf(stated.Date) * std::int64_t(86400) * 1000000 + clock);
        return true;
    }
    default:
        return false;
    }
}

bool AppendTextIntoBinaryField(const QString& text, TPgBinaryKind kind, QByteArray& out)
{
    switch (kind) {
    case pbText:
        return AppendTextBinaryField(text, out);
    case pbBool:
        // The forms every boolean input reads alike; others go as text.
        if (text == u"1" || text == u"t" || text == u"true") {
            AppendFixedField<std::uint8_t>(out, 1);
            return true;
        }
        if (text == u"0" || text == u"f" || text == u"false") {
            AppendFixedField<std::uint8_t>(out, 0);
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace

bool PgValueToBinaryField(const TRowValue& value, TPgBinaryKind kind, QByteArray& out)
{
    switch (value.Kind) {
    case rvOmitted:
    case rvNull:
        AppendBigEndian<std::int32_t>(out, -1);
        return true;
    case rvInteger:
        return AppendIntegerBinaryField(value.Integer, kind, out);
    case rvDecimal: {
        const QByteArray text = value.Text.toLatin1();
        return AppendNumberBinaryField(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                                       kind, out);
    }
    case rvFloat:
        return AppendFloatBinaryField(value.Float, kind, out);
    case rvBoolean:
        if (kind == pbBool) {
            AppendFixedField<std::uint8_t>(out, value.Integer != 0 ? 1 : 0);
            return true;
        }
        if (kind == pbText) {
            AppendAsciiTextField(value.Integer != 0 ? "1" : "0", out);
            return true;
        }
        return false;
    case rvText:
        if (value.Text.isEmpty()) {
            AppendBigEndian<std::int32_t>(out, -1);
            return true;
        }
        return AppendTextIntoBinaryField(value.Text, kind, out);
    case rvBytes:
        if (kind != pbBytea)
            return false;
        AppendBigEndian<std::int32_t>(out, static_cast<std::int32_t>(value.Bytes.size()));
        out += value.Bytes;
        return true;
    case rvDateTime:
        return AppendDateTimeBinaryField(value.Stated, kind, out);
    default:
        return false;
    }
}

QByteArray PgBinaryCopyHeader()
{
    QByteArray header("PGCOPY\n\377\r\n\0", 11);
    AppendBigEndian<std::int32_t>(header, 0); // flags
    AppendBigEndian<std::int32_t>(header, 0); // no header extension
    return header;
}

void PgBeginBinaryRow(QByteArray& out)
{
    AppendBigEndian<std::int16_t>(out, 0);
}

void PgEndBinaryRow(QByteArray& out, qsizetype rowStart, int fields)
{
    PutBigEndian(out.data() + rowStart, static_cast<std::int16_t>(fields));
}

QByteArray PgBinaryCopyTrailer()
{
    QByteArray trailer;
    AppendBigEndian<std::int16_t>(trailer, -1);
    return trailer;
}
