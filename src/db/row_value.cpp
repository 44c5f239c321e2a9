#include "db/row_value.h"

#include <cstdio>

QByteArray StatedText(const TStatedDateTime& stated)
{
    // Written by hand for the years of four digits: QDate::toString is among the slowest steps of a
    // row into SQLite. It writes the same text.
    const int year = stated.Date.year();
    if (year >= 1 && year <= 9999 && (!stated.WithTime || stated.Time.isValid())) {
        char text[32];
        int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, stated.Date.month(), stated.Date.day());
        if (stated.WithTime) {
            const QTime& time = stated.Time;
            length += std::snprintf(text + length, sizeof text - size_t(length), " %02d:%02d:%02d", time.hour(),
                                    time.minute(), time.second());
            if (time.msec() != 0)
                length += std::snprintf(text + length, sizeof text - size_t(length), ".%03d", time.msec());
        }
        return QByteArray(text, length);
    }
    QString text = stated.Date.toString(QStringLiteral("yyyy-MM-dd"));
    if (stated.WithTime)
        text += stated.Time.toString(stated.Time.msec() != 0 ? QStringLiteral(" HH:mm:ss.zzz")
                                                             : QStringLiteral(" HH:mm:ss"));
    return text.toLatin1();
}
