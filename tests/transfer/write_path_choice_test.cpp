// The write path a table gets: the facts of a source and target pair, the run's options and the
// table's columns in, one path and the reason that names what decided it out.
#include "transfer/write_path.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// PostgreSQL type names shared by the writer and the streams, so the base case has matching types.
const QStringList kPgTypes = {"int4", "text", "timestamp"};

// A stream that opened with the given column types. Passing false for usable stands for a stream
// that cannot read some column.
TCopyStreamFacts Stream(QStringList types, bool usable = true)
{
    TCopyStreamFacts stream;
    stream.Opened = true;
    stream.Types = std::move(types);
    stream.Usable = usable;
    return stream;
}

// PostgreSQL to PostgreSQL, every column in order with the same types, both streams as asked.
TWritePathFacts PgToPg()
{
    TWritePathFacts facts;
    facts.Columns = 3;
    // A COPY writer that takes all three columns in order, with a binary stream whose types match
    // its own.
    facts.Writer = bkCopy;
    facts.ColumnsInOrder = true;
    facts.WriterTypes = kPgTypes;
    facts.WriterTakesBinary = true;
    facts.LineRulesUsable = true;
    facts.Binary = Stream(kPgTypes);
    return facts;
}

// Base facts for targets without COPY lines: only a column count and a writer form, with no
// streams.
TWritePathFacts TypedInto(TBulkForm writer)
{
    TWritePathFacts facts;
    facts.Columns = 2;
    facts.Writer = writer;
    return facts;
}

} // namespace

