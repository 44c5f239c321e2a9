// Text literals into MySQL read back exactly whatever the server's sql_mode says about backslashes.

#include "transfer/sql_dialect.h"

#include "db/query.h"
#include "support/test_database.h"

#include <gtest/gtest.h>
#include <iterator>

// Stores each text through TSQLDialect::TextLiteral under the session's own sql_mode, then again
// with NO_BACKSLASH_ESCAPES and ANSI_QUOTES added. It then compares hex(t) with the text's own
// UTF-8 bytes, so a backslash read as an escape or a lost NUL shows up as a mismatch.
TEST(MySqlTextLiteral, ArrivesExactlyWithAndWithoutBackslashEscapes)
{
    if (QString missing = UnavailableReason(esMySQL); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // Backslashes, apostrophes, an embedded NUL, four-byte UTF-8 and a null QString, whose
    // expected hex is empty.
    const QString texts[] = {
        QStringLiteral("C:\\tmp\\new'"),  QString::fromUtf8("a\0b", 3),
        QStringLiteral("\\n\\t\\0\\\\"),  QString::fromUtf8("\xC3\xBC\\\xF0\x9F\x98\x80"),
        QStringLiteral("plain 'quoted'"), QString(),
    };
    const TSQLDialect dialect(dbpMySQL);
    TE2EDatabase database(esMySQL);
    std::unique_ptr<TConnection> connection = database.Connect();
    for (const char* mode : {"", ",NO_BACKSLASH_ESCAPES,ANSI_QUOTES"}) {
        SCOPED_TRACE(mode);
        // concat keeps the global mode and appends the listed flags; the empty entry leaves the
        // mode as it is.
        connection->ExecSQL(QStringLiteral("set session sql_mode = concat(@@global.sql_mode, '%1')")
                                .arg(QLatin1String(mode)));
        connection->ExecSQL(QStringLiteral("drop table if exists texts"));
        // Dropped and created again for each mode; utf8mb4 lets four-byte characters fit.
        connection->ExecSQL(
            QStringLiteral("create table texts (id int primary key, t text character set utf8mb4)"));
        for (int i = 0; i < static_cast<int>(std::size(texts)); ++i)
            connection->ExecSQL(QStringLiteral("insert into texts values (%1, %2)")
                                    .arg(i)
                                    .arg(dialect.TextLiteral(texts[i])));
        TQuery query(*connection);
        query.SetSQL(QStringLiteral("select hex(t) from texts order by id"));
        query.Open();
        for (const QString& text : texts) {
            ASSERT_FALSE(query.Eof());
            // MySQL's hex() writes upper-case digits, hence toUpper on Qt's lower-case toHex.
            EXPECT_EQ(query.Fields(0).AsString(), QString::fromLatin1(text.toUtf8().toHex().toUpper()))
                << text.toStdString();
            query.Next();
        }
    }
}
