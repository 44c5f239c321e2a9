// Source values the transfer used to change or choke on, copied from SQLite into each system by both
// write paths: a value that cannot be read fails its row (logged with row, key, column and value) and
// the run goes on; text that is not UTF-8 is kept byte for byte in SQLite, fails its row elsewhere, or
// is read in the encoding the configuration names; columns without a type keep each value's class;
// date-times at midnight keep their time in SQLite.

#include "e2e_support.h"

#include "config/ini_file.h"
#include "config/text_file.h"
#include "db/query.h"
#include "transfer/migration.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// One parameter case: the target system, and whether the migration writes row by row (true) or
// batched (false).
struct TFaultCase {
    TE2ESystem Dst;
    bool RowByRow;
};

// Lets GoogleTest print a case as the system's name plus the write path instead of raw bytes.
void PrintTo(const TFaultCase& c, std::ostream* out)
{
    *out << SystemName(c.Dst).toStdString() << (c.RowByRow ? ", row by row" : ", batched");
}

class ValueFaults : public ::testing::TestWithParam<TFaultCase> {
protected:
    // Skips before any database is made when the target system is unavailable; the source is
    // SQLite in every case.
    void SetUp() override
    {
        QString reason = UnavailableReason(GetParam().Dst);
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        Src = std::make_unique<TE2EDatabase>(esSQLite);
        Dst = std::make_unique<TE2EDatabase>(GetParam().Dst);
    }

    // An empty srcConfig falls back to the source database's own configuration. The callback hands
    // this case's write path to the migration through SetRowByRow.
    TTransferSummary Run(TMigration& migration, const QStringList& tables, const QString& srcConfig = {})
    {
        return StartTransfer(migration, srcConfig.isEmpty() ? Src->ConfigFile() : srcConfig,
                             Dst->ConfigFile(), tables, LogDir.path(),
                             [&] { migration.SetRowByRow(GetParam().RowByRow); });
    }

    /// The log's lines, one per line of the result.
    std::string Log() const
    {
        // Reads Transfer_Errors.log from this test's log folder, one entry per line.
        return Lines(ReadTextLines(LogDir.filePath(QStringLiteral("Transfer_Errors.log"))));
    }

    std::string Column(const char* table, const char* column)
    {
        // Values come back ordered by ID. The column text is passed through as given, so the NUL
        // test can ask for hex(T).
        return Lines(ColumnValues(*Dst->Connect(), QString::fromLatin1(table), QString::fromLatin1(column),
                                  QStringLiteral("ID")));
    }

    static std::string Lines(const QStringList& lines)
    {
        // An empty list gives an empty string; otherwise every line ends in a newline, so {"a",
        // "b"} becomes "a\nb\n". An empty log therefore equals Lines({}).
        return lines.isEmpty() ? std::string() : (lines.join(u'\n') + u'\n').toStdString();
    }

    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    QTemporaryDir LogDir;
};

