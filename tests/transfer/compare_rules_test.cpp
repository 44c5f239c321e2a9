// Which rule of the transfer explains a changed value, and that nothing else is explained away.

#include "transfer/compare/compare_rules.h"

#include <gtest/gtest.h>

namespace {

// Sets only the name, kind, both data types and the target size, and leaves every other field as a
// default-constructed TCompareColumn holds it; a targetSize of 0 is given for columns where no
// case depends on the size.
TCompareColumn Column(const char* name, TCompareKind kind, TFieldType source, TFieldType target,
                      int targetSize = 0)
{
    TCompareColumn column;
    column.Name = QString::fromLatin1(name);
    column.Kind = kind;
    column.Source.DataType = source;
    column.Target.DataType = target;
    column.Target.Size = targetSize;
    return column;
}

TEST(CompareRules, ExplainsOnlyWhatTheTransferDoes)
{
    // The base context for statement inserts. Each context below copies it and changes a single
    // setting, so the rule a case expects follows from that setting alone.
    TRuleContext insert;
    insert.RichEdit = true;
    insert.MinDate = EncodeDate(1900, 1, 1);
    insert.MaxDate = EncodeDate(2035, 1, 1);
    // Only this context explains the trimmed " abc " to "abc"; the same pair under insert is left
    // unexplained.
    TRuleContext record = insert;
    record.BlobMode = true;
    // Among the cases below, only this context turns a missing LetzteMessung value into the
    // measurement-date rule.
    TRuleContext stamm = insert;
    stamm.AccessSource = true;
    stamm.Product = &ProductTable(QStringLiteral("VNH_MSStamm"));
    // With this setting, "-0" becoming "0" in a float column needs no rule, but the ftFMTBcd
    // column still gets the negative-zero rule.
    TRuleContext keepsZero = insert;
    keepsZero.TargetKeepsNegativeZero = true;

    const TCompareColumn text = Column("T", ckText, ftString, ftString, 5);
    const TCompareColumn stamp = Column("D", ckDateTime, ftDateTime, ftDateTime);
    // Scale 0 means the target keeps no fraction, so 13:45:30.999 cut to 13:45:30.000 is
    // explained, while 13:45:31.000 is not.
    TCompareColumn seconds = stamp; // a target column of whole seconds
    seconds.Target.Scale = 0;
    const TCompareColumn number = Column("N", ckNumber, ftFloat, ftFloat);
    const TCompareColumn measured = Column("LetzteMessung", ckDateTime, ftDateTime, ftDateTime);
    const TCompareColumn decimal = Column("N", ckNumber, ftFloat, ftFMTBcd);
    // A default-constructed QByteArray is null, unlike QByteArray(""), and stands for a NULL value
    // on either side.
    const QByteArray null;
    struct TCase {
        const char* Name;
        // These references point at the contexts and columns declared above, which live until the
        // loop ends.
        const TRuleContext& Context;
        const TCompareColumn& Column;
        QByteArray Source;
        QByteArray Target;
        QString Rule; // "" when nothing explains it
    };
    // Most rules appear in pairs: the exact result of the rule is explained, while a near miss
    // such as "abcd", "Hallx" or one second off is not.
    const std::vector<TCase> cases = {
        {"blank text", insert, text, "  \t", null, "leerer Text als NULL"},
        {"NULL left to a default", insert, number, null, "0", "leerer Wert: Vorgabe des Ziels"},
        {"text cut to the target's size", insert, text, "abcdefgh", "abcde",
         "auf die Zielgröße von 5 Zeichen gekürzt"},
        {"cut elsewhere than the size", insert, text, "abcdefgh", "abcd", ""},
        {"trimmed by the record copy", record, text, " abc ", "abc",
         "Leer- und Steuerzeichen am Rand entfernt"},
        {"trimmed, not by the statements", insert, text, " abc ", "abc", ""},
        {"rich text", insert, text, "{\\rtf1\\ansi Hallo}", "Hallo", "RTF als Text"},
        {"rich text, another text", insert, text, "{\\rtf1\\ansi Hallo}", "Hallx", ""},
        {"date-time below the limits", insert, stamp, "1850-01-01 00:00:00.000", null,
         "Datum außerhalb 1900-01-01 00:00:00 bis 2079-06-06 00:00:00: Vorgabe des Ziels"},
        {"date set to the upper limit", insert, stamp, "2050-01-01 00:00:00.000", "2035-01-01 00:00:00.000",
         "Datum auf die Grenze 2035-01-01 00:00:00 gesetzt"},
        {"date one second off", insert, stamp, "2020-01-01 00:00:00.000", "2020-01-01 00:00:01.000", ""},
        {"fraction cut to whole seconds", insert, seconds, "2020-01-01 13:45:30.999",
         "2020-01-01 13:45:30.000", "Sekundenbruchteile auf die 0 Stellen der Zielspalte gekürzt"},
        {"fraction rounded up", insert, seconds, "2020-01-01 13:45:30.999", "2020-01-01 13:45:31.000", ""},
        {"not a finite number", insert, number, "NaN", null, "keine endliche Zahl: NULL"},
        {"another number", insert, number, "1.5", "1.25", ""},
        {"-0 where the target keeps it", keepsZero, number, "-0", "0", ""},
        {"-0 where the target's system cannot", insert, number, "-0", "0",
         "-0 als 0: das Ziel hält keine negative Null"},
        {"-0 where the target's column cannot", keepsZero, decimal, "-0", "0",
         "-0 als 0: das Ziel hält keine negative Null"},
        {"0 where the source held it", keepsZero, number, "0", "-0", ""},
        {"measurement date from Access", stamm, measured, "2020-01-01 00:00:00.000", null,
         "VNH_MSStamm aus Access: Messdatum nicht übernommen"},
        {"measurement date from elsewhere", insert, measured, "2020-01-01 00:00:00.000", null, ""},
    };
    // c.Name is streamed into the failure message, so it tells which case failed.
    for (const TCase& c : cases)
        EXPECT_EQ(RuleFor(c.Context, c.Column, c.Source, c.Target), c.Rule) << c.Name;
}

} // namespace
