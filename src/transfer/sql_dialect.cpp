#include "transfer/sql_dialect.h"

#include "db/database_system.h"
#include "db/date_time.h"
#include "db/format_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

QString TwoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Appends a number of 0 to 9999 with leading zeros to `width` digits.
void AppendPadded(QString& out, int value, int width)
{
    char digits[4];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 4);
    for (int i = count; i < width; ++i)
        out += u'0';
    while (count > 0)
        out += QLatin1Char(digits[--count]);
}

void AppendDatePart(QString& out, const QDate& date, bool compact)
{
    // Dates of four-digit years are written directly: a literal per row is a hot path.
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    if (date.isValid() && year >= 0 && year <= kLastFourDigitYear) {
        AppendPadded(out, year, 4);
        if (!compact)
            out += u'-';
        AppendPadded(out, month, 2);
        if (!compact)
            out += u'-';
        AppendPadded(out, day, 2);
        return;
    }
    QString sep = compact ? QString() : QStringLiteral("-");
    out += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + sep + TwoDigits(date.month()) +
           sep + TwoDigits(date.day());
}

// Written with the user's time separator, as the platform's date formatting does.
void AppendClockPart(QString& out, const QTime& time)
{
    QChar sep = FormatSettings().TimeSeparator;
    if (time.isValid()) {
        AppendPadded(out, time.hour(), 2);
        out += sep;
        AppendPadded(out, time.minute(), 2);
        out += sep;
        AppendPadded(out, time.second(), 2);
        return;
    }
    out += TwoDigits(time.hour()) + sep + TwoDigits(time.minute()) + sep + TwoDigits(time.second());
}

// Writes a number of 0 to 9999 with leading zeros to `width` digits; returns the end.
char16_t* PutPadded(char16_t* out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// A quoted literal of a date, a time, or both separated by a space.
void AppendQuotedDateTime(QString& out, const QDate* date, bool compact, const QTime* time)
{
    int year = 0;
    int month = 0;
    int day = 0;
    if (date)
        date->getDate(&year, &month, &day);
    // The usual values are put together in one buffer: a literal per row is a hot path.
    if ((!date || (date->isValid() && year >= 0 && year <= kLastFourDigitYear)) &&
        (!time || time->isValid())) {
        char16_t text[24];
        char16_t* p = text;
        *p++ = u'\'';
        if (date) {
            p = PutPadded(p, year, 4);
            if (!compact)
                *p++ = u'-';
            p = PutPadded(p, month, 2);
            if (!compact)
                *p++ = u'-';
            p = PutPadded(p, day, 2);
        }
        if (date && time)
            *p++ = u' ';
        if (time) {
            const char16_t sep = FormatSettings().TimeSeparator.unicode();
            p = PutPadded(p, time->hour(), 2);
            *p++ = sep;
            p = PutPadded(p, time->minute(), 2);
            *p++ = sep;
            p = PutPadded(p, time->second(), 2);
        }
        *p++ = u'\'';
        out.append(reinterpret_cast<const QChar*>(text), p - text);
        return;
    }
    out += u'\'';
    if (date)
        AppendDatePart(out, *date, compact);
    if (date && time)
        out += u' ';
    if (time)
        AppendClockPart(out, *time);
    out += u'\'';
}

QString QuotedDateTime(const QDate* date, bool compact, const QTime* time)
{
    QString text;
    text.reserve(24);
    AppendQuotedDateTime(text, date, compact, time);
    return text;
}

// The date and time DateTimeToQDateTime gives, without building the date-time for a valid date.
void SplitDateTime(TDateTime value, QDate& date, QTime& time)
{
    constexpr qint64 kMsecPerDay = 86400000;
    date = DateTimeToQDate(value);
    qint64 msecs = std::llround(std::fabs(value - std::trunc(value)) * kMsecPerDay);
    if (msecs >= kMsecPerDay) {
        date = date.addDays(value < 0 ? -1 : 1);
        msecs = 0;
    }
    if (date.isValid()) {
        time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs));
        return;
    }
    QDateTime dateTime = DateTimeToQDateTime(value);
    date = dateTime.date();
    time = dateTime.time();
}

// The general format with up to 15 significant digits and "." as the separator.
QString SerialNumberText(double value)
{
    return QString::number(value, 'g', 15);
}

} // namespace

TSQLDialect::TSQLDialect(TDBProviderType type) : FType(type), FTraits(&DatabaseSystem(type).Literals) {}