// A value that cannot be read must cost only its own row, and the table after it must still be
// copied.
TEST_P(ValueFaults, AnUnreadableValueFailsItsRowAndTheRunGoesOn)
{
    Src->Exec({QStringLiteral("create table VNH_Datum (ID integer primary key, D date, S varchar(20))"),
               QStringLiteral("insert into VNH_Datum values (1, '2019-02-28', 'a'), (2, '31.02.2019', 'b'), "
                              "(3, '2019-03-01', 'c'), (4, 'kein Datum', 'd'), (5, '2019-03-02', 'e')"),
               QStringLiteral("create table VNH_Ohne (S varchar(20), I integer)"),
               QStringLiteral("insert into VNH_Ohne values ('x', 1), ('y', 'zwei'), ('z', 3)"),
               QStringLiteral("create table VNH_Danach (ID integer primary key)"),
               QStringLiteral("insert into VNH_Danach values (1), (2)")});
    // The target tables start empty, so every row found there afterwards came from this run.
    Dst->Exec({QStringLiteral("create table VNH_Datum (ID integer primary key, D date, S varchar(20))"),
               QStringLiteral("create table VNH_Ohne (S varchar(20), I integer)"),
               QStringLiteral("create table VNH_Danach (ID integer primary key)")});

    TFakeView view;
    view.Buffer = 1;
    TMigration migration(view);
    // Key columns name the row; without them its number does.
    TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Datum;+;ID"), QStringLiteral("VNH_Ohne;+"),
                                               QStringLiteral("VNH_Danach")});

    // Only VNH_Datum rows 2 and 4 and VNH_Ohne row 2 fail. So 5 − 2 + 3 − 1 + 2 = 7 rows are
    // copied and 3 fail.
    EXPECT_EQ(summary.Outcome, toSuccessWithFailedRows) << summary.Error.toStdString();
    EXPECT_EQ(summary.RowsCopied, 7);
    EXPECT_EQ(summary.RowsFailed, 3);
    // A failed row goes to the log and the rejects file, never to an error box. The only box the
    // run shows is the closing information.
    EXPECT_TRUE(view.ErrorBoxes.isEmpty()) << view.ErrorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(Lines(view.InformationBoxes), Lines({"Migration beendet"}));
    // Each entry gives the table, the row, the key when one is named, the column and the value,
    // then the field's own message.
    EXPECT_EQ(Log(), Lines({
                         "VNH_Datum: Zeile 2 (ID=2), Spalte D, Wert '31.02.2019': Feld 'D': '31.02.2019' ist "
                         "kein gültiger Datums-/Zeitwert",
                         "VNH_Datum: Zeile 4 (ID=4), Spalte D, Wert 'kein Datum': Feld 'D': 'kein Datum' ist "
                         "kein gültiger Datums-/Zeitwert",
                         "VNH_Ohne: Zeile 2, Spalte I, Wert 'zwei': Feld 'I': 'zwei' ist kein gültiger "
                         "Ganzzahlwert",
                     }));
    // Rows 2 and 4 were refused, so only the S values of rows 1, 3 and 5 arrive.
    EXPECT_EQ(Column("VNH_Datum", "S"), Lines({"a", "c", "e"}));
    // The refused rows' data holds every value as the source holds it, the unreadable one too.
    EXPECT_EQ(
        Lines(ReadTextLines(LogDir.filePath(QStringLiteral("Transfer_Rejects_VNH_Datum.csv")))
                  .mid(0, 3)
                  .replaceInStrings(QRegularExpression(QStringLiteral(";\"Zeile.*$")), QString())),
        Lines({"\"ID\";\"D\";\"S\";\"Fehlermeldung\"", "2;\"31.02.2019\";\"b\"", "4;\"kein Datum\";\"d\""}));
    // VNH_Ohne has no ID, so its values are ordered by S.
    EXPECT_EQ(Lines(ColumnValues(*Dst->Connect(), QStringLiteral("VNH_Ohne"), QStringLiteral("S"),
                                 QStringLiteral("S"))),
              Lines({"x", "z"}));
    // The table after the failing ones is copied in full: the run went on.
    EXPECT_EQ(Column("VNH_Danach", "ID"), Lines({"1", "2"}));
}

TEST_P(ValueFaults, TextThatIsNotUtf8IsKeptInSQLiteFailsElsewhereOrIsReadInTheNamedEncoding)
{
    // Row 2 holds raw bytes cast to text, so the value bypasses SQLite's own UTF-8 handling.
    Src->Exec(
        {QStringLiteral("create table VNH_Namen (ID integer primary key, T text)"),
         QStringLiteral("insert into VNH_Namen values (1, 'Müller'), (2, CAST(X'4DFC6C6C6572' AS TEXT)), "
                        "(3, 'Maier')")});
    Dst->Exec({QStringLiteral("create table VNH_Namen (ID integer primary key, T varchar(20))")});

    {
        TFakeView view;
        TMigration migration(view);
        TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Namen;+;ID")});
        // SQLite stores the bytes unchanged, with the text storage class and the same hex as the
        // source.
        if (GetParam().Dst == esSQLite) {
            EXPECT_EQ(summary.Outcome, toSuccess) << Log();
            auto dst = Dst->Connect();
            TQuery query(*dst);
            query.SetSQL(QStringLiteral("select typeof(T) as k, hex(T) as h from VNH_Namen where ID = 2"));
            query.Open();
            EXPECT_EQ(query.Fields(0).AsString(), QStringLiteral("text"));
            EXPECT_EQ(query.Fields(1).AsString(), QStringLiteral("4DFC6C6C6572"));
        } else {
            // Other targets refuse row 2 alone. The log shows the value as hex and lists its
            // bytes.
            EXPECT_EQ(summary.Outcome, toSuccessWithFailedRows);
            EXPECT_EQ(Column("VNH_Namen", "T"), Lines({"Müller", "Maier"}));
            EXPECT_EQ(Log(), Lines({"VNH_Namen: Zeile 2 (ID=2), Spalte T, Wert X'4DFC6C6C6572': Feld 'T': "
                                    "Der Text ist kein gültiges UTF-8 (Bytes 4D FC 6C 6C 65 72)"}));
        }
    }

    // The source's configuration names the encoding of its old texts.
    const QString srcConfig = LogDir.filePath(QStringLiteral("quelle.vdbcfg"));
    // A copy in the temporary folder gets the encoding setting, so the source database's own
    // configuration stays as it was.
    QFile::copy(Src->ConfigFile(), srcConfig);
    // Names Windows-1252 as the SQLite source's text encoding, so bytes that are not UTF-8 are
    // read in that encoding.
    TIniFile(srcConfig).WriteString(QStringLiteral("Korvinconnection"), QStringLiteral("SQLite.TextEncoding"),
                                    QStringLiteral("Windows-1252"));
    TFakeView view;
    TMigration migration(view);
    TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Namen;+;ID")}, srcConfig);
    EXPECT_EQ(summary.Outcome, toSuccess) << migration.Messages().join(u'\n').toStdString();
    // With the encoding named, all three rows arrive, and row 2 reads as the same text as row 1.
    EXPECT_EQ(Column("VNH_Namen", "T"), Lines({"Müller", "Müller", "Maier"}));
}

