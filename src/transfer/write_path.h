#pragma once
// Which way a table's rows go into the target, decided once per table from what the table, the run's
// options, the target's bulk writer and the source's COPY streams offer. Every path has the outcome
// of one INSERT statement per row; a row a writer declines goes by its own statement on any path.

#include "db/driver.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

enum class TWritePath {
    CopyBinaryLines,  // the source's binary COPY tuples into the target's binary COPY
    CopyTextLines,    // the source's COPY text lines into the target's COPY
    TypedCopy,        // typed row values into the target's COPY
    TypedPrepared,    // typed row values bound to a prepared INSERT, one execution per row
    TypedValuesLists, // typed row values as literals of multi-row INSERT statements, one per batch
    ValuesLists,      // the rows' literals joined into multi-row INSERT statements
    Statements,       // one INSERT statement per row
    RecordCopy,       // the record copy (BLOB mode, or no column to list)
};

/// A COPY stream of the source as far as the choice needs it; opened only where the choice may use it.
struct TCopyStreamFacts {
    bool Opened = false; // false: the provider has none for the query, or Error says why
    QString Error;       // opening it failed: the database's text
    QStringList Types;   // per column, as TCopyTextSource::ColumnTypes names it
    bool Usable = true;  // binary: every column's form is read here and checked by the row rules
    QString FirstError;  // reading its first row failed: the database's text
};

/// What the choice is made from.
struct TWritePathFacts {
    bool BlobMode = false;
    int Columns = 0;                 // source columns that go to the target
    bool RowByRow = false;           // --row-by-row, or batches of one row
    std::optional<TBulkForm> Writer; // the target's bulk writer for the table, if it has one
    QString WriterError;             // opening the writer failed: the database's text
    // The COPY lines: they need every source column in the target, in order, with known types there.
    bool LinesSwitchedOff = false;  // VNH_COPY_TEXT=0
    bool BinarySwitchedOff = false; // VNH_COPY_BINARY=0
    bool RowsShowBoxes = false;     // a row may show a message box (master data, a target not open)
    bool ColumnsInOrder = false;
    QStringList WriterTypes; // TBulkInsert::CopyTextTypes
    bool WriterTakesBinary = false;
    bool LineRulesUsable = false; // the row rules can check every column's line field
    std::optional<TCopyStreamFacts> Binary;
    std::optional<TCopyStreamFacts> Text;
};

struct TWritePathChoice {
    TWritePath Path = TWritePath::Statements;
    QString Reason;
};

/// The path the facts give, with the reason in the user's words.
TWritePathChoice ChooseWritePath(const TWritePathFacts& facts);
/// The path's short name, as the verbose log and docs/engine.md use it.
QString WritePathName(TWritePath path);
/// Whether the choice needs the binary stream, or the text stream (asked after the binary one).
bool WantsBinaryStream(const TWritePathFacts& facts);
bool WantsTextStream(const TWritePathFacts& facts);
