#include "db/row_value.h"

#include "db/date_time.h"

namespace {

// Appends `number` as exactly `digits` decimal digits (it must fit).
char* PutDigits(char* out, int number, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    return out + digits;
}

// The first `digits` of a second's six digits of microseconds.
int FractionOfDigits(int usec, int digits)
{
    for (int i = digits; i < 6; ++i)
        usec /= 10;
    return usec;
}

} // namespace

char* PutStatedText(char* out, const TStatedDateTime& stated)
{
    // Written by hand for the years of four digits: QDate::toString, and even snprintf, are among the
    // slowest steps of a row into SQLite. It writes the same text.
    int year = 0;
    int month = 0;
    int day = 0;
    stated.Date.getDate(&year, &month, &day); // one conversion of the day number, not three
    if (year < 1 || year > kLastFourDigitYear || (stated.WithTime && !stated.Time.isValid()))
        return nullptr;
    char* end = PutDigits(out, year, 4);
    *end++ = '-';
    end = PutDigits(end, month, 2);
    *end++ = '-';
    end = PutDigits(end, day, 2);
    if (stated.WithTime) {
        const QTime& time = stated.Time;
        *end++ = ' ';
        end = PutDigits(end, time.hour(), 2);
        *end++ = ':';
        end = PutDigits(end, time.minute(), 2);
        *end++ = ':';
        end = PutDigits(end, time.second(), 2);
        if (stated.Usec != 0 && stated.Digits > 0) {
            *end++ = '.';
            end = PutDigits(end, FractionOfDigits(stated.Usec, stated.Digits), stated.Digits);
        }
    }
    return end;
}

QByteArray StatedText(const TStatedDateTime& stated)
{
    char digits[kStatedTextRoom];
    if (const char* end = PutStatedText(digits, stated))
        return QByteArray(digits, end - digits);
    QString text = stated.Date.toString(QStringLiteral("yyyy-MM-dd"));
    if (stated.WithTime)
        text += stated.Time.toString(QStringLiteral(" HH:mm:ss"));
    if (stated.WithTime && stated.Usec != 0 && stated.Digits > 0)
        text += u'.' + QStringLiteral("%1").arg(FractionOfDigits(stated.Usec, stated.Digits), stated.Digits,
                                                10, QLatin1Char('0'));
    return text.toLatin1();
}
