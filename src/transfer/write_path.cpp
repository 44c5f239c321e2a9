/*
 * Decides how a table's rows reach the target, working down from the record copy and one statement
 * per row to the source's binary and text COPY streams, with the bulk writer's typed form as the
 * fallback. Each choice carries a German reason for the user. LinesRefused gathers the checks that
 * rule out COPY lines before any stream is opened. WantsBinaryStream and WantsTextStream use those
 * checks to tell the caller which streams to open, and ChooseWritePath then reads what was opened.
 * The binary stream is preferred, and the text stream counts only when the binary one does not
 * serve.
 */
#include "transfer/write_path.h"

namespace {

// Why the table's rows cannot come as COPY lines, before any stream is asked; empty where they can.
QString LinesRefused(const TWritePathFacts& facts)
{
    // The checks run in a fixed order, and the first one that fails gives the reason. An empty
    // WriterTypes means the target offers no COPY line types at all.
    if (facts.WriterTypes.isEmpty())
        return QStringLiteral("das Ziel nimmt keine COPY-Zeilen");
    if (facts.LinesSwitchedOff)
        return QStringLiteral("COPY-Zeilen abgeschaltet (VNH_COPY_TEXT=0)");
    if (facts.RowsShowBoxes)
        return QStringLiteral("die Zeilen der Tabelle können Meldungen zeigen");
    if (!facts.ColumnsInOrder)
        return QStringLiteral("nicht jede Spalte der Quelle geht in ihrer Reihenfolge ins Ziel");
    // An empty entry marks a column whose target type matches none of the source's. For example,
    // types {"int4", ""} stop here.
    if (facts.WriterTypes.contains(QString()))
        return QStringLiteral("eine Spalte hat im Ziel einen Typ, der mit keinem der Quelle übereinstimmt");
    if (!facts.LineRulesUsable)
        return QStringLiteral("die Regeln der Übertragung prüfen nicht jede Spalte einer COPY-Zeile");
    return {};
}

// The binary stream serves only when it was opened and Usable is true. An opened stream that is
// not usable leads on to the text stream.
bool BinaryServes(const TWritePathFacts& facts)
{
    return facts.Binary && facts.Binary->Opened && facts.Binary->Usable;
}

// Why the binary stream gives no lines, where the text stream is asked instead.
QString BinaryPassed(const TWritePathFacts& facts)
{
    if (facts.BinarySwitchedOff)
        return QStringLiteral("Binärformat abgeschaltet (VNH_COPY_BINARY=0)");
    if (!facts.WriterTakesBinary)
        return QStringLiteral("das Ziel nimmt kein COPY-Binärformat");
    // The stream is missing, failed or unopened. The reason gives the database's text when there
    // is one, and a general reason otherwise.
    if (!facts.Binary || !facts.Binary->Error.isEmpty() || !facts.Binary->Opened) {
        const QString error = facts.Binary ? facts.Binary->Error : QString();
        return error.isEmpty() ? QStringLiteral("die Quelle liefert kein COPY-Binärformat")
                               : QStringLiteral("COPY-Binärformat der Quelle: ") + error;
    }
    // Reached only when the stream opened without error but Usable is false.
    return QStringLiteral("eine Spalte ist im COPY-Binärformat nicht lesbar");
}

// Falls back to the writer's own form for typed rows, so Writer must hold a value. A form outside
// the four cases gives Statements.
TWritePathChoice Typed(const TWritePathFacts& facts, const QString& why)
{
    switch (*facts.Writer) {
    case bkCopy:
        return {TWritePath::TypedCopy, why};
    case bkPrepared:
        return {TWritePath::TypedPrepared, why};
    case bkTypedValuesLists:
        return {TWritePath::TypedValuesLists, why};
    case bkValuesLists:
        return {TWritePath::ValuesLists, why};
    }
    return {TWritePath::Statements, why};
}

} // namespace

// The binary stream is wanted only when the choice could reach the COPY branches: the same early
// exits as ChooseWritePath, no refusal from LinesRefused, and binary allowed by the target and not
// switched off.
bool WantsBinaryStream(const TWritePathFacts& facts)
{
    return facts.Columns > 0 && !facts.BlobMode && !facts.RowByRow && facts.Writer &&
           LinesRefused(facts).isEmpty() && facts.WriterTakesBinary && !facts.BinarySwitchedOff;
}

