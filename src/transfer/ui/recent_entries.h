#pragma once
// The files and folders a user chose before, per field, kept in the platform's settings place.

#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

class TRecentEntries {
public:
    /// `settingsFile` "": the settings of this program for the user (on Linux
    /// ~/.config/VNH/VNH_Transfer.conf); else that INI file, which tests use.
    explicit TRecentEntries(const QString& settingsFile = {});
    ~TRecentEntries();

    /// The entries of a field, the latest first.
    QStringList Entries(const QString& field) const;
    /// Puts `entry` first; an older equal entry goes, and the oldest beyond the limit.
    void Add(const QString& field, const QString& entry);

    static constexpr int kMaxEntries = 10;

private:
    std::unique_ptr<QSettings> FSettings;
};
