/*
 * Keeps one process-wide set of separators, filled from the system locale on first use, which
 * callers may replace whole.
 */
#include "db/format_settings.h"

#include <QLocale>

namespace {

TFormatSettings FromSystemLocale()
{
    QLocale locale = QLocale::system();
    TFormatSettings settings;
    QString decimal = locale.decimalPoint();
    // A decimal point longer than one character leaves the default separator.
    if (decimal.size() == 1)
        settings.DecimalSeparator = decimal.at(0);
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // The first character that is neither a letter nor a space becomes the time separator, e.g.
    // ':' from "HH:mm".
    for (QChar ch : time) {
        if (!ch.isLetter() && !ch.isSpace()) {
            settings.TimeSeparator = ch;
            break;
        }
    }
    return settings;
}

} // namespace

TFormatSettings& FormatSettings()
{
    static TFormatSettings settings = FromSystemLocale();
    return settings;
}

void SetFormatSettings(const TFormatSettings& settings)
{
    FormatSettings() = settings;
}