// Storage classes and stored date texts are SQLite's own: SQLite into SQLite, by both write paths.
TEST(ValueFaultsSQLite, ColumnsWithoutATypeKeepEachValuesClassAndMidnightKeepsItsTime)
{
    // V has no declared type. B is declared blob, but SQLite still lets it hold other classes.
    const QString ddl =
        QStringLiteral("create table VNH_Frei (ID integer primary key, V, B blob, TS datetime, "
                       "DT date)");
    TE2EDatabase src(esSQLite);
    src.Exec({ddl, QStringLiteral("insert into VNH_Frei values "
                                  "(1, 42, 'abc', '2021-01-01 00:00:00', '2021-01-01'), "
                                  "(2, 4.5, 7, '2021-01-01 12:30:00.250', '2021-01-02'), "
                                  "(3, '42', X'00FF', '2021-01-01', '2021-01-03'), "
                                  "(4, X'DEADBEEF', 2.5, NULL, NULL)")});
    // Builds one line per row from the storage class and quote() of each value, so both the class
    // and the exact stored text are compared.
    const auto stored = [](TE2EDatabase& db) {
        auto connection = db.Connect();
        TQuery query(*connection);
        query.SetSQL(
            QStringLiteral("select typeof(V) || ':' || quote(V) || ' ' || typeof(B) || ':' || quote(B) "
                           "|| ' ' || quote(TS) || ' ' || quote(DT) as s from VNH_Frei order by ID"));
        query.Open();
        QStringList rows;
        for (; !query.Eof(); query.Next())
            rows << query.Fields(0).AsString();
        return rows.join(u'\n').toStdString();
    };
    // Each write path gets a fresh target and log folder, so the second pass starts from nothing
    // the first one left.
    for (const bool rowByRow : {true, false}) {
        SCOPED_TRACE(rowByRow ? "row by row" : "batched");
        TE2EDatabase dst(esSQLite);
        dst.Exec({ddl});
        QTemporaryDir logDir;
        TFakeView view;
        TMigration migration(view);
        TTransferSummary summary =
            StartTransfer(migration, src.ConfigFile(), dst.ConfigFile(), {QStringLiteral("VNH_Frei;+")},
                          logDir.path(), [&] { migration.SetRowByRow(rowByRow); });
        // In the expected rows, V keeps integer 42, real 4.5, text '42' and the blob apart. B
        // keeps text, integer, blob and real. A midnight time stays written out, and the date-only
        // '2021-01-01' in the datetime column arrives as '2021-01-01 00:00:00'.
        EXPECT_EQ(summary.Outcome, toSuccess) << migration.Messages().join(u'\n').toStdString();
        EXPECT_EQ(stored(dst), "integer:42 text:'abc' '2021-01-01 00:00:00' '2021-01-01'\n"
                               "real:4.5 integer:7 '2021-01-01 12:30:00.250' '2021-01-02'\n"
                               "text:'42' blob:X'00FF' '2021-01-01 00:00:00' '2021-01-03'\n"
                               "blob:X'DEADBEEF' real:2.5 NULL NULL");
    }
}

// Joins the system's name with RowByRow or Batched, so each of the six cases gets its own test
// name.
std::string CaseName(const ::testing::TestParamInfo<TFaultCase>& info)
{
    return (SystemName(info.param.Dst) +
            (info.param.RowByRow ? QStringLiteral("RowByRow") : QStringLiteral("Batched")))
        .toStdString();
}

