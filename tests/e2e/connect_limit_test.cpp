// Connections that must not be made, run headless end to end: a port that is no port (it would be
// read as the default port and reach whatever server listens there) and a server that accepts the
// connection and never answers. Both end the run with exit 1 and a message before anything is
// emptied.

#include "config/ini_file.h"
#include "e2e_support.h"
#include "fault_support.h"
#include "support/silent_listener.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kSection = QStringLiteral("Korvinconnection");

class ConnectLimit : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
            GTEST_SKIP() << "the program VNH_Transfer is not built";
        Src = std::make_unique<TE2EDatabase>(esSQLite);
        Src->Exec({QStringLiteral("create table VNH_T (ID integer primary key, I integer)"),
                   QStringLiteral("insert into VNH_T values (1, 1), (2, 2)")});
        List = Dir.filePath(QStringLiteral("VNH_Tables.txt"));
        WriteListFile(List, {QStringLiteral("VNH_T")});
    }

    /// A copy of `original` with keys changed.
    QString Variant(const QString& original, const QString& name,
                    const std::vector<std::pair<QString, QString>>& keys)
    {
        const QString fileName = Dir.filePath(name);
        QFile::remove(fileName);
        EXPECT_TRUE(QFile::copy(original, fileName));
        TIniFile ini(fileName);
        for (const auto& [key, value] : keys)
            ini.WriteString(kSection, key, value);
        return fileName;
    }

    int Run(const QString& target, QString& output, qint64& milliseconds, bool abandonsDriverThread = false)
    {
        QProcess process;
        if (abandonsDriverThread) {
            // The driver's thread given up at the limit may still hold its TLS state when the
            // program ends; the sanitizer build's leak check would count that as ours.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LSAN_OPTIONS"),
                               environment.value(QStringLiteral("LSAN_OPTIONS")) +
                                   QStringLiteral(":detect_leaks=0"));
            process.setProcessEnvironment(environment);
        }
        QElapsedTimer clock;
        clock.start();
        StartProgram(process, {QStringLiteral("--source"), Src->ConfigFile(), QStringLiteral("--target"),
                               target, QStringLiteral("--tables"), List, QStringLiteral("--log-dir"),
                               Dir.path(), QStringLiteral("--yes")});
        const int exitCode = FinishProgram(process, 60000);
        milliseconds = clock.elapsed();
        output = QString::fromUtf8(process.readAll());
        return exitCode;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TE2EDatabase> Src;
    QString List;
};

} // namespace

TEST_F(ConnectLimit, PortThatIsNoPortEndsTheRunBeforeAnythingIsEmptied)
{
    VNH_REQUIRE_POSTGRES();
    TE2EDatabase dst(esPostgreSQL);
    dst.Exec({QStringLiteral("create table VNH_T (ID integer primary key, I integer)"),
              QStringLiteral("insert into VNH_T values (7, 7), (8, 8), (9, 9)")});
    for (const char* port : {"55432.0", "abc", "-1", "99999999999"}) {
        SCOPED_TRACE(port);
        const QString target =
            Variant(dst.ConfigFile(), QStringLiteral("ziel.vdbcfg"), {{"Port", QString::fromLatin1(port)}});
        QString output;
        qint64 milliseconds = 0;
        EXPECT_EQ(Run(target, output, milliseconds), 1) << output.toStdString();
        EXPECT_TRUE(
            output.contains(QStringLiteral("Fehler beim Verbindungsaufbau zur Zieldatenank: Ungültiger "
                                           "Port \"%1\" in \"%2\"")
                                .arg(QString::fromLatin1(port), target)))
            << output.toStdString();
        EXPECT_EQ(dst.Count(QStringLiteral("VNH_T")), 3) << "the target was emptied";
    }
}

TEST_F(ConnectLimit, SilentServerEndsTheRunAtTheLimit)
{
    TSilentListener listener;
    if (listener.Port() == 0)
        GTEST_SKIP() << "no listening socket here";
    TE2EDatabase dst(esSQLite);
    struct TCase {
        const char* Format;
        const char* Limit; // "" for the default
        int Seconds;
    };
    // PostgreSQL waits on its own; MariaDB's driver is waited for on a thread.
    for (const TCase& c :
         {TCase{"POSTGRESQL", "2", 2}, TCase{"MYSQL", "3", 3}, TCase{"POSTGRESQL", "", 15}}) {
        SCOPED_TRACE(std::string(c.Format) + " " + c.Limit);
        std::vector<std::pair<QString, QString>> keys = {{"ProviderName", QString::fromLatin1(c.Format)},
                                                         {"Server", "127.0.0.1"},
                                                         {"Port", QString::number(listener.Port())},
                                                         {"Database", "vnh"},
                                                         {"Username", "vnh"}};
        if (*c.Limit)
            keys.push_back({"ConnectTimeout", QString::fromLatin1(c.Limit)});
        const QString target = Variant(dst.ConfigFile(), QStringLiteral("still.vdbcfg"), keys);
        QString output;
        qint64 milliseconds = 0;
        const bool driverThread = QString::fromLatin1(c.Format) == QStringLiteral("MYSQL");
        EXPECT_EQ(Run(target, output, milliseconds, driverThread), 1) << output.toStdString();
        EXPECT_GE(milliseconds, c.Seconds * 1000);
        // The program's own start and end (slow in the sanitizer build on a loaded machine) come on top.
        EXPECT_LT(milliseconds, c.Seconds * 1000 + 10000);
        EXPECT_TRUE(
            output.contains(QStringLiteral("Fehler beim Verbindungsaufbau zur Zieldatenank: Der Server hat "
                                           "nicht innerhalb von %1 Sekunden geantwortet")
                                .arg(c.Seconds)))
            << output.toStdString();
        // The server the message is about.
        EXPECT_TRUE(output.contains(QStringLiteral("(127.0.0.1:%1, Datenbank vnh)").arg(listener.Port())))
            << output.toStdString();
    }
}
