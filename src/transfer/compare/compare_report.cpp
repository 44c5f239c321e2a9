/*
 * Writes every comparison result as one line of a semicolon-separated UTF-8 CSV file with CRLF
 * line ends, and keeps per-table figures and the first unexplained differences for a text summary.
 * Open creates the file and writes the header. Until then, and after Close, WriteLine does
 * nothing, while AddTable and AddDifference still collect figures. Only the first write error is
 * remembered, and Close reports it or a failed flush.
 */
#include "transfer/compare/compare_report.h"

#include <QDir>

namespace {

// FFirst holds at most this many differences; SummaryLines may show fewer.
const int kFirstKept = 50;
// The same rule text appears in the file lines for left-out columns and in the summary line.
const QString kLeftOutRule = QStringLiteral("keine Spalte im Ziel");

} // namespace

QString TCompareReport::PathIn(const QString& logDir)
{
    return QDir(logDir).filePath(QStringLiteral("Transfer_Compare.csv"));
}

bool TCompareReport::Open(const QString& fileName, QString& error)
{
    FFileName = fileName;
    FFile = std::make_unique<QFile>(fileName);
    if (!FFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), FFile->errorString());
        // Without a file, later lines are skipped instead of failing.
        FFile.reset();
        return false;
    }
    WriteLine({QStringLiteral("Tabelle"), QStringLiteral("Schlüssel"), QStringLiteral("Spalte"),
               QStringLiteral("Klasse"), QStringLiteral("Regel"), QStringLiteral("Quelle"),
               QStringLiteral("Ziel")});
    return true;
}

void TCompareReport::WriteLine(const QStringList& fields)
{
    if (!FFile)
        return;
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    const QByteArray line = (quoted.join(u';') + QStringLiteral("\r\n")).toUtf8();
    // Keeps only the first error, so Close reports where writing began to fail.
    if (FFile->write(line) != line.size() && FWriteError.isEmpty())
        FWriteError = FFile->errorString();
}

QString TCompareReport::CsvField(const QString& text)
{
    // A field is quoted only when needed, with quotes doubled: a"b becomes "a""b".
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString result = text;
    result.replace(u'"', QStringLiteral("\"\""));
    return u'"' + result + u'"';
}

void TCompareReport::AddDifference(const TCompareDifference& d)
{
    WriteLine({d.Table, d.Key, d.Column, d.Class, d.Rule, d.SourceValue, d.TargetValue});
    // Only differences no rule explains are kept for the summary; rule-explained ones go to the
    // file alone.
    const bool unexplained = d.Class == kdcDiffering || d.Class == kdcMissing || d.Class == kdcExtra;
    if (unexplained && FFirst.size() < kFirstKept)
        FFirst << d;
}

void TCompareReport::AddTable(const TTableComparison& table)
{
    FTables << table;
    if (!table.Checked)
        WriteLine({table.Table, {}, {}, kdcUnchecked, table.Reason, {}, {}});
    for (const QString& column : table.LeftOut)
        WriteLine({table.Table, {}, column, kdcUnchecked, kLeftOutRule, {}, {}});
}

bool TCompareReport::Close(QString& error)
{
    // A report that was never opened counts as closed without error.
    if (!FFile)
        return true;
    // The flush comes before close so that its failure can still be seen.
    const bool flushed = FFile->flush();
    FFile->close();
    FFile.reset();
    if (!FWriteError.isEmpty() || !flushed) {
        error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(FFileName),
                                             FWriteError.isEmpty() ? QStringLiteral("flush") : FWriteError);
        return false;
    }
    return true;
}

bool TCompareReport::HasUnexplained() const
{
    for (const TTableComparison& table : FTables) {
        if (table.HasUnexplained())
            return true;
    }
    return false;
}

QString TableSummaryLine(const TTableComparison& t)
{
    if (!t.Checked)
        return QStringLiteral("%1: nicht geprüft: %2").arg(t.Table, t.Reason);
    QString leftOut;
    if (!t.LeftOut.isEmpty())
        leftOut = QStringLiteral(", nicht geprüfte Spalten (%1): %2")
                      .arg(kLeftOutRule, t.LeftOut.join(QStringLiteral(", ")));
    // The last arg call fills %10 and %11 together, after %1 to %9 have been filled one by one.
    return QStringLiteral("%1: Quelle %2, Ziel %3, identisch %4, durch Regel geändert %5, abgelehnt %6, "
                          "abweichend %7, fehlend %8, zusätzlich %9 (%10)%11")
        .arg(t.Table)
        .arg(t.SourceRows)
        .arg(t.TargetRows)
        .arg(t.Identical)
        .arg(t.ChangedByRule)
        .arg(t.Refused)
        .arg(t.Differing)
        .arg(t.Missing)
        .arg(t.Extra)
        .arg(t.MatchedBy, leftOut);
}

QStringList TCompareReport::SummaryLines(int rows) const
{
    QStringList lines;
    for (const TTableComparison& table : FTables)
        lines << TableSummaryLine(table);
    if (!FFirst.isEmpty())
        lines << QStringLiteral("Erste Abweichungen:");
    // Shows at most `rows` of the kept differences, in the order they were added.
    for (qsizetype i = 0; i < FFirst.size() && i < rows; ++i) {
        const TCompareDifference& d = FFirst.at(i);
        QString line = QStringLiteral("  %1 %2: %3").arg(d.Table, d.Key, d.Class);
        if (!d.Column.isEmpty())
            line +=
                QStringLiteral(", Spalte %1: Quelle %2, Ziel %3").arg(d.Column, d.SourceValue, d.TargetValue);
        lines << line;
    }
    return lines;
}