// Asked once the binary stream's facts are in. The text stream is wanted only where the binary one
// does not serve, so a failed or unusable binary stream leads here.
bool WantsTextStream(const TWritePathFacts& facts)
{
    return facts.Columns > 0 && !facts.BlobMode && !facts.RowByRow && facts.Writer &&
           LinesRefused(facts).isEmpty() && !BinaryServes(facts);
}

// The order decides ties. BLOB mode and zero columns win over row-by-row, and row-by-row wins over
// a writer, so BlobMode together with RowByRow gives RecordCopy.
TWritePathChoice ChooseWritePath(const TWritePathFacts& facts)
{
    if (facts.BlobMode)
        return {TWritePath::RecordCopy, QStringLiteral("BLOB-Modus der Tabelle")};
    if (facts.Columns == 0)
        return {TWritePath::RecordCopy, QStringLiteral("keine Spalte der Quelle geht ins Ziel")};
    if (facts.RowByRow)
        return {TWritePath::Statements, QStringLiteral("jede Zeile mit ihrer eigenen Anweisung eingestellt")};
    // Without a writer every row gets its own statement, and WriterError is added to the reason
    // when it is set.
    if (!facts.Writer) {
        return {TWritePath::Statements,
                facts.WriterError.isEmpty()
                    ? QStringLiteral("das Ziel schreibt diese Tabelle nicht mehrere Zeilen auf einmal")
                    : QStringLiteral("kein Schreiber für mehrere Zeilen: ") + facts.WriterError};
    }
    if (const QString refused = LinesRefused(facts); !refused.isEmpty())
        return Typed(facts, refused);
    const QString differentTypes =
        QStringLiteral("die COPY-Spaltentypen der Quelle sind andere als die des Ziels");
    if (BinaryServes(facts)) {
        // The text form would not pass the lines of other types either.
        if (facts.Binary->Types != facts.WriterTypes)
            return Typed(facts, differentTypes);
        // A failure reading the first binary row falls back to the typed path without trying the
        // text stream.
        if (!facts.Binary->FirstError.isEmpty())
            return Typed(facts, QStringLiteral("COPY-Binärformat der Quelle: ") + facts.Binary->FirstError);
        return {TWritePath::CopyBinaryLines,
                QStringLiteral("jede Spalte mit demselben Typ in Quelle und Ziel, im Binärformat lesbar")};
    }
    // Worked out here so that the text path's reason also says why the binary stream was not used.
    const QString binary = BinaryPassed(facts);
    // A missing or unopened text stream falls back to the typed path, with the database's text in
    // the reason when there is one.
    if (!facts.Text || !facts.Text->Opened) {
        const QString error = facts.Text ? facts.Text->Error : QString();
        return Typed(facts, error.isEmpty() ? QStringLiteral("die Quelle liefert keine COPY-Zeilen")
                                            : QStringLiteral("COPY-Zeilen der Quelle: ") + error);
    }
    // The type lists are compared as whole lists, so one differing column, or a different column
    // count, rules out the text lines.
    if (facts.Text->Types != facts.WriterTypes)
        return Typed(facts, differentTypes);
    if (!facts.Text->FirstError.isEmpty())
        return Typed(facts, QStringLiteral("COPY-Zeilen der Quelle: ") + facts.Text->FirstError);
    return {TWritePath::CopyTextLines,
            QStringLiteral("jede Spalte mit demselben Typ in Quelle und Ziel; ") + binary};
}

// Each path has its own short name. The empty string comes back only for a value outside the enum.
QString WritePathName(TWritePath path)
{
    switch (path) {
    case TWritePath::CopyBinaryLines:
        return QStringLiteral("copy-binary");
    case TWritePath::CopyTextLines:
        return QStringLiteral("copy-text");
    case TWritePath::TypedCopy:
        return QStringLiteral("copy-typed");
    case TWritePath::TypedPrepared:
        return QStringLiteral("prepared");
    case TWritePath::TypedValuesLists:
        return QStringLiteral("values-typed");
    case TWritePath::ValuesLists:
        return QStringLiteral("values-lists");
    case TWritePath::Statements:
        return QStringLiteral("statements");
    case TWritePath::RecordCopy:
        return QStringLiteral("record-copy");
    }
    return {};
}
