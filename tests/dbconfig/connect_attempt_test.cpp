// "Verbindungstest" against a server that never answers, and with a port that is no port.

#include "form_fixture.h"

#include "config/ini_file.h"
#include "db/connection.h"
#include "support/silent_listener.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace {

// Each test gets its own TSilentListener. The tests treat a Port() of 0 as "no listening socket"
// and skip rather than fail.
class ConnectAttempt : public FormTest {
protected:
    /// The window with a file loaded that names the silent listener in `format`.
    std::unique_ptr<TForm1> SilentServerForm(const QString& format, const QString& limit)
    {
        const QString file = Path(QStringLiteral("still.vdbcfg"));
        TIniFile ini(file);
        const QString section = QStringLiteral("Korvinconnection");
        ini.WriteString(section, QStringLiteral("ProviderName"), format);
        ini.WriteString(section, QStringLiteral("ProviderType"), format);
        ini.WriteString(section, QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
        ini.WriteString(section, QStringLiteral("Port"), QString::number(Listener.Port()));
        ini.WriteString(section, QStringLiteral("Database"), QStringLiteral("vnh"));
        ini.WriteString(section, QStringLiteral("Username"), QStringLiteral("vnh"));
        ini.WriteString(section, QStringLiteral("Schema"), QStringLiteral("public"));
        // An empty limit writes no ConnectTimeout key at all. CancelEndsTheTest relies on this, so
        // its attempt is ended by the cancel button rather than by a limit from the file.
        if (!limit.isEmpty())
            ini.WriteString(section, QStringLiteral("ConnectTimeout"), limit);
        auto form = MakeForm(file);
        form->show();
        return form;
    }

    TSilentListener Listener;
};

} // namespace

TEST_F(ConnectAttempt, SilentServerFailsAtTheFilesLimitWhileTheWindowProcessesEvents)
{
    if (Listener.Port() == 0)
        GTEST_SKIP() << "no listening socket here";
    // PostgreSQL waits on its own; MariaDB's driver is waited for on a thread.
    for (const char* format : {"POSTGRESQL", "MYSQL"}) {
        SCOPED_TRACE(format);
        // Boxes outlives the loop, so it is cleared per format. Otherwise the second round would
        // see the first round's error and the size check of 1 would fail.
        Boxes.Errors.clear();
        auto form = SilentServerForm(QString::fromLatin1(format), QStringLiteral("2"));
        int ticks = 0;
        // The ticker only advances if the event loop runs while click() is blocked. Over the
        // roughly 2 s wait at 20 ms per tick there are up to about 100 ticks, so requiring more
        // than 40 allows for a slow machine.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();
        form->btnConnect->click();
        // ConnectTimeout "2" means 2000 ms. The accepted window of 1900 to 3500 ms allows 100 ms
        // early and 1.5 s of overhead.
        EXPECT_GE(clock.elapsed(), 1900);
        EXPECT_LT(clock.elapsed(), 3500);
        EXPECT_GT(ticks, 40) << "the window's events were not processed during the test";
        ASSERT_EQ(Boxes.Errors.size(), 1);
        EXPECT_EQ(Boxes.Errors.first(),
                  QStringLiteral(
                      "Fehler beim Verbindungsaufbau zur Datenbank: Der Server hat nicht innerhalb von 2 "
                      "Sekunden geantwortet (Zeitlimit des Verbindungsaufbaus) (127.0.0.1:%1, Datenbank vnh)")
                      .arg(Listener.Port()));
        EXPECT_FALSE(form->Connection().Connected());
        // The limit stays in the file only: saved again as it was.
        form->WriteConfigFile(Path(QStringLiteral("again.vdbcfg")));
        // The default is an empty string, so a key dropped on saving reads back as empty and fails
        // the comparison with "2".
        EXPECT_EQ(
            TIniFile(Path(QStringLiteral("again.vdbcfg")))
                .ReadString(QStringLiteral("Korvinconnection"), QStringLiteral("ConnectTimeout"), QString()),
            QStringLiteral("2"));
    }
}

TEST_F(ConnectAttempt, CancelEndsTheTest)
{
    if (Listener.Port() == 0)
        GTEST_SKIP() << "no listening socket here";
    for (const char* format : {"POSTGRESQL", "MYSQL"}) {
        SCOPED_TRACE(format);
        auto form = SilentServerForm(QString::fromLatin1(format), {});
        // The callback is tied to form, so it cannot fire after the form is gone. It clicks the
        // first QPushButton of the first QProgressDialog; if no dialog is open yet, nothing is
        // clicked and the 2000 ms bound below catches it.
        QTimer::singleShot(400, form.get(), [&] {
            // As the user does: "Abbrechen" of the busy dialog.
            if (auto* dialog = form->findChild<QProgressDialog*>())
                if (auto* button = dialog->findChild<QPushButton*>())
                    button->click();
        });
        QElapsedTimer clock;
        clock.start();
        form->btnConnect->click();
        EXPECT_LT(clock.elapsed(), 2000);
        // Cancelling shows no error box, and no other box either.
        EXPECT_TRUE(Boxes.Errors.isEmpty()) << Boxes.Errors.join(" | ").toStdString();
        EXPECT_TRUE(Boxes.Others.isEmpty());
        EXPECT_FALSE(form->Connection().Connected());
    }
}

TEST_F(ConnectAttempt, PortFieldIsCheckedAsTheFilesPort)
{
    auto form = MakeForm();
    SelectFormat(*form, QStringLiteral("POSTGRESQL"));
    form->edServer->setText(QStringLiteral("127.0.0.1"));
    form->edDatabase->setText(QStringLiteral("vnh"));
    form->edSchema->setText(QStringLiteral("public"));
    form->edUser->setText(QStringLiteral("vnh"));
    // The field text goes to the check as typed. The test calls btnConnectClick directly, so no
    // listener is needed.
    form->edPort->setText(QStringLiteral("99999"));
    form->btnConnectClick();
    ASSERT_EQ(Boxes.Errors.size(), 1);
    EXPECT_TRUE(Boxes.Errors.first().startsWith(
        QStringLiteral("Fehler beim Verbindungsaufbau zur Datenbank: Ungültiger Port \"99999\":")))
        << Boxes.Errors.first().toStdString();
    // An empty ProviderName shows the port was rejected before any value reached the connection.
    EXPECT_TRUE(form->Connection().ProviderName.isEmpty()) << "a connection was set up";
}
