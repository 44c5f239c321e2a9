// The connection test of the window against a server that accepts the connection and never
// answers: it ends at the limit, the window processes its events meanwhile, and a cancel ends it.

#include "window_fixture.h"

#include "config/ini_file.h"
#include "support/silent_listener.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace {

// Fixture pairing a real SQLite source with a target file that points at Listener, so only the
// target's connection attempt hangs.
class ConnectAttemptWindow : public TransferWindowTest {
protected:
    /// A window whose target file names the silent listener.
    std::unique_ptr<TTestForm> SilentTargetForm(const QString& limit)
    {
        // Port 0 means no socket was bound; the null form makes each test skip instead of failing.
        if (Listener.Port() == 0)
            return nullptr;
        WriteTableList({"VNH_A"});
        auto form = MakeForm();
        form->show();
        const QString target = Path(QStringLiteral("still.vdbcfg"));
        TIniFile ini(target);
        const QString section = QStringLiteral("Korvinconnection");
        // A PostgreSQL provider on the loopback address and the listener's port makes the attempt
        // open a socket that then gets no reply.
        ini.WriteString(section, QStringLiteral("ProviderName"), QStringLiteral("POSTGRESQL"));
        ini.WriteString(section, QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
        ini.WriteString(section, QStringLiteral("Port"), QString::number(Listener.Port()));
        ini.WriteString(section, QStringLiteral("Database"), QStringLiteral("vnh"));
        // With an empty limit no ConnectTimeout key is written, so the window's own default
        // applies.
        if (!limit.isEmpty())
            ini.WriteString(section, QStringLiteral("ConnectTimeout"), limit);
        form->edSrc->setText(Source.WriteConfig(Path(QStringLiteral("quelle.vdbcfg"))));
        form->edDst->setText(target);
        form->edErrDir->setText(Dir.path());
        return form;
    }

    TSilentListener Listener;
    TE2EDatabase Source{esSQLite};
};

} // namespace

TEST_F(ConnectAttemptWindow, SilentServerFailsAtTheLimitWhileTheWindowProcessesEvents)
{
    auto form = SilentTargetForm(QStringLiteral("2"));
    if (!form)
        GTEST_SKIP() << "no listening socket here";
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // Ticking every 20 ms over a 2 s attempt gives about 100 ticks; more than 40 can only come
    // from events run while the click is still inside the attempt.
    ticker.start(20);
    bool busyShown = false;
    // This timer fires during the blocking click only if the window processes events, and by then
    // the progress dialog must already be showing.
    QTimer::singleShot(500, form.get(), [&] {
        auto* dialog = form->findChild<QProgressDialog*>();
        busyShown = dialog && dialog->isVisible();
    });
    QElapsedTimer clock;
    clock.start();
    form->Button3->click();
    const qint64 elapsed = clock.elapsed();
    // The file sets a limit of 2 s; requiring at least 1.9 s and under 3.5 s allows for timer
    // slack.
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 3500);
    EXPECT_GT(ticks, 40) << "the window's events were not processed during the attempt";
    EXPECT_TRUE(busyShown) << "no busy state was shown";
    ASSERT_EQ(Boxes.Texts("Error").size(), 1);
    EXPECT_TRUE(
        Boxes.Texts("Error").first().startsWith("Fehler beim Verbindungsaufbau zur Zieldatenank: Der Server "
                                                "hat nicht innerhalb von 2 Sekunden geantwortet"))
        << Boxes.Texts("Error").first().toStdString();
    // A failed connection test leaves start (Button1) disabled.
    EXPECT_FALSE(form->Button1->isEnabled());
}

TEST_F(ConnectAttemptWindow, CancelEndsTheAttempt)
{
    auto form = SilentTargetForm({}); // the default limit of 15 s
    if (!form)
        GTEST_SKIP() << "no listening socket here";
    // Cancelling at 400 ms, far below the default limit, must end the click in under 2 s.
    QTimer::singleShot(400, form.get(), [&] {
        // As the user does: "Abbrechen" of the busy dialog.
        if (auto* dialog = form->findChild<QProgressDialog*>())
            if (auto* button = dialog->findChild<QPushButton*>())
                button->click();
    });
    QElapsedTimer clock;
    clock.start();
    form->Button3->click();
    EXPECT_LT(clock.elapsed(), 2000);
    // Cancelled by the user: nothing to report, and nothing to start.
    EXPECT_TRUE(Boxes.Shown.isEmpty()) << Boxes.Shown.value(0).Text.toStdString();
    EXPECT_FALSE(form->Button1->isEnabled());
    // Button3 is enabled again so the connection test can be repeated.
    EXPECT_TRUE(form->Button3->isEnabled());
}

TEST_F(ConnectAttemptWindow, ErrorNamesTheFileItConcerns)
{
    WriteTableList({"VNH_A"});
    auto form = MakeForm();
    // A file that is not a database: the database's text alone does not say which file it is.
    const QString notADatabase = Path(QStringLiteral("notiz.sqlite"));
    {
        QFile file(notADatabase);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' carry no SQLite header, so opening reports 'file is not a database';
        // the expected text adds the path in parentheses.
        file.write(QByteArray(4096, 'x'));
    }
    const QString source = Path(QStringLiteral("quelle.vdbcfg"));
    TIniFile ini(source);
    ini.WriteString(QStringLiteral("Korvinconnection"), QStringLiteral("ProviderName"),
                    QStringLiteral("SQLITE"));
    ini.WriteString(QStringLiteral("Korvinconnection"), QStringLiteral("Database"), notADatabase);
    ini.WriteBool(QStringLiteral("Korvinconnection"), QStringLiteral("Direct"), true);
    TE2EDatabase target(esSQLite);
    form->edSrc->setText(source);
    form->edDst->setText(target.WriteConfig(Path(QStringLiteral("ziel.vdbcfg"))));
    form->edErrDir->setText(Dir.path());
    // Only the source fails here; its error box names Quelldatenbank and the file, while the
    // target is a working database.
    form->Button3->click();
    EXPECT_EQ(Boxes.Texts("Error"),
              QStringList({"Fehler beim Verbindungsaufbau zur Quelldatenbank: file is not a database (" +
                           notADatabase + ")"}));
}
