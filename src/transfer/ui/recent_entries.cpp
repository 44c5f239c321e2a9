/*
 * Keeps a list of recent entries for each field in QSettings under the key "Recent/<field>". The
 * constructor uses the user's native settings for the program when no file is given, and otherwise
 * an INI file. Entries reads a list back, and Add rewrites it with the new entry first and writes
 * it out at once.
 */
#include "transfer/ui/recent_entries.h"

#include <QSettings>

TRecentEntries::TRecentEntries(const QString& settingsFile)
    : FSettings(settingsFile.isEmpty()
                    ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                  QStringLiteral("VNH"), QStringLiteral("VNH_Transfer"))
                    : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat))
{}

TRecentEntries::~TRecentEntries() = default;

QStringList TRecentEntries::Entries(const QString& field) const
{
    return FSettings->value(QStringLiteral("Recent/") + field).toStringList();
}

void TRecentEntries::Add(const QString& field, const QString& entry)
{
    if (entry.isEmpty())
        return;
    QStringList entries = Entries(field);
    entries.removeAll(entry);
    entries.prepend(entry);
    // With kMaxEntries 10, adding an eleventh distinct entry drops the last one in the list, which
    // is the one added longest ago.
    while (entries.size() > kMaxEntries)
        entries.removeLast();
    FSettings->setValue(QStringLiteral("Recent/") + field, entries);
    FSettings->sync();
}
