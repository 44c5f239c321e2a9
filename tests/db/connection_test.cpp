/*
 * Checks how TConnection turns its properties into a connect string and reads one back, how a
 * BeforeConnect callback takes part in opening, and how failures and lookups behave. Properties
 * are written as semicolon-separated Name=Value pairs, and names that are not properties are kept
 * as extra parameters. Each test builds its own TConnection. Only the BeforeConnect test really
 * connects, to an SQLite file in a temporary folder.
 */
#include "db/connection.h"
#include "db/db_error.h"
#include "db/driver.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ConnectString, PropertiesAreWrittenAsNamedPairs)
{
    TConnection conn;
    conn.ProviderName = QStringLiteral("PostgreSQL");
    conn.Server = QStringLiteral("db1");
    conn.Port = 5432;
    conn.Database = QStringLiteral("vnh");
    conn.Username = QStringLiteral("anna");
    // The password holds both a semicolon and a double quote, so it is written in double quotes
    // with the inner quote doubled: a;b"c becomes "a;b""c".
    conn.Password = QStringLiteral("a;b\"c");
    EXPECT_EQ(conn.ConnectString(),
              QStringLiteral("Provider Name=PostgreSQL;Server=db1;Port=5432;Database=vnh;"
                             "User ID=anna;Password=\"a;b\"\"c\""));

    TConnection copy;
    // Reading the written text into a fresh connection must restore the password and the numeric
    // port, and must write back the identical string.
    copy.SetConnectString(conn.ConnectString());
    EXPECT_EQ(copy.Password, QStringLiteral("a;b\"c"));
    EXPECT_EQ(copy.Port, 5432);
    EXPECT_EQ(copy.ConnectString(), conn.ConnectString());
}

TEST(ConnectString, ParsingSetsPropertiesAndKeepsExtraParametersInOrder)
{
    TConnection conn;
    conn.Server = QStringLiteral("old");
    // Names are matched without regard to case, and blanks around names and values are trimmed.
    // The quoted database path keeps its semicolon. Names that are not properties stay as extra
    // parameters.
    conn.SetConnectString(QStringLiteral(" provider name = SQLite ;database=\"C:\\daten;neu\\vnh.db\";"
                                         "Use Unicode=True;LOGIN PROMPT=False;Extra= x y ;"));
    EXPECT_EQ(conn.ProviderName, QStringLiteral("SQLite"));
    EXPECT_EQ(conn.Database, QStringLiteral("C:\\daten;neu\\vnh.db"));
    EXPECT_EQ(conn.Server, QString()); // not named: back to its default
    EXPECT_FALSE(conn.LoginPrompt);
    EXPECT_EQ(conn.ExtraParam(QStringLiteral("use unicode")), QStringLiteral("True"));
    EXPECT_EQ(conn.ExtraParam(QStringLiteral("Extra")), QStringLiteral("x y"));
    // Known names come back in their own spelling, in the order given here. Extras keep theirs,
    // "Extra= x y " becomes "x y", and no trailing semicolon is written.
    EXPECT_EQ(conn.ConnectString(), QStringLiteral("Provider Name=SQLite;Database=\"C:\\daten;neu\\vnh.db\";"
                                                   "Use Unicode=True;Login Prompt=False;Extra=x y"));

    // The cases in turn are a pair with no '=', a port that is not a number, an empty name and an
    // unclosed quote.
    for (const char* bad : {"Server", "Port=abc", "=x", "Password=\"open"})
        EXPECT_THROW(conn.SetConnectString(QString::fromLatin1(bad)), EDatabaseError) << bad;
}

TEST(ConnectString, BeforeConnectRunsOnEveryOpeningAndMayAppendParameters)
{
    QTemporaryDir dir;
    TConnection conn;
    conn.ProviderName = QStringLiteral("SQLite");
    conn.Database = dir.filePath(QStringLiteral("a.db"));
    conn.SetSpecificOption(QStringLiteral("SQLite.CreateDatabase"), QStringLiteral("True"));
    int calls = 0;
    // Appending only when the parameter is missing keeps the string from growing when the callback
    // runs again on the next Open.
    conn.BeforeConnect = [&calls](TConnection& sender) {
        ++calls;
        QString text = sender.ConnectString();
        if (!text.contains(QLatin1String("Use Unicode=True"), Qt::CaseInsensitive))
            text += QLatin1String(";Use Unicode=True");
        if (!text.contains(QLatin1String("Login Prompt=False"), Qt::CaseInsensitive))
            text += QLatin1String(";Login Prompt=False");
        sender.SetConnectString(text);
    };
    conn.Open();
    EXPECT_TRUE(conn.Connected());
    EXPECT_TRUE(conn.ConnectString().endsWith(QLatin1String(";Use Unicode=True;Login Prompt=False")))
        << conn.ConnectString().toStdString();
    QString afterFirst = conn.ConnectString();
    conn.Close();
    conn.Open();
    EXPECT_EQ(calls, 2);
    // The second Open calls the callback again, but its checks find both parameters present, so
    // the string stays as it was after the first Open.
    EXPECT_EQ(conn.ConnectString(), afterFirst);
}

TEST(Connection, ProviderWithoutDriverFailsToOpenNamingIt)
{
    // Both provider names must give the same German message naming the provider, and neither may
    // leave the connection open.
    for (const char* provider : {"NexusDB", "Gibtsnicht"}) {
        TConnection conn;
        conn.ProviderName = QString::fromLatin1(provider);
        try {
            conn.Open();
            ADD_FAILURE() << provider;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(
                e.Message(),
                QStringLiteral("Für den Provider \"%1\" ist kein Datenbanktreiber vorhanden").arg(provider));
        }
        EXPECT_FALSE(conn.Connected());
    }
    // With no provider set at all, both Open and ExecSQL must throw rather than do nothing.
    TConnection none;
    EXPECT_THROW(none.Open(), EDatabaseError);
    EXPECT_THROW(none.ExecSQL(QStringLiteral("select 1")), EDatabaseError);
}

TEST(Connection, ProvidersAndOptionsAreFoundWithoutRegardToCase)
{
    EXPECT_NE(CreateDriver(QStringLiteral("sqlite")), nullptr);
    EXPECT_NE(CreateDriver(QStringLiteral("interbase")), nullptr);
    EXPECT_EQ(CreateDriver(QStringLiteral("NexusDB")), nullptr);

    TConnection conn;
    conn.SetSpecificOption(QStringLiteral("SQLite.EncryptionKey"), QStringLiteral("geheim"));
    // The lower-case spelling replaces the first entry instead of adding a second one. The count
    // stays at one, and a third spelling reads the now empty value.
    conn.SetSpecificOption(QStringLiteral("sqlite.encryptionkey"), QString());
    EXPECT_EQ(conn.SpecificOptions().size(), 1);
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("SQLITE.ENCRYPTIONKEY")), QString());
}
