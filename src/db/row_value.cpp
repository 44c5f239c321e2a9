#include "db/row_value.h"

QByteArray StatedText(const TStatedDateTime& stated)
{
    QString text = stated.Date.toString(QStringLiteral("yyyy-MM-dd"));
    if (stated.WithTime)
        text += stated.Time.toString(stated.Time.msec() != 0 ? QStringLiteral(" HH:mm:ss.zzz")
                                                             : QStringLiteral(" HH:mm:ss"));
    return text.toLatin1();
}