// Each case copies its base facts and applies its change. It must then get the listed path and a
// reason that contains the listed fragment, so the reason names what decided.
TEST(WritePathChoice, EveryCaseGivesOnePathAndItsReason)
{
    const struct {
        const char* Name;
        std::function<void(TWritePathFacts&)> Change;
        TWritePathFacts Facts;
        TWritePath Path;
        const char* Reason; // a part of the reason
    } cases[] = {
        {"PostgreSQL → PostgreSQL, same types", nullptr, PgToPg(), TWritePath::CopyBinaryLines,
         "Binärformat"},
        {"PostgreSQL → PostgreSQL, binary switched off",
         [](TWritePathFacts& f) {
             f.BinarySwitchedOff = true;
             // A switched-off binary stream is never asked, so the facts hold none.
             f.Binary.reset();
             f.Text = Stream(kPgTypes);
         },
         PgToPg(), TWritePath::CopyTextLines, "VNH_COPY_BINARY=0"},
        {"PostgreSQL → PostgreSQL, a column the binary form cannot read",
         [](TWritePathFacts& f) {
             // The binary stream opened but cannot read a column, so the text stream takes over.
             f.Binary = Stream(kPgTypes, false);
             f.Text = Stream(kPgTypes);
         },
         PgToPg(), TWritePath::CopyTextLines, "nicht lesbar"},
        {"PostgreSQL → PostgreSQL, binary stream refused by the server",
         [](TWritePathFacts& f) {
             // A stream that never opened and carries only the server's error, whose text must
             // reach the reason.
             f.Binary = TCopyStreamFacts();
             f.Binary->Error = "permission denied";
             f.Text = Stream(kPgTypes);
         },
         PgToPg(), TWritePath::CopyTextLines, "permission denied"},
        {"PostgreSQL → PostgreSQL, other types in the source",
         [](TWritePathFacts& f) {
             // The source's int8 differs from the writer's int4, which rules out copying lines.
             f.Binary = Stream({"int8", "text", "timestamp"});
         },
         PgToPg(), TWritePath::TypedCopy, "Spaltentypen"},
        {"PostgreSQL → PostgreSQL, text stream of other types",
         [](TWritePathFacts& f) {
             // The writer takes no binary, so the text stream decides, and its types differ.
             f.WriterTakesBinary = false;
             f.Binary.reset();
             f.Text = Stream({"int8", "text", "timestamp"});
         },
         PgToPg(), TWritePath::TypedCopy, "Spaltentypen"},
        {"PostgreSQL → PostgreSQL, first binary row unreadable",
         [](TWritePathFacts& f) { f.Binary->FirstError = "could not read"; }, PgToPg(), TWritePath::TypedCopy,
         "could not read"},
        {"PostgreSQL → PostgreSQL, lines switched off", [](TWritePathFacts& f) { f.LinesSwitchedOff = true; },
         PgToPg(), TWritePath::TypedCopy, "VNH_COPY_TEXT=0"},
        {"PostgreSQL → PostgreSQL, a column left out",
         [](TWritePathFacts& f) {
             // Only two of the three columns, and not in order.
             f.Columns = 2;
             f.ColumnsInOrder = false;
         },
         PgToPg(), TWritePath::TypedCopy, "Reihenfolge"},
        {"PostgreSQL → PostgreSQL, a type of the database's own",
         [](TWritePathFacts& f) { f.WriterTypes[1] = ""; }, PgToPg(), TWritePath::TypedCopy, "Typ"},
        {"PostgreSQL → PostgreSQL, master data table", [](TWritePathFacts& f) { f.RowsShowBoxes = true; },
         PgToPg(), TWritePath::TypedCopy, "Meldungen"},
        {"SQLite → PostgreSQL", [](TWritePathFacts& f) { f.Binary.reset(); }, TypedInto(bkCopy),
         TWritePath::TypedCopy, "keine COPY-Zeilen"},
        {"PostgreSQL → SQLite", nullptr, TypedInto(bkPrepared), TWritePath::TypedPrepared,
         "keine COPY-Zeilen"},
        {"SQLite → MySQL", nullptr, TypedInto(bkTypedValuesLists), TWritePath::TypedValuesLists,
         "keine COPY-Zeilen"},
        {"SQLite → MySQL, a column type without typed literals", nullptr, TypedInto(bkValuesLists),
         TWritePath::ValuesLists, "keine COPY-Zeilen"},
        {"SQLite → MySQL MyISAM table", [](TWritePathFacts& f) { f.Writer.reset(); },
         TypedInto(bkValuesLists), TWritePath::Statements, "nicht mehrere Zeilen"},
        {"SQLite → PostgreSQL, writer refused",
         [](TWritePathFacts& f) {
             f.Writer.reset();
             // The refused writer's error becomes the reason, and single statements are what
             // remain.
             f.WriterError = "relation does not exist";
         },
         TypedInto(bkCopy), TWritePath::Statements, "relation does not exist"},
        {"PostgreSQL → PostgreSQL, --row-by-row",
         [](TWritePathFacts& f) {
             f.RowByRow = true;
             // Row by row means there is no bulk writer at all.
             f.Writer.reset();
         },
         PgToPg(), TWritePath::Statements, "eigenen Anweisung"},
        {"PostgreSQL → PostgreSQL, BLOB mode", [](TWritePathFacts& f) { f.BlobMode = true; }, PgToPg(),
         TWritePath::RecordCopy, "BLOB"},
        {"no column goes to the target", [](TWritePathFacts& f) { f.Columns = 0; }, TypedInto(bkPrepared),
         TWritePath::RecordCopy, "keine Spalte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A copy, so no case's change leaks into another case.
        TWritePathFacts facts = c.Facts;
        if (c.Change)
            c.Change(facts);
        const TWritePathChoice choice = ChooseWritePath(facts);
        // Compared as names so that a failure prints readable paths.
        EXPECT_EQ(WritePathName(choice.Path).toStdString(), WritePathName(c.Path).toStdString());
        EXPECT_TRUE(choice.Reason.contains(QString::fromUtf8(c.Reason))) << choice.Reason.toStdString();
    }
}

// The streams are asked only where they can decide: the text one only when the binary one cannot
// serve, neither where the lines are out of the question.
TEST(WritePathChoice, StreamsAreAskedOnlyWhereTheyDecide)
{
    // With no binary facts yet, the binary stream is wanted.
    TWritePathFacts facts = PgToPg();
    facts.Binary.reset();
    EXPECT_TRUE(WantsBinaryStream(facts));
    facts.Binary = Stream(kPgTypes);
    // A usable binary stream leaves nothing for the text stream to decide.
    EXPECT_FALSE(WantsTextStream(facts));
    facts.Binary = Stream(kPgTypes, false);
    EXPECT_TRUE(WantsTextStream(facts));

    // Switching a stream off stops it from being asked.
    facts.BinarySwitchedOff = true;
    EXPECT_FALSE(WantsBinaryStream(facts));
    facts.LinesSwitchedOff = true;
    EXPECT_FALSE(WantsTextStream(facts));

    // Writers without COPY lines ask neither stream.
    TWritePathFacts typed = TypedInto(bkTypedValuesLists);
    EXPECT_FALSE(WantsBinaryStream(typed));
    EXPECT_FALSE(WantsTextStream(typed));
}