// A column that takes no NULL and has no default refuses the row when a blank is left to it; there the
// blank goes as the source holds it. Elsewhere blanks are still left to the target.
TEST_P(ValueFaults, BlankTextGoesAsItStandsWhereTheColumnHasNeitherNullNorDefault)
{
    // Bezirk takes no NULL and has no default. Notiz takes no NULL but defaults to 'x'. Frei takes
    // NULL.
    const QString ddl =
        QStringLiteral("create table VNH_Adresse (ID integer primary key, Bezirk varchar(20) not "
                       "null, Notiz varchar(20) default 'x' not null, Frei varchar(20))");
    // Row 4's Bezirk is a space, a tab and a space, so blanks made of mixed whitespace are covered
    // too.
    Src->Exec({ddl, QStringLiteral("insert into VNH_Adresse values (1, ' ', '  ', ' '), (2, '', '', ''), "
                                   "(3, 'Mitte', 'a', 'b'), (4, ' ' || char(9) || ' ', ' ', null)")});
    Dst->Exec({ddl});

    TFakeView view;
    TMigration migration(view);
    const TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Adresse;+")});

    EXPECT_EQ(summary.Outcome, toSuccess) << Log();
    EXPECT_EQ(summary.RowsCopied, 4);
    // Bezirk receives each blank exactly as stored, the empty one too. Notiz's blanks become its
    // default 'x'. Frei's blanks and its NULL all arrive as NULL.
    EXPECT_EQ(Column("VNH_Adresse", "Bezirk"), Lines({" ", "", "Mitte", " \t "}));
    EXPECT_EQ(Column("VNH_Adresse", "Notiz"), Lines({"x", "x", "a", "x"}));
    EXPECT_EQ(Column("VNH_Adresse", "Frei"), Lines({"NULL", "NULL", "b", "NULL"}));
}

// U+0000 in a text: stored exactly where the target's texts hold it; PostgreSQL's cannot, so the row
// is refused with a message that names the column and the character, and the run goes on.
TEST_P(ValueFaults, TextWithNulArrivesExactlyOrItsRowIsRefusedByName)
{
    // Rows 1 and 3 hold NUL in the middle and at the start; row 2 is plain text to check that it
    // still arrives.
    Src->Exec({QStringLiteral("create table VNH_Null (ID integer primary key, T text)"),
               QStringLiteral("insert into VNH_Null values (1, 'a' || char(0) || 'b'), (2, 'ok'), "
                              "(3, char(0) || 'x')")});
    // The MySQL target gets a longtext column; the others get text.
    Dst->Exec({QStringLiteral("create table VNH_Null (ID integer primary key, T %1)")
                   .arg(GetParam().Dst == esMySQL ? QStringLiteral("longtext") : QStringLiteral("text"))});

    TFakeView view;
    TMigration migration(view);
    const TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Null;+;ID")});

    // PostgreSQL refuses rows 1 and 3, so only 'ok' arrives. Each refused value is logged as the
    // hex of its bytes, because it holds NUL.
    if (GetParam().Dst == esPostgreSQL) {
        EXPECT_EQ(summary.Outcome, toSuccessWithFailedRows);
        EXPECT_EQ(Column("VNH_Null", "T"), Lines({"ok"}));
        const QString refusal =
            QStringLiteral(": Der Text enthält das Zeichen NUL (U+0000), das die Zieldatenbank "
                           "in Texten nicht speichern kann");
        EXPECT_EQ(Log(), Lines({"VNH_Null: Zeile 1 (ID=1), Spalte T, Wert X'610062'" + refusal,
                                "VNH_Null: Zeile 3 (ID=3), Spalte T, Wert X'0078'" + refusal}));
    } else {
        EXPECT_EQ(summary.Outcome, toSuccess) << Log();
        // Comparing hex(T) checks the stored bytes, NUL included, rather than a text reading of
        // them.
        EXPECT_EQ(Column("VNH_Null", "hex(T)"), Lines({"610062", "6F6B", "0078"}));
    }
}

// Three target systems, each with both write paths, make six cases.
INSTANTIATE_TEST_SUITE_P(Targets, ValueFaults,
                         ::testing::Values(TFaultCase{esSQLite, true}, TFaultCase{esSQLite, false},
                                           TFaultCase{esPostgreSQL, true}, TFaultCase{esPostgreSQL, false},
                                           TFaultCase{esMySQL, true}, TFaultCase{esMySQL, false}),
                         CaseName);

} // namespace
