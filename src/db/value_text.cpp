/*
 * Converts database values to text and back: floats, 64-bit integers, decimal strings, date-times
 * and booleans. Floats are written through one 15-significant-digit formatter, which the decimal
 * writer also uses. Each reader trims the text and swaps a given decimal separator for '.'. It
 * then checks the shape with a regular expression and returns an empty optional for anything it
 * rejects. Date-times go first through a fixed-layout parser and only then through patterns that
 * are built per time separator and kept per thread; EncodeDateTimeUsec and SplitDateTimeUsec carry
 * them to and from TDateTime.
 */
#include "db/value_text.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// printf's "%.15g", without printf's cost.
QString PlainDigits15(double value)
{
    char buffer[64];
    // The general format picks fixed or exponent form as %g does and drops trailing zeros: 123.5
    // gives "123.5", 1e20 gives "1e+20", 0.00001 gives "1e-05".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    // to_chars writes no terminating NUL, so the length comes from the returned end pointer; its
    // output is ASCII, so Latin-1 reads it unchanged.
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace

QString FloatToText(double value, QChar decimalSeparator)
{
    // NaN and the infinities are caught before formatting so that they come out in upper case, as
    // the exponent letter does.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    QString text = PlainDigits15(value);
    qsizetype e = text.indexOf(u'e');
    if (e >= 0) {
        // "1.5e+20" -> "1.5E20", "1e-05" -> "1E-5"
        QString mantissa = text.left(e);
        // toInt drops the '+' and any leading zeros of the exponent, which is how "e+20" becomes
        // 20 and "e-05" becomes -5.
        int exponent = text.mid(e + 1).toInt();
        text = mantissa + u'E' + QString::number(exponent);
    }
    // The separator is swapped last, so with ',' the value 1.5e20 comes out as "1,5E20".
    if (decimalSeparator != u'.')
        text.replace(u'.', decimalSeparator);
    return text;
}

std::optional<double> TextToFloat(const QString& text, QChar decimalSeparator)
{
    // This accepts "12", "12.", "12.5" and ".5", each with an optional exponent. It rejects "." on
    // its own, words such as "nan" or "inf", hex, and inner spaces.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    QString t = text.trimmed();
    // Only the given separator is swapped; a '.' already in the text stays a point, so with ','
    // both "1,5" and "1.5" read as 1.5.
    if (decimalSeparator != u'.')
        t.replace(decimalSeparator, u'.');
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    double value = t.toDouble(&ok);
    // A value beyond the double range, such as "1e400", is refused here instead of being returned
    // as an infinity.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> TextToInt64(const QString& text)
{
    // The text may hold only an optional sign and decimal digits, so "1.0", "1e3" and "1 000" are
    // refused.
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
    QString t = text.trimmed();
    if (!integer.match(t).hasMatch())
        return std::nullopt;
    if (t.startsWith(u'+'))
        t.remove(0, 1);
    bool ok = false;
    qint64 value = t.toLongLong(&ok);
    // A value outside the qint64 range, for example "9223372036854775808", fails the conversion
    // and gives no value.
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QString> NormalizeDecimalText(const QString& text, QChar decimalSeparator)
{
    // The groups are the sign, the integer digits, the fraction digits and an exponent of at most
    // four digits. Both digit runs may be empty here; the check below refuses a text that has
    // neither.
    static const QRegularExpression number(
        QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?(?:[eE]([+-]?\\d{1,4}))?$"));
    QString t = text.trimmed();
    if (decimalSeparator != u'.')
        t.replace(decimalSeparator, u'.');
    QRegularExpressionMatch m = number.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    QString intPart = m.captured(2);
    QString fracPart = m.captured(3);
    if (intPart.isEmpty() && fracPart.isEmpty())
        return std::nullopt;
    // Worked example for "1.25e1": shift 1 gives int "12" and fraction "5", so the result is
    // "12.5". For "12.5e-3", shift 3 pads the int to "012", moves it into the fraction as "0125"
    // and leaves the int empty, so the result is "0.0125".
    int exponent = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    if (exponent > 0) {
        // Move the point right, filling with zeros.
        int shift = exponent;
        if (fracPart.size() < shift)
            fracPart += QString(shift - fracPart.size(), u'0');
        intPart += fracPart.left(shift);
        fracPart = fracPart.mid(shift);
    } else if (exponent < 0) {
        int shift = -exponent;
        if (intPart.size() < shift)
            intPart = QString(shift - intPart.size(), u'0') + intPart;
        fracPart = intPart.right(shift) + fracPart;
        intPart.chop(shift);
    }
    // Leading zeros of the integer part go, and an empty part becomes "0". Trailing zeros of the
    // fraction stay, so "1.500" stays "1.500" and "5." becomes "5".
    qsizetype firstNonZero = 0;
    while (firstNonZero < intPart.size() && intPart.at(firstNonZero) == u'0')
        ++firstNonZero;
    intPart = intPart.mid(firstNonZero);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    bool allZero = intPart == QLatin1String("0");
    for (QChar ch : fracPart)
        allZero = allZero && ch == u'0';
    // A minus is kept only for a nonzero value, so "-0.00" becomes "0.00"; a leading '+' is never
    // written.
    QString result = (m.captured(1) == QLatin1String("-") && !allZero) ? QStringLiteral("-") : QString();
    result += intPart;
    if (!fracPart.isEmpty())
        result += u'.' + fracPart;
    return result;
}

QString DoubleToDecimalText(double value)
{
    QString text = PlainDigits15(value);
    if (!text.contains(u'e'))
        return text;
    // Only the exponent form is rewritten, for example "1e+20" into twenty-one plain digits and
    // "1.5e-07" into "0.00000015". If normalising fails, the %.15g text is returned as it is.
    return NormalizeDecimalText(text, u'.').value_or(text);
}

QString PadDecimalScale(const QString& decimalText, int scale)
{
    // This pads and never rounds: "1.5" with scale 3 gives "1.500", "7" with scale 2 gives "7.00",
    // and "1.2345" with scale 2 stays as it is.
    if (scale <= 0)
        return decimalText;
    qsizetype point = decimalText.indexOf(u'.');
    qsizetype have = point < 0 ? 0 : decimalText.size() - point - 1;
    if (have >= scale)
        return decimalText;
    QString result = decimalText;
    if (point < 0)
        result += u'.';
    return result + QString(scale - have, u'0');
}

namespace {

// The form providers and the program write dates in, read without the patterns: "yyyy-mm-dd", with
// " hh:mm:ss" and up to six digits of a second. Empty for anything else, also for such a text
// that names no valid date or time; the patterns decide those.
std::optional<TDateTime> PlainIsoDateTime(const QString& text)
{
    const qsizetype size = text.size();
    // The lengths allowed are 10 for a date, 19 for a date with a time, and 21 to 26 for a time
    // with one to six fraction digits. Length 20 would be a point with no digits, and the text is
    // not trimmed here.
    if (size != 10 && size != 19 && (size < 21 || size > 26))
        return std::nullopt;
    const QChar* at = text.constData();
    // Reads exactly `count` ASCII digits from `from`; any other character makes the whole text go
    // to the patterns.
    const auto number = [at](qsizetype from, qsizetype count, int& value) {
        value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t ch = at[i].unicode();
            if (ch < u'0' || ch > u'9')
                return false;
            value = value * 10 + (ch - u'0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
    if (!number(0, 4, year) || at[4] != u'-' || !number(5, 2, month) || at[7] != u'-' || !number(8, 2, day))
        return std::nullopt;
    if (size > 10) {
        if (at[10] != u' ' || !number(11, 2, hour) || at[13] != u':' || !number(14, 2, minute) ||
            at[16] != u':' || !number(17, 2, second))
            return std::nullopt;
        if (size > 19) {
            // Up to microseconds, which a value holds for the dates the transfer writes.
            if (at[19] != u'.' || !number(20, size - 20, fraction))
                return std::nullopt;
            // Scales the fraction to microseconds: ".5" reads 5 and becomes 500000.
            for (qsizetype digits = size - 20; digits < 6; ++digits)
                fraction *= 10;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // For 12:30:15.5 the microseconds are ((12*60+30)*60+15)*1000000+500000 = 45015500000.
    return EncodeDateTimeUsec(date, ((hour * 60 + minute) * 60 + second) * qint64(1000000) + fraction);
}

} // namespace

std::optional<TDateTime> TextToDateTime(const QString& text, QChar timeSeparator)
{
    if (std::optional<TDateTime> plain = PlainIsoDateTime(text))
        return plain;

    // Built once per separator: a provider parses every date of a result through here.
    struct TPatterns {
        QChar Separator;
        QRegularExpression IsoDate, GermanDate, TimeOnly;
    };
    // The cache is per thread, so no lock is needed; a call with a different separator rebuilds
    // all three patterns.
    thread_local std::optional<TPatterns> patterns;
    if (!patterns || patterns->Separator != timeSeparator) {
        QString sep;
        // ':' always works through "[:%1]". Another separator is added inside that character
        // class, escaped where ']', '\', '^' or '-' would change the class.
        if (timeSeparator != u':') {
            if (timeSeparator == u']' || timeSeparator == u'\\' || timeSeparator == u'^' ||
                timeSeparator == u'-')
                sep += u'\\';
            sep += timeSeparator;
        }
        // Hour and minute take one or two digits, the seconds are optional, and so is a fraction
        // of up to nine digits after '.' or ','. A trailing "Z" or ±hh[:mm] zone is accepted.
        QString time = QStringLiteral("(\\d{1,2})[:%1](\\d{1,2})(?:[:%1](\\d{1,2})(?:[.,](\\d{1,9}))?)?"
                                      "(?:\\s*(?:Z|[+-]\\d{2}(?::?\\d{2})?))?")
                           .arg(sep);
        patterns = TPatterns{
            timeSeparator,
            QRegularExpression(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T]\\s*%1)?$").arg(time)),
            QRegularExpression(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+%1)?$").arg(time)),
            QRegularExpression(QStringLiteral("^%1$").arg(time))};
    }
    const QRegularExpression& isoDate = patterns->IsoDate;
    const QRegularExpression& germanDate = patterns->GermanDate;
    const QRegularExpression& timeOnly = patterns->TimeOnly;

    QString t = text.trimmed();
    QDate date;
    bool hasDate = true;
    // The date patterns take capture groups 1 to 3 for the date, so their time groups start at 4;
    // the time-only pattern starts at 1.
    int timeGroup = 4;
    QRegularExpressionMatch m = isoDate.match(t);
    if (m.hasMatch()) {
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    } else if ((m = germanDate.match(t)).hasMatch()) {
        // The dotted form is day.month.year, so the captures go to QDate in reverse order.
        date = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    } else if ((m = timeOnly.match(t)).hasMatch()) {
        hasDate = false;
        timeGroup = 1;
    } else {
        return std::nullopt;
    }
    if (hasDate && !date.isValid())
        return std::nullopt;

    qint64 usecOfDay = 0;
    // A date with no time part means midnight.
    if (!m.captured(timeGroup).isEmpty()) {
        int hour = m.captured(timeGroup).toInt();
        int minute = m.captured(timeGroup + 1).toInt();
        int second = m.captured(timeGroup + 2).isEmpty() ? 0 : m.captured(timeGroup + 2).toInt();
        // Microseconds, cut: finer digits no system here keeps.
        const QString fraction = (m.captured(timeGroup + 3) + QStringLiteral("000000")).left(6);
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        usecOfDay = ((hour * 60 + minute) * 60 + second) * qint64(1000000) + fraction.toInt();
    }
    if (!hasDate)
        return static_cast<double>(usecOfDay) / static_cast<double>(kMicrosecondsPerDay);
    return EncodeDateTimeUsec(date, usecOfDay);
}

QString DateTimeToText(TDateTime value, TFieldType type)
{
    QDate date;
    qint64 usecOfDay = 0;
    SplitDateTimeUsec(value, date, usecOfDay);
    if (type == ftDate)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    // Milliseconds where they hold the fraction, else microseconds.
    const QTime clock = QTime::fromMSecsSinceStartOfDay(static_cast<int>(usecOfDay / 1000000 * 1000));
    QString time = clock.toString(QStringLiteral("hh:mm:ss"));
    // The fraction is shown as three digits when it is whole milliseconds and as six otherwise:
    // 500000 µs gives ".500", 1500 µs gives ".001500", and 0 gives nothing.
    if (const qint64 usec = usecOfDay % 1000000; usec != 0)
        time += usec % 1000 == 0 ? QStringLiteral(".%1").arg(usec / 1000, 3, 10, QLatin1Char('0'))
                                 : QStringLiteral(".%1").arg(usec, 6, 10, QLatin1Char('0'));
    if (type == ftTime)
        return time;
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time;
}

std::optional<bool> TextToBool(const QString& text)
{
    // Matching ignores case and surrounding spaces; any other text, including an empty one, gives
    // no value.
    QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("t") || t == QLatin1String("yes") ||
        t == QLatin1String("y") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("f") || t == QLatin1String("no") ||
        t == QLatin1String("n") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}
