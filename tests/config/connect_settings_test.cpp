// The port and the time limit a configuration file gives a connection: a value that is no port is
// refused before anything connects, and a server that never answers fails at the limit.

#include "config/connection_config.h"
#include "config/ini_file.h"
#include "config/korvin_connector.h"
#include "db/connect_limit.h"
#include "db/connection.h"
#include "support/silent_listener.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Section under which Config writes the keys and from which the saved file is read back.
const QString kSection = QStringLiteral("Korvinconnection");

// Each test gets a fresh temporary directory with numbered files in it, so no configuration reads
// keys left by an earlier Config call.
class ConnectSettings : public ::testing::Test {
protected:
    QString Config(const std::vector<std::pair<QString, QString>>& keys)
    {
        const QString fileName = FDir.filePath(QStringLiteral("conn%1.vdbcfg").arg(++FCount));
        TIniFile ini(fileName);
        for (const auto& [key, value] : keys)
            ini.WriteString(kSection, key, value);
        return fileName;
    }

    QTemporaryDir FDir;
    int FCount = 0;
};

} // namespace

// Accepted values are empty and "0", decimal up to 65535, values with surrounding spaces, and
// hexadecimal with 0x or 0X; any of these gives an empty string. Refused are fractions, letters,
// any sign, values past 65535 in either base, trailing text, a bare "0x" and an inner space.
TEST(PortValue, OnlyAPortOrTheDefaultPasses)
{
    // Stored files rely on "0", an empty value and "0x" hexadecimal.
    for (const char* accepted : {"", "0", "1", "5432", "65535", " 5432 ", "0x1538", "0X1f90", "0x0"})
        EXPECT_EQ(TConnectionConfig::PortProblem(QString::fromLatin1(accepted)), QString()) << accepted;
    for (const char* refused :
         {"55432.0", "abc", "-1", "99999999999", "65536", "0x10000", "5432abc", "+5432", "0x", "54 32"}) {
        // Given the file name, the message must quote the value and name the file.
        const QString problem =
            TConnectionConfig::PortProblem(QString::fromLatin1(refused), QStringLiteral("/x/ziel.vdbcfg"));
        EXPECT_TRUE(problem.contains(QStringLiteral("\"%1\"").arg(QString::fromLatin1(refused)))) << refused;
        EXPECT_TRUE(problem.contains(QStringLiteral("/x/ziel.vdbcfg"))) << refused;
    }
}

// Connect must fail with the port message and leave conn unopened, so the value is checked while
// the file is read.
TEST_F(ConnectSettings, PortThatIsNoPortIsRefusedBeforeConnecting)
{
    TConnection conn;
    TKorvinConnector connector(conn);
    const QString file =
        Config({{"ProviderName", "POSTGRESQL"}, {"Server", "127.0.0.1"}, {"Port", "55432.0"}});
    connector.SetConnectionFile(file);
    EXPECT_FALSE(connector.Connect());
    EXPECT_TRUE(connector.ErrorMessage().startsWith(
        QStringLiteral("Ungültiger Port \"55432.0\" in \"%1\"").arg(file)))
        << connector.ErrorMessage().toStdString();
    EXPECT_FALSE(conn.Connected());

    // A file database has no port: whatever the key holds, it does not matter.
    const QString database = FDir.filePath(QStringLiteral("a.sqlite"));
    QFile empty(database); // an empty file is an empty SQLite database
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    connector.SetConnectionFile(
        Config({{"ProviderName", "SQLITE"}, {"Database", database}, {"Port", "abc"}}));
    // For SQLITE the unreadable Port "abc" does not stop Connect, unlike the POSTGRESQL case
    // above.
    EXPECT_TRUE(connector.Connect()) << connector.ErrorMessage().toStdString();
}

TEST_F(ConnectSettings, ConnectTimeoutIsKeptOnlyWhereTheFileSetsOne)
{
    // Load keeps ConnectTimeout as text; ApplyTo makes it the connection's 40 seconds, and Save
    // writes the key back.
    const QString withLimit = Config({{"ProviderName", "MYSQL"}, {"Server", "db"}, {"ConnectTimeout", "40"}});
    TConnectionConfig config = TConnectionConfig::Load(withLimit);
    EXPECT_EQ(config.ConnectTimeout, QStringLiteral("40"));
    TConnection conn;
    config.ApplyTo(conn);
    EXPECT_EQ(conn.ConnectTimeout, 40);
    const QString saved = FDir.filePath(QStringLiteral("saved.vdbcfg"));
    config.Save(saved);
    EXPECT_EQ(TIniFile(saved).ReadString(kSection, QStringLiteral("ConnectTimeout"), QString()),
              QStringLiteral("40"));

    // conn still holds 40 from above, so kDefaultConnectTimeout here shows that a file without the
    // key resets the limit rather than keeping the last one.
    const QString without = Config({{"ProviderName", "MYSQL"}, {"Server", "db"}});
    config = TConnectionConfig::Load(without);
    config.ApplyTo(conn);
    EXPECT_EQ(conn.ConnectTimeout, kDefaultConnectTimeout);
    // Saving over the file that held 40 must drop the key, so the default is not written out as if
    // the file had set it.
    config.Save(saved);
    EXPECT_FALSE(TIniFile(saved).ValueExists(kSection, QStringLiteral("ConnectTimeout")));

    // Zero, a negative number, text, 3601 and a fraction are each refused, with a message that
    // names ConnectTimeout.
    for (const char* refused : {"0", "-5", "abc", "3601", "1.5"}) {
        config.ConnectTimeout = QString::fromLatin1(refused);
        EXPECT_TRUE(config.Problem(QStringLiteral("f.vdbcfg")).contains(QStringLiteral("ConnectTimeout")))
            << refused;
    }
}

// The same limit for libpq's way and for a driver that is waited for on a thread (MariaDB here).
TEST_F(ConnectSettings, SilentServerFailsAtTheLimitWithItsMessage)
{
    // Port 0 means no local socket could be opened, so the test is skipped rather than failed.
    TSilentListener listener;
    if (listener.Port() == 0)
        GTEST_SKIP() << "no listening socket here";
    for (const char* format : {"POSTGRESQL", "MYSQL"}) {
        SCOPED_TRACE(format);
        TConnection conn;
        TKorvinConnector connector(conn);
        connector.SetConnectionFile(Config({{"ProviderName", format},
                                            {"Server", "127.0.0.1"},
                                            {"Port", QString::number(listener.Port())},
                                            {"Database", "vnh"},
                                            {"Username", "vnh"},
                                            {"ConnectTimeout", "2"}}));
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(connector.Connect());
        // The range of 1900 to 3500 ms allows timer slack below the two-second limit and some
        // delay above it.
        EXPECT_GE(timer.elapsed(), 1900);
        EXPECT_LT(timer.elapsed(), 3500);
        EXPECT_EQ(connector.ErrorMessage(),
                  QStringLiteral("Der Server hat nicht innerhalb von 2 Sekunden geantwortet (Zeitlimit des "
                                 "Verbindungsaufbaus)"));
        EXPECT_FALSE(conn.Connected());
    }
    // An attempt may outlive its failed Connect call; WaitForLeftAttempts gives such attempts up
    // to 5000 ms to end.
    EXPECT_TRUE(WaitForLeftAttempts(5000)) << "an attempt left behind did not end by itself";
}
