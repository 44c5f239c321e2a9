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
        {"POSTGRESQL", "VNH_Mix", "\"VNH_Mix\""},
        {"POSTGRESQL", "VNH \"A\"", "\"VNH \"\"A\"\"\""},
        {"SQLITE", "VNH Zwei", "\"VNH Zwei\""},
        {"MYSQL", "VNH_`Q` \"x\"", "`VNH_``Q`` \"x\"`"},
        // A system whose catalog is not read keeps the names as the list writes them.
        {"MSACCESS", "VNH_Tab", "VNH_Tab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(QuotedName(SystemOfFormat(QString::fromUtf8(c.Format)), QString::fromUtf8(c.Name)),
                  QString::fromUtf8(c.Quoted));
    }
}
