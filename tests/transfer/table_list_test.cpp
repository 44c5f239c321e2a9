/*
 * Checks the table-list helpers one at a time: how a list line becomes table settings, how skip
 * lists, key conditions and table names are matched, how the list file is read in each encoding,
 * and where the file is looked for. Line parsing runs as a parameterized suite over TLineCase
 * rows. The other tests are table-driven loops. The lookup test changes the current folder and
 * XDG_CONFIG_HOME, and a guard object puts both back when the test ends, whether it passes or
 * fails.
 */
#include "config/text_file.h"
#include "db/database_system.h"
#include "transfer/table_list.h"
#include "transfer/table_precheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// One parsing case: the raw line, the format name that SystemOfFormat turns into the target
// system, and the fields the parsed settings must hold.
struct TLineCase {
    const char* Line;
    const char* TargetFormat;
    const char* Name;
    bool ShowErr;
    // Expected key columns. Every case that gives none expects "#".
    const char* Keys;
    // Expected skip list, with ';' between the names where the line uses ','.
    const char* Skip;
    bool Blob;
};

class TableLine : public testing::TestWithParam<TLineCase> {};

TEST_P(TableLine, FieldsKeepTheirMeaning)
{
    const TLineCase& c = GetParam();
    // The target system affects the result: the FIREBIRD case expects the skip field to come back
    // empty.
    TTableSettings s =
        ParseTableLine(QString::fromUtf8(c.Line), SystemOfFormat(QString::fromUtf8(c.TargetFormat)));
    EXPECT_EQ(s.TableName, QString::fromUtf8(c.Name));
    EXPECT_EQ(s.ShowErr, c.ShowErr);
    EXPECT_EQ(s.KeyColumns, QString::fromUtf8(c.Keys));
    EXPECT_EQ(s.SkipList, QString::fromUtf8(c.Skip));
    EXPECT_EQ(s.BlobMode, c.Blob);
}

// In these cases '+' sets ShowErr but '+ ' does not. 'blob' and 'BLOB' in the fifth field turn on
// BLOB mode, 'BLOBS' does not, and fields after the fifth are ignored. The name keeps its
// surrounding spaces, and an empty line gives an empty name with the defaults.
INSTANTIATE_TEST_SUITE_P(
    Lines, TableLine,
    testing::Values(TLineCase{"VNH_A", "POSTGRESQL", "VNH_A", false, "#", "", false},
                    TLineCase{"VNH_A;+", "POSTGRESQL", "VNH_A", true, "#", "", false},
                    TLineCase{"VNH_A;+ ", "POSTGRESQL", "VNH_A", false, "#", "", false},
                    TLineCase{"VNH_A;;#", "POSTGRESQL", "VNH_A", false, "#", "", false},
                    TLineCase{"VNH_A;+;ID,Nr;Memo,Foto;blob", "POSTGRESQL", "VNH_A", true, "ID,Nr",
                              "Memo;Foto", true},
                    TLineCase{"VNH_A;;;Memo,Foto", "FIREBIRD", "VNH_A", false, "#", "", false},
                    TLineCase{"VNH_A;;;;BLOBS", "POSTGRESQL", "VNH_A", false, "#", "", false},
                    TLineCase{"VNH_A;;;;BLOB;extra;text", "POSTGRESQL", "VNH_A", false, "#", "", true},
                    TLineCase{" VNH_A ;+", "POSTGRESQL", " VNH_A ", true, "#", "", false},
                    TLineCase{"", "POSTGRESQL", "", false, "#", "", false}));

// Entries are split at ';' and compared as whole names without case and without trimming. A list
// entry ' Memo' does not match 'Memo', 'MemoText' does not match 'Memo', and an empty list matches
// nothing.
TEST(TableList, SkipListMatchesWholeColumnNamesInAnyCase)
{
    const QString list = QStringLiteral("Memo;Foto");
    EXPECT_TRUE(IsOnColumnList(list, QStringLiteral("memo")));
    EXPECT_TRUE(IsOnColumnList(list, QStringLiteral("FOTO")));
    EXPECT_FALSE(IsOnColumnList(list, QStringLiteral("MemoText")));
    EXPECT_FALSE(IsOnColumnList(QStringLiteral(" Memo"), QStringLiteral("Memo")));
    EXPECT_FALSE(IsOnColumnList(QString(), QStringLiteral("Memo")));
}

// Each key column becomes name=-1, and the parts are joined with ' and '. The optional function
// rewrites each name first, here by wrapping it in double quotes.
TEST(TableList, KeyConditionJoinsEveryColumn)
{
    EXPECT_EQ(KeyCondition(QStringLiteral("A")), QStringLiteral("A=-1"));
    EXPECT_EQ(KeyCondition(QStringLiteral("A,B")), QStringLiteral("A=-1 and B=-1"));
    EXPECT_EQ(KeyCondition(QStringLiteral("A,B"), [](const QString& name) { return u'"' + name + u'"'; }),
              QStringLiteral("\"A\"=-1 and \"B\"=-1"));
}

// An exact spelling wins even when another entry differs only in case. Otherwise a single
// case-insensitive match is taken ('VNH_LOW' gives 'vnh_low'). Two such matches give an empty
// result and are both listed as candidates. No match, or an empty wanted name, gives an empty
// result and no candidates.
TEST(TableList, NameResolvesToExactSpellingElseTheOneOtherCase)
{
    const QStringList names = {"VNH_Mix", "vnh_mix", "VNH_AMB", "vnh_Amb", "vnh_low"};
    struct {
        const char* Wanted;
        const char* Resolved;
        QStringList Candidates;
    } cases[] = {
        {"VNH_Mix", "VNH_Mix", {}},
        {"vnh_mix", "vnh_mix", {}},
        {"VNH_LOW", "vnh_low", {}},
        {"vnh_amb", "", {"VNH_AMB", "vnh_Amb"}},
        {"VNH_MIX", "", {"VNH_Mix", "vnh_mix"}},
        {"VNH_None", "", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Wanted);
        QStringList candidates;
        EXPECT_EQ(ResolveName(QString::fromUtf8(c.Wanted), names, &candidates),
                  QString::fromUtf8(c.Resolved));
        EXPECT_EQ(candidates, c.Candidates);
    }
}

