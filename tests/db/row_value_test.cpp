// A stated date-time's text is the one Qt's formats give, for every date of four-digit years and
// for times with and without milliseconds.

#include "db/row_value.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

// Checks StatedText against a reference built from Qt's own date and time formats. QtText formats
// the date, and when WithTime is set it adds the time, with a three-digit fraction only if whole
// milliseconds remain. The test builds fixed edge dates, each once without a time and with five
// times, plus seeded random cases. It then compares both texts for every case.
QByteArray QtText(const TStatedDateTime& stated)
{
    QString text = stated.Date.toString(QStringLiteral("yyyy-MM-dd"));
    // Usec / 1000 drops sub-millisecond parts. For example, Usec 250000 adds 250 ms to the
    // whole-second time, which brings back the value the test split apart.
    const QTime time = stated.Time.addMSecs(stated.Usec / 1000);
    // Without WithTime the text is the date alone, whatever Time holds.
    if (stated.WithTime)
        text +=
            time.toString(time.msec() != 0 ? QStringLiteral(" HH:mm:ss.zzz") : QStringLiteral(" HH:mm:ss"));
    return text.toLatin1();
}

} // namespace

TEST(StatedText, IsQtsTextForEveryKindOfDateTime)
{
    std::vector<TStatedDateTime> cases;
    // Each case splits a QTime into whole seconds plus microseconds, which is the shape StatedText
    // reads.
    const auto add = [&](QDate date, QTime time, bool withTime) {
        TStatedDateTime stated;
        stated.Plain = true;
        stated.Date = date;
        // Whole seconds, and the milliseconds as the fraction's three digits.
        stated.Time = time.isValid() ? QTime(time.hour(), time.minute(), time.second()) : time;
        // Milliseconds become microseconds: 999 ms gives Usec 999000, and QtText divides that back
        // to 999 ms.
        stated.Usec = time.isValid() ? time.msec() * 1000 : 0;
        // Digits is 3 only when a fraction exists, which matches QtText choosing the format
        // without ".zzz" when msec is 0.
        stated.Digits = stated.Usec != 0 ? 3 : 0;
        stated.WithTime = withTime;
        cases.push_back(stated);
    };
    for (const QDate& date :
         {QDate(1, 1, 1), QDate(9, 9, 9), QDate(999, 12, 31), QDate(1000, 1, 1), QDate(1899, 12, 30),
          QDate(1900, 2, 28), QDate(2000, 2, 29), QDate(2079, 6, 6), QDate(9999, 12, 31), QDate(10000, 1, 1),
          QDate(-1, 12, 31), QDate(-4713, 1, 1)}) {
        // An invalid QTime keeps Usec at 0, so the date-only case never carries a fraction.
        add(date, QTime(), false);
        for (const QTime& time :
             {QTime(0, 0), QTime(0, 0, 0, 1), QTime(23, 59, 59, 999), QTime(12, 30, 5, 100), QTime(9, 5, 7)})
            add(date, time, true);
    }
    // A fixed seed makes the 20000 random cases the same on every run. The upper bound passed to
    // bounded is exclusive.
    QRandomGenerator random(20261213);
    for (int i = 0; i < 20000; ++i)
        add(QDate::fromJulianDay(random.bounded(1721426, 5373485)),
            QTime::fromMSecsSinceStartOfDay(random.bounded(86400000)), random.bounded(2) == 1);
    // The ISO date in the failure message identifies which case differed.
    for (const TStatedDateTime& stated : cases)
        EXPECT_EQ(StatedText(stated).toStdString(), QtText(stated).toStdString())
            << stated.Date.toString(Qt::ISODate).toStdString();
}