QString TSQLDialect::TextLiteral(const QString& text) const
{
    QString literal;
    literal.reserve(text.size() + 8);
    AppendTextLiteral(literal, text);
    return literal;
}

void TSQLDialect::AppendTextLiteral(QString& out, const QString& text) const
{
    // Pieces of at most 8000 characters (32000 bytes in UTF-8) stay within a literal's limit; joined as
    // a BLOB, their sum is not bound by a string's.
    constexpr qsizetype kPiece = 8000;
    if (FTraits->LongTextsAsBlobs && text.size() > kPiece) {
        out += QStringLiteral("(CAST(");
        for (qsizetype at = 0; at < text.size();) {
            qsizetype size = std::min(kPiece, text.size() - at);
            // A character beyond the basic plane stays in one piece.
            if (at + size < text.size() && text.at(at + size - 1).isHighSurrogate())
                --size;
            if (at > 0)
                out += QStringLiteral("||");
            AppendPlainTextLiteral(out, text.mid(at, size));
            if (at == 0)
                out += QStringLiteral(" AS BLOB SUB_TYPE TEXT)");
            at += size;
        }
        out += u')';
        return;
    }
    AppendPlainTextLiteral(out, text);
}

void TSQLDialect::AppendPlainTextLiteral(QString& out, const QString& text) const
{
    const TLiteralTraits& traits = *FTraits;
    const qsizetype start = out.size();
    out += u'\'';
    // Runs without a character to double are copied whole: a literal per value is a hot path.
    const QChar* chars = text.constData();
    const qsizetype size = text.size();
    qsizetype run = 0;
    bool nonAscii = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t ch = chars[i].unicode();
        nonAscii = nonAscii || ch > 0x7F;
        // A NUL would end the statement text where the client hands it on as a C string.
        if (ch == 0 && traits.RawTextBytes) {
            out.truncate(start);
            out += TextBytesLiteral(text.toUtf8());
            return;
        }
        if ((ch == 0 || ch == u'\\') && traits.ModalBackslash) {
            out.truncate(start);
            out +=
                QStringLiteral("_utf8mb4 X'") + QString::fromLatin1(text.toUtf8().toHex().toUpper()) + u'\'';
            return;
        }
        if (ch == u'\'') {
            out.append(chars + run, i - run + 1);
            out += chars[i];
            run = i + 1;
        }
    }
    out.append(chars + run, size - run);
    out += u'\'';
    if (traits.NationalNonAscii && nonAscii)
        out.insert(start, QLatin1Char('N'));
}

bool TSQLDialect::TextTakesNul() const
{
    return !FTraits->NoNulInText;
}

QString TSQLDialect::BooleanLiteral(bool value, TFieldType column) const
{
    if (FTraits->BooleanWords && column == ftBoolean)
        return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return value ? QStringLiteral("'1'") : QStringLiteral("'0'");
}

QString TSQLDialect::BinaryLiteral(const QByteArray& bytes) const
{
    switch (FTraits->BinaryForm) {
    case bfNone:
        return {};
    case bfHexPrefix:
        return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex().toUpper());
    case bfHexString:
        return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex().toUpper()) + QLatin1Char('\'');
    case bfByteaHex:
        return QStringLiteral("'\\x") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
    case bfHexToRawCall:
        return QStringLiteral("hextoraw('") + QString::fromLatin1(bytes.toHex().toUpper()) +
               QStringLiteral("')");
    }
    return {};
}

QString TSQLDialect::DateTimeLiteral(TDateTime value) const
{
    QString literal;
    literal.reserve(24);
    AppendDateTimeLiteral(literal, value);
    return literal;
}

namespace {

// What a date literal writes, before it is written.
struct TDateTimeShape {
    bool Serial = false; // days since 1899-12-30 as an unquoted number
    bool Compact = false;
    QDate Date;
    QTime Time{0, 0};
    bool WithTime = false;
    int Usec = 0;   // of the second, cut to Digits
    int Digits = 0; // none when Usec is 0
};

// The fraction of a second cut to `digits` (never rounded up), and the digits it is written with.
void CutFraction(int usec, int digits, TDateTimeShape& shape)
{
    int unit = 1;
    for (int i = std::clamp(digits, 0, 6); i < 6; ++i)
        unit *= 10;
    shape.Usec = usec - usec % unit;
    shape.Digits = shape.Usec == 0 ? 0 : std::clamp(digits, 0, 6);
}

// The date and whole seconds of a value, and its microseconds of the second.
void SplitSeconds(TDateTime value, QDate& date, QTime& time, int& usec)
{
    qint64 usecOfDay = 0;
    SplitDateTimeUsec(value, date, usecOfDay);
    usec = static_cast<int>(usecOfDay % 1000000);
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(usecOfDay / 1000000 * 1000));
    if (!date.isValid()) {
        QTime whole;
        SplitDateTime(value, date, whole);
        time = QTime(whole.hour(), whole.minute(), whole.second());
        usec = 0;
    }
}

