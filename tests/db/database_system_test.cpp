// Every place that names a database system finds the same row: by format word, by provider name
// and by type.

#include "db/database_system.h"

#include <gtest/gtest.h>

TEST(DatabaseSystems, EachRowIsFoundByItsWordItsProviderAndItsType)
{
    int position = 0;
    for (const TDatabaseSystem& system : DatabaseSystems()) {
        SCOPED_TRACE(system.Format.toStdString());
        EXPECT_EQ(system.Type, TDBProviderType(position++));
        EXPECT_EQ(&SystemOfFormat(system.Format), &system);
        EXPECT_EQ(&SystemOfProvider(system.ProviderName.toLower()), &system);
        EXPECT_EQ(&DatabaseSystem(system.Type), &system);
    }
    EXPECT_EQ(position, int(dbpUndefined));

    for (const char* word : {"", "mssql", "DB2"})
        EXPECT_EQ(SystemOfFormat(QString::fromLatin1(word)).Type, dbpUndefined) << word;
    EXPECT_EQ(SystemOfProvider(QStringLiteral("ODBC")).Type, dbpUndefined);
    EXPECT_TRUE(DatabaseSystem(dbpUndefined).ProviderName.isEmpty());
}

TEST(DatabaseSystems, QuotedNameMeansExactlyTheName)
{
    struct {
        const char* Format;
        const char* Name;
        const char* Quoted;
    } cases[] = {
        {"POSTGRESQL", "VNH_Mix", "\"VNH_Mix\""}, {"POSTGRESQL", "VNH \"A\"", "\"VNH \"\"A\"\"\""},
        {"SQLITE", "VNH Zwei", "\"VNH Zwei\""},   {"MYSQL", "VNH_`Q` \"x\"", "`VNH_``Q`` \"x\"`"},
        {"FIREBIRD", "select", "\"select\""},     {"ORACLE", "Mit \"Blank\"", "\"Mit \"\"Blank\"\"\""},
        {"MSSQL", "a]b c", "[a]]b c]"},           {"MSACCESS", "order", "[order]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(QuotedName(SystemOfFormat(QString::fromUtf8(c.Format)), QString::fromUtf8(c.Name)),
                  QString::fromUtf8(c.Quoted));
    }
}

// A key of one side's catalog goes into the other side's statements as that side spells the column.
TEST(DatabaseSystems, QuotedColumnsTakeTheSpellingOfTheColumns)
{
    const TDatabaseSystem& postgres = SystemOfFormat(QStringLiteral("POSTGRESQL"));
    const QStringList columns = {QStringLiteral("id"), QStringLiteral("Order"), QStringLiteral("ab"),
                                 QStringLiteral("AB"), QStringLiteral("Ab")};
    struct {
        const char* Name;
        const char* Quoted;
    } cases[] = {
        {"ID", "\"id\""},       // the only one that differs in letter case alone
        {"order", "\"Order\""}, // a reserved word, quoted
        {"AB", "\"AB\""},       // exact wins over names that differ in case
        {"aB", "aB"},           // three fit by case: left as written for the server to fold
        {"fehlt", "fehlt"},     // none fits: as written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(QuotedColumns(postgres, {QString::fromUtf8(c.Name)}, columns),
                  QStringList{QString::fromUtf8(c.Quoted)});
    }
}
