// Text through the MySQL driver arrives whole and is stored unchanged. Its UTF-16 text counts a unit
// whose low byte is 0xD8-0xDB ("ØÙÚÛ" and many more) together with the unit after it, and came back
// cut; the values hold such units at the end, in runs, in surrogates and across read chunks.

#include "db/connection.h"
#include "db/db_error.h"
#include "db/odbc/odbc_driver.h"
#include "db/query.h"
#include "mysql_connection.h"
#include "support/test_env.h"
#include "typed_literal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <map>

namespace {

struct TTextCase {
    const char* Name;
    QString Text;
    bool Long; // only for the long text column
};

// Longer than two read chunks (8192 UTF-8 bytes), with a 4-byte emoji and a 2-byte letter across
// chunk boundaries.
QString LongText()
{
    return QStringLiteral("a") + QString(4095, u'Ú') + QStringLiteral("😀") + QString(8200, u'Ú') +
           QStringLiteral("ende");
}

std::vector<TTextCase> TextCases()
{
    return {
        {"last letter after Ú", QStringLiteral("Último Pau-De-Arara"), false},
        {"Ú not first", QStringLiteral("A Última Guerra"), false},
        {"closing bracket", QStringLiteral("O Último Romântico (Ao Vivo)"), false},
        {"other accents", QStringLiteral("Corumbá/José Gumarães"), false},
        {"runs of miscounted letters", QStringLiteral("ØÙÚÛØ ǘǙǚǛ ӘәӚӛ 㧘 ÚÚÚ"), false},
        {"outside the BMP", QStringLiteral("🛘🛙 😀 \U0002F8DA\U0002F8DA \U00046000x"), false},
        {"only Ú", QString(40, u'Ú'), false},
        {"empty", QString(""), false},
        {"one full chunk", QString(4096, u'Ú'), true},
        {"longer than two chunks", LongText(), true},
    };
}

/// A database of its own, made the current one, with the table t (id, s varchar, m longtext);
/// dropped at the end.
class TTextTable {
public:
    explicit TTextTable(TConnection& connection) : FConnection(connection)
    {
        Name = QStringLiteral("vnh_text_%1").arg(QCoreApplication::applicationPid());
        FConnection.ExecSQL("create database " + Name + " character set utf8mb4");
        FConnection.ExecSQL("create table " + Name +
                            ".t (id int primary key, s varchar(100), m longtext) character set utf8mb4");
        FConnection.ExecSQL("use " + Name);
    }
    ~TTextTable()
    {
        try {
            FConnection.ExecSQL("drop database " + Name);
        } catch (const EDatabaseError&) {
        }
    }
    QString Name;

private:
    TConnection& FConnection;
};

// The values as the server holds them, in hex ("NULL" for none): read without any text conversion.
std::map<int, std::pair<QString, QString>> StoredHex(TConnection& connection, const QString& table)
{
    std::map<int, std::pair<QString, QString>> stored;
    TQuery query(connection);
    query.SetSQL("select id, hex(s), hex(m) from " + table);
    query.Open();
    auto hex = [&](int i) {
        return query.Fields(i).IsNull() ? QStringLiteral("NULL") : query.Fields(i).AsString();
    };
    for (; !query.Eof(); query.Next())
        stored[query.Fields(0).AsInteger()] = {hex(1), hex(2)};
    return stored;
}

QString Hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex().toUpper());
}

} // namespace

TEST(OdbcMySqlText, ReadsEveryTextWhole)
{
    VNH_REQUIRE_MARIADB();
    TConnection connection;
    SetUpMySql(connection, *TestMariaDb());
    connection.Open();
    TTextTable table(connection);
    const std::vector<TTextCase> cases = TextCases();
    // Written as hex, so that only the reading is on trial.
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString value = QStringLiteral("convert(unhex('%1') using utf8mb4)").arg(Hex(cases[i].Text));
        connection.ExecSQL(QStringLiteral("insert into t values (%1, %2, %3)")
                               .arg(i)
                               .arg(cases[i].Long ? QStringLiteral("null") : value, value));
    }

    // The MySQL provider reads UTF-8; a driver named as a generic one reads UTF-16, where the
    // terminator corrects the driver's length for values well inside one chunk.
    struct TReader {
        const char* Name;
        bool Generic;
    };
    for (TReader reader : {TReader{"MySQL provider", false}, TReader{"generic ODBC", true}}) {
        SCOPED_TRACE(reader.Name);
        TConnection source;
        SetUpMySql(source, *TestMariaDb());
        source.Database = table.Name;
        if (reader.Generic) {
            RegisterDriver("MySQL-ODBC", [] { return CreateOdbcDriver(osGeneric); });
            source.ProviderName = "MySQL-ODBC";
            source.SetSpecificOption("ODBC.Driver",
                                     dynamic_cast<TOdbcDriver&>(connection.Driver()).DriverName());
        }
        source.Open();
        TQuery query(source);
        query.SetSQL("select id, s, m from t order by id");
        query.Open();
        for (; !query.Eof(); query.Next()) {
            const TTextCase& c = cases[size_t(query.Fields(0).AsInteger())];
            SCOPED_TRACE(c.Name);
            if (reader.Generic && c.Long)
                continue; // that driver's UTF-16 copy itself is cut there; nothing after it can mend that
            if (!c.Long) {
                EXPECT_EQ(query.Fields(1).AsString().toStdString(), c.Text.toStdString());
                EXPECT_FALSE(query.Fields(1).IsNull());
            }
            EXPECT_EQ(query.Fields(2).AsString().toStdString(), c.Text.toStdString());
        }
    }
}

// Both ways of writing (bound parameters and rows joined into one statement) store the values
// unchanged; the check reads the stored bytes as hex.
TEST(OdbcMySqlText, WritesEveryTextUnchanged)
{
    VNH_REQUIRE_MARIADB();
    TConnection connection;
    SetUpMySql(connection, *TestMariaDb());
    connection.Open();
    TTextTable table(connection);
    const std::vector<TTextCase> cases = TextCases();
    const int bulkOffset = 100;
    {
        TQuery query(connection);
        query.SetSQL("select * from t");
        query.Open();
        for (size_t i = 0; i < cases.size(); ++i) {
            query.Append();
            query.FieldByName("id").SetAsInteger(int(i));
            if (!cases[i].Long)
                query.FieldByName("s").SetAsString(cases[i].Text);
            query.FieldByName("m").SetAsString(cases[i].Text);
            query.Post();
        }
    }
    connection.StartTransaction();
    auto bulk = connection.OpenBulkInsert("t", {"id", "s", "m"});
    ASSERT_TRUE(bulk);
    std::vector<std::vector<QString>> literals;
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString text = "'" + cases[i].Text + "'"; // no quote or backslash in any case
        literals.push_back(
            {QString::number(bulkOffset + int(i)), cases[i].Long ? QStringLiteral("NULL") : text, text});
    }
    for (const auto& row : literals)
        ASSERT_TRUE(bulk->Add(TypedFromLiterals({row[0], row[1], row[2]})));
    bulk->Write();
    connection.Commit();

    const auto stored = StoredHex(connection, "t");
    ASSERT_EQ(stored.size(), 2 * cases.size());
    for (int offset : {0, bulkOffset}) {
        SCOPED_TRACE(offset == 0 ? "bound parameters" : "one statement");
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].Name);
            const auto& [s, m] = stored.at(offset + int(i));
            if (!cases[i].Long) {
                EXPECT_EQ(s.toStdString(), Hex(cases[i].Text).toStdString());
            }
            EXPECT_EQ(m.toStdString(), Hex(cases[i].Text).toStdString());
        }
    }
}