TDateTimeShape ShapeOf(const TLiteralTraits& traits, TDateTime value, TFieldType column, int digits)
{
    TDateTimeShape shape;
    const bool dateColumn = column == ftDate;
    const bool dateTimeColumn = column == ftDateTime || column == ftTimeStamp;
    int usec = 0;
    // Where the system keeps a date as the literal's text, the column chooses the form, and the text
    // keeps the digits the value has: milliseconds, or microseconds where those do not hold it.
    if (traits.TextDates && (dateColumn || dateTimeColumn)) {
        SplitSeconds(value, shape.Date, shape.Time, usec);
        shape.WithTime = dateTimeColumn;
        if (dateTimeColumn)
            CutFraction(usec, usec % 1000 == 0 ? 3 : 6, shape);
        return shape;
    }
    if (traits.DateForm == dfSerialNumber) {
        shape.Serial = true;
        return shape;
    }
    // The date of a value whose time rounds up to midnight is the next day, as the formatting shows it.
    // Whole seconds are cut, not rounded: a value never moves on to the next second.
    const bool withTime = HasTimePart(value);
    if (withTime)
        SplitSeconds(value, shape.Date, shape.Time, usec);
    else
        shape.Date = DateTimeToQDate(value);
    shape.Compact = traits.DateForm == dfCompactDate;
    // A system that writes dates without their time still keeps it unless the column is known to
    // hold dates only: dropping it silently would change the data, where a date column that refuses
    // it says so.
    const bool keepsTime = traits.DateForm != dfIsoDateOnly || !dateColumn;
    shape.WithTime = traits.DateForm == dfIsoDateTime || (keepsTime && withTime);
    if (shape.WithTime && traits.SecondFractions)
        CutFraction(usec, digits, shape);
    return shape;
}

// ".f…" of a fraction cut to its digits.
void AppendFraction(QString& out, int usec, int digits)
{
    if (usec == 0 || digits <= 0)
        return;
    for (int i = digits; i < 6; ++i)
        usec /= 10;
    out += u'.';
    out += QString::number(usec).rightJustified(digits, u'0');
}

void AppendShape(QString& out, const TDateTimeShape& shape, TDateTime value)
{
    if (shape.Serial) {
        out += HasTimePart(value) ? SerialNumberText(value)
                                  : QString::number(static_cast<qint64>(std::trunc(value)));
        return;
    }
    AppendQuotedDateTime(out, &shape.Date, shape.Compact, shape.WithTime ? &shape.Time : nullptr);
    if (shape.Digits > 0) {
        // The fraction goes inside the closing quote.
        out.chop(1);
        AppendFraction(out, shape.Usec, shape.Digits);
        out += u'\'';
    }
}

} // namespace

void TSQLDialect::AppendDateTimeLiteral(QString& out, TDateTime value) const
{
    AppendShape(out, ShapeOf(*FTraits, value, ftUnknown, 0), value);
}

void TSQLDialect::AppendDateTimeLiteral(QString& out, TDateTime value, TFieldType column, int digits) const
{
    AppendShape(out, ShapeOf(*FTraits, value, column, digits), value);
}

TStatedDateTime TSQLDialect::StatedDateTime(TDateTime value, TFieldType column, int digits) const
{
    const TDateTimeShape shape = ShapeOf(*FTraits, value, column, digits);
    TStatedDateTime stated;
    const int year = shape.Date.year();
    stated.Plain = !shape.Serial && !shape.Compact && shape.Date.isValid() && year >= 1 &&
                   year <= kLastFourDigitYear && shape.Time.isValid() &&
                   FormatSettings().TimeSeparator == u':';
    if (!stated.Plain)
        return stated;
    stated.Date = shape.Date;
    stated.WithTime = shape.WithTime;
    stated.Time = shape.WithTime ? shape.Time : QTime(0, 0);
    stated.Usec = shape.Usec;
    stated.Digits = shape.Digits;
    return stated;
}

