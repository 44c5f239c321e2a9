#include "db/row_value.h"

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

} // namespace

QByteArray StatedText(const TStatedDateTime& stated)
{
    // Written by hand for the years of four digits: QDate::toString, and even snprintf, are among the
    // slowest steps of a row into SQLite. It writes the same text.
    const int year = stated.Date.year();
    if (year >= 1 && year <= 9999 && (!stated.WithTime || stated.Time.isValid())) {
        char text[32];
        char* end = PutDigits(text, year, 4);
        *end++ = '-';
        end = PutDigits(end, stated.Date.month(), 2);
        *end++ = '-';
        end = PutDigits(end, stated.Date.day(), 2);
        if (stated.WithTime) {
            const QTime& time = stated.Time;
            *end++ = ' ';
            end = PutDigits(end, time.hour(), 2);
            *end++ = ':';
            end = PutDigits(end, time.minute(), 2);
            *end++ = ':';
            end = PutDigits(end, time.second(), 2);
            if (time.msec() != 0) {
                *end++ = '.';
                end = PutDigits(end, time.msec(), 3);
            }
        }
        return QByteArray(text, end - text);
    }
    QString text = stated.Date.toString(QStringLiteral("yyyy-MM-dd"));
    if (stated.WithTime)
        text += stated.Time.toString(stated.Time.msec() != 0 ? QStringLiteral(" HH:mm:ss.zzz")
                                                             : QStringLiteral(" HH:mm:ss"));
    return text.toLatin1();
}
