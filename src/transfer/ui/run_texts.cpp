/*
 * Formats run figures as German text for the window and the result dialog. Count and Duration give
 * numbers with German separators. The progress, per-table outcome and target-state texts are built
 * from them. TargetStateText reuses TableOutcomeText's wording for tables that were cut short.
 */
#include "transfer/ui/run_texts.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

// Uses German digit grouping, for example 1234567 becomes "1.234.567".
QString Count(qint64 value)
{
    return QLocale(QLocale::German).toString(value);
}

// Below a minute it shows one decimal with a comma, for example 12.5 gives "12,5 s". From a minute
// on it rounds to whole seconds: 125.4 gives "2 min 05 s" and 3725 gives "1 h 02 min", dropping
// the seconds.
QString Duration(double seconds)
{
    if (seconds < 60)
        return QLocale(QLocale::German).toString(seconds, 'f', 1) + QStringLiteral(" s");
    const qint64 whole = std::llround(seconds);
    if (whole < 3600)
        return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole % 3600 / 60, 2, 10, QLatin1Char('0'));
}

// The rate is added only when positive, and the remaining time only when SecondsLeft is not
// negative. The remaining time is rounded up, so 0.2 s left shows as "1,0 s". The resume note
// appears only after a continued run.
QString RunProgressText(const TRunProgress& progress)
{
    QString text = QStringLiteral("Tabelle %1 von %2 · %3 von %4 Zeilen")
                       .arg(progress.TableNumber)
                       .arg(progress.Tables)
                       .arg(Count(progress.RowsDone), Count(progress.SourceRows));
    if (progress.RowsPerSecond > 0)
        text += QStringLiteral(" · %1 Zeilen/s").arg(Count(std::llround(progress.RowsPerSecond)));
    if (progress.SecondsLeft >= 0)
        text += QStringLiteral(" · noch ca. %1").arg(Duration(std::ceil(progress.SecondsLeft)));
    if (progress.ResumedRows > 0)
        text += QStringLiteral(" · fortgesetzt nach %1").arg(Count(progress.ResumedRows));
    return text;
}

QString TableOutcomeText(const TTableResult& table)
{
    switch (table.Outcome) {
    case tcCopied:
        return QStringLiteral("kopiert");
    case tcKept:
        return QStringLiteral("vor der Unterbrechung kopiert");
    case tcCutShort:
        // When SourceRows is known this gives, for example, "unvollständig: 800 von 1.000 Zeilen".
        // When it is negative only the copied count is shown.
        return table.SourceRows >= 0 ? QStringLiteral("unvollständig: %1 von %2 Zeilen")
                                           .arg(Count(table.Copied), Count(table.SourceRows))
                                     : QStringLiteral("unvollständig: %1 Zeilen").arg(Count(table.Copied));
    case tcNotOpened:
        return QStringLiteral("nicht geöffnet: ") + table.Reason;
    case tcNotCopied:
        break;
    }
    return QStringLiteral("nicht kopiert");
}

// Returns empty unless the run was cancelled or failed. Tables are grouped by outcome, and
// tcNotOpened tables appear in no group. For a cut-short table the text after the first colon of
// its outcome text is reused, giving "T mit 800 von 1.000 Zeilen".
QString TargetStateText(const TTransferSummary& summary)
{
    if (summary.Outcome != toCancelled && summary.Outcome != toFailed)
        return {};
    QStringList complete, partial, untouched;
    for (const TTableResult& table : summary.TableResults) {
        if (table.Outcome == tcCopied || table.Outcome == tcKept)
            complete << table.Table;
        else if (table.Outcome == tcCutShort)
            partial << table.Table + QStringLiteral(" mit ") +
                           TableOutcomeText(table).section(u':', 1).trimmed();
        else if (table.Outcome == tcNotCopied)
            untouched << table.Table;
    }
    QStringList lines;
    lines << QStringLiteral("Die Zieldatenbank enthält jetzt:");
    if (!complete.isEmpty())
        lines << QStringLiteral("vollständig: ") + complete.join(QStringLiteral(", "));
    if (!partial.isEmpty())
        lines << QStringLiteral("unvollständig: ") + partial.join(QStringLiteral(", "));
    if (!untouched.isEmpty())
        lines << QStringLiteral("nicht kopiert (leer): ") + untouched.join(QStringLiteral(", "));
    // The last line depends on summary.Resumable: it says how to continue, or that a new start
    // copies every table.
    lines << (summary.Resumable
                  ? QStringLiteral(
                        "Die Übertragung kann fortgesetzt werden: mit denselben Konfigurationsdateien "
                        "und demselben Verzeichnis für das Fehlerprotokoll erneut starten.")
                  : QStringLiteral("Fortsetzen ist nicht möglich (kein Stand im Verzeichnis für das "
                                   "Fehlerprotokoll): ein neuer Start kopiert alle Tabellen."));
    return lines.join(u'\n');
}