QString TSQLDialect::TextBytesLiteral(const QByteArray& bytes) const
{
    if (!FTraits->RawTextBytes)
        return {};
    return QStringLiteral("CAST(X'") + QString::fromLatin1(bytes.toHex().toUpper()) +
           QStringLiteral("' AS TEXT)");
}

namespace {

// SQLite's text-to-double conversion rounds twice, so some shortest decimal texts come back one unit off.
// A 53-bit integer mantissa scaled by powers of two is exact at every step, also for subnormals.
QString ExactBinaryFloat(double value, const QString& doubleType = QStringLiteral("REAL"))
{
    constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53
    if (value == std::trunc(value) && std::fabs(value) < kExactIntegerLimit)
        return ::FloatLiteral(value);
    int exponent = 0;
    double fraction = std::frexp(value, &exponent);
    auto mantissa = static_cast<qint64>(std::ldexp(fraction, 53));
    exponent -= 53;
    while (mantissa % 2 == 0) {
        mantissa /= 2;
        ++exponent;
    }
    QString text = QStringLiteral("(CAST(%1 AS %2)").arg(mantissa).arg(doubleType);
    for (; exponent > 0; exponent -= std::min(exponent, 62))
        text += u'*' + QString::number(qint64(1) << std::min(exponent, 62));
    for (; exponent < 0; exponent += std::min(-exponent, 62))
        text += u'/' + QString::number(qint64(1) << std::min(-exponent, 62));
    return text + u')';
}

} // namespace

QString TSQLDialect::FloatLiteral(double value) const
{
    if (!std::isfinite(value))
        return {};
    if (value == 0 && std::signbit(value) && FTraits->QuotedSignedZero)
        return QStringLiteral("'-0'");
    if (value == 0 && std::signbit(value) && FTraits->ExponentSignedZero)
        return QStringLiteral("-0e0");
    if (FTraits->BinaryFloats)
        return ExactBinaryFloat(value);
    if (FTraits->TinyFloatsAsQuotients && value != 0 && std::fabs(value) < 1e-280)
        return ExactBinaryFloat(value, QStringLiteral("DOUBLE PRECISION"));
    return ::FloatLiteral(value);
}

QString TSQLDialect::TimeLiteral(TDateTime value, int digits) const
{
    double fraction = std::fabs(value - std::trunc(value));
    if (FTraits->TimeForm == tfClock && (FTraits->SecondFractions || FTraits->TextDates)) {
        // Cut, not rounded, as the date-times are; a system that keeps the literal's text gets the
        // digits the value has.
        TDateTimeShape shape;
        const qint64 usecOfDay = std::min(UsecOfDay(fraction), kMicrosecondsPerDay - 1);
        const QTime clock = QTime::fromMSecsSinceStartOfDay(static_cast<int>(usecOfDay / 1000000 * 1000));
        const int usec = static_cast<int>(usecOfDay % 1000000);
        CutFraction(usec, FTraits->SecondFractions ? digits : usec % 1000 == 0 ? 3 : 6, shape);
        QString literal = QuotedDateTime(nullptr, false, &clock);
        literal.chop(1);
        AppendFraction(literal, shape.Usec, shape.Digits);
        return literal + u'\'';
    }
    switch (FTraits->TimeForm) {
    case tfSerialNumber:
        return SerialNumberText(fraction);
    case tfDateTime: {
        const QDate day = DateTimeToQDate(0);
        const QTime clock = DateTimeToQTime(fraction);
        return QuotedDateTime(&day, false, &clock);
    }
    case tfClock:
        break;
    }
    const QTime clock = DateTimeToQTime(fraction);
    return QuotedDateTime(nullptr, false, &clock);
}

QString TSQLDialect::ColumnName(const QString& name) const
{
    return QuotedName(DatabaseSystem(FType), name);
}

QString FloatLiteral(double value)
{
    if (!std::isfinite(value))
        return {};
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

bool IsDecimalNumberText(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'-')
        ++i;
    qsizetype digitsBefore = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        ++i;
        ++digitsBefore;
    }
    if (digitsBefore == 0)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != u'.')
        return false;
    ++i;
    qsizetype digitsAfter = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        ++i;
        ++digitsAfter;
    }
    return digitsAfter > 0 && i == text.size();
}