// Lines may end in CRLF or LF. A blank line between entries stays as an empty string, a last line
// without an ending is kept, and a final ending adds no empty line. Without a byte order mark the
// bytes are taken as a single-byte encoding.
TEST(TableList, FileKeepsBlankLinesAndReadsEveryEncoding)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VNH_Tables.txt"));
    struct {
        QByteArray Bytes;
        QStringList Lines;
    } cases[] = {
        {QByteArray("VNH_A;+\r\n\r\nVNH_B\r\n"), {"VNH_A;+", "", "VNH_B"}},
        {QByteArray("VNH_A\nVNH_B"), {"VNH_A", "VNH_B"}},
        {QByteArray("VNH_\xc4nderung\r\n"), {QStringLiteral("VNH_Änderung")}},                 // Windows-1252
        {QByteArray("\xef\xbb\xbfVNH_\xc3\x84nderung\r\n"), {QStringLiteral("VNH_Änderung")}}, // UTF-8 BOM
        {QByteArray("\xff\xfeV\0N\0H\0_\0\xc4\0", 12), {QStringLiteral("VNH_Ä")}},             // UTF-16 LE
    };
    for (const auto& c : cases) {
        // Every case overwrites the same file, so each read sees only that case's bytes.
        ASSERT_TRUE(WriteFileAtomically(path, c.Bytes));
        // The hex dump shows which byte case failed.
        EXPECT_EQ(LoadTableList(path), c.Lines) << c.Bytes.toHex().constData();
    }
    // A file that does not exist yields an empty list rather than a failure.
    EXPECT_TRUE(LoadTableList(dir.filePath(QStringLiteral("missing.txt"))).isEmpty());
}

TEST(TableList, FoundNextToTheProgramFirstThenInTheCurrentFolderThenInTheConfigFolder)
{
    QTemporaryDir dir;
    const QString exeDir = dir.filePath(QStringLiteral("bin"));
    const QString workDir = dir.filePath(QStringLiteral("work"));
    const QString configHome = dir.filePath(QStringLiteral("config"));
    // The config folder needs its VNH subfolder, because that is where the list is looked for
    // under XDG_CONFIG_HOME.
    for (const QString& folder : {exeDir, workDir, configHome + QStringLiteral("/VNH")})
        ASSERT_TRUE(QDir().mkpath(folder));
    // Current folder and variable come back however the test ends.
    struct TRestore {
        QString Current = QDir::currentPath();
        QByteArray ConfigHome = qgetenv("XDG_CONFIG_HOME");
        ~TRestore()
        {
            QDir::setCurrent(Current);
            // The variable is unset again if it was null at the start, and restored to its earlier
            // value otherwise.
            if (ConfigHome.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", ConfigHome);
        }
    } restore;
    // Makes the work folder current, so it becomes the second place searched.
    ASSERT_TRUE(QDir::setCurrent(workDir));
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());

    const QString inExeDir = exeDir + QStringLiteral("/VNH_Tables.txt");
    const QString inWorkDir = workDir + QStringLiteral("/VNH_Tables.txt");
    const QString inConfig = configHome + QStringLiteral("/VNH/VNH_Tables.txt");
    // Files present, and the one that is read; none present: the name next to the program.
    struct {
        QStringList Present;
        QString Found;
    } cases[] = {
        {{inExeDir, inWorkDir, inConfig}, inExeDir},
        {{inWorkDir, inConfig}, inWorkDir},
        {{inConfig}, inConfig},
        {{}, inExeDir},
    };
    for (const auto& c : cases) {
        for (const QString& path : {inExeDir, inWorkDir, inConfig})
            QFile::remove(path);
        for (const QString& path : c.Present)
            ASSERT_TRUE(WriteFileAtomically(path, QByteArray("VNH_A\r\n")));
        // Separators are normalised so the comparison with '/' paths also holds on Windows. With
        // no file present, the path next to the program is still returned.
        EXPECT_EQ(QDir::fromNativeSeparators(FindTableList(exeDir)), c.Found)
            << c.Present.join(' ').toStdString();
    }

    // A folder of that name is no list; a relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
    QFile::remove(inConfig);
    // A folder carrying the list's name in the work folder must be passed over.
    ASSERT_TRUE(QDir().mkpath(inWorkDir));
    ASSERT_TRUE(QDir().mkpath(workDir + QStringLiteral("/VNH")));
    // A real list sits where a config home of '.' would point from the work folder, so finding it
    // would show that the relative value was used.
    ASSERT_TRUE(
        WriteFileAtomically(workDir + QStringLiteral("/VNH/VNH_Tables.txt"), QByteArray("VNH_A\r\n")));
    qputenv("XDG_CONFIG_HOME", ".");
    EXPECT_EQ(QDir::fromNativeSeparators(FindTableList(exeDir)), inExeDir);
    // With the relative value ignored, the last candidate falls back to .config under the home
    // folder.
    EXPECT_EQ(TableListCandidates(exeDir).last(),
              QDir::homePath() + QStringLiteral("/.config/VNH/VNH_Tables.txt"));
}
