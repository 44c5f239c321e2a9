/*
 * Runs a transfer without a window, driven by command-line options. The options are parsed and
 * checked, a terminal view and a TMigration are built and linked to each other, and the table list
 * is loaded. Everything then goes to TTransferRun, and the way the run ended becomes the process
 * exit code. The terminal view prints per-table progress and asks its questions on stdin, unless
 * --yes answers them. It turns Ctrl-C into the migration's abort: the signal handler sets a flag,
 * and ProcessEvents polls it. IsHeadlessCommandLine decides beforehand whether this path is taken
 * at all.
 */
#include "transfer/headless.h"

#include "config/helpers.h"
#include "db/connect_limit.h"
#include "transfer/compare/transfer_compare.h"
#include "transfer/migration.h"
#include "transfer/table_list.h"
#include "transfer/transfer_run.h"
#include "transfer/transfer_view.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#ifdef _WIN32
#include <io.h>
// The Windows C runtime spells isatty and fileno with a leading underscore; these macros give both
// platforms one name.
#define VNH_ISATTY _isatty
#define VNH_FILENO _fileno
#else
#include <unistd.h>
#define VNH_ISATTY isatty
#define VNH_FILENO fileno
#endif

namespace {

// Only the signal handler writes this flag, and only ProcessEvents reads it. Being volatile
// sig_atomic_t makes a write from inside a handler well defined; the handler can safely do little
// else.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int)
{
    gInterrupted = 1;
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

// Each stream is created on first use and shared by all output in this file, so progress lines,
// messages and their flushes stay in order on each channel.
QTextStream& Out()
{
    static QTextStream out(stdout);
    return out;
}

QTextStream& Err()
{
    static QTextStream err(stderr);
    return err;
}

/// Answers a question on the terminal: true for "j"/"y"; false for anything else or no terminal.
bool AskYes(const QString& question)
{
    // The question is flushed before any input is read, so it shows even when stdout is buffered.
    Out() << question << " [j/N] " << Qt::flush;
    // With no terminal on stdin (a pipe or a service), nothing is read: the question line is
    // closed and the answer is no, so an unattended run never waits.
    if (!VNH_ISATTY(VNH_FILENO(stdin))) {
        Out() << "\n";
        return false;
    }
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    // Only the first character counts: "ja" and "Yes" agree, while an empty line or "n" refuses.
    return !answer.empty() && (answer[0] == 'j' || answer[0] == 'J' || answer[0] == 'y' || answer[0] == 'Y');
}

/// The terminal as the transfer's view: per-table progress with rows per second, the run's questions
/// asked there (or answered yes by --yes).
class TTerminalView : public ITransferView {
public:
    // FTerminal is fixed once, here. On a terminal, progress overwrites a single line using a
    // carriage return and escape codes. Otherwise, progress is printed as whole lines, and less
    // often.
    TTerminalView(int buffer, bool yes)
        : FBuffer(buffer), FTerminal(VNH_ISATTY(VNH_FILENO(stdout))), FYes(yes)
    {}

    void SetMigration(TMigration* migration) { FMigration = migration; }

    // The window's buttons, error counter and progress bar have no form on a terminal. The
    // progress position is only stored, so that Progress() can return it.
    void SetButtons(bool, bool, bool) override {}
    // Empty messages and repeats of the last message are dropped. Between TableStarted and
    // TableFinished, messages are not printed but are still remembered, so the same text arriving
    // just after the table ends stays suppressed.
    void SetMessage(const QString& text) override
    {
        if (!text.isEmpty() && text != FLastMessage && FShowMessages)
            Out() << text << "\n" << Qt::flush;
        FLastMessage = text;
    }
    void SetErrorCount(const QString&) override {}
    void SetProgressMax(int) override {}
    void SetProgress(int position) override { FProgress = position; }
    int Progress() const override { return FProgress; }
    void Repaint() override {}
    // The running work calls this often. The interrupt is acted on only once, because Aborted()
    // becomes true after Abort(). The current table and its total are saved here, so that
    // TableFinished and CancelledTableText can later report how far that table got.
    void ProcessEvents() override
    {
        if (gInterrupted && FMigration && !FMigration->Aborted()) {
            if (FComparing)
                Err() << "\nAbbruch durch Benutzer: der Vergleich wird beendet\n" << Qt::flush;
            else
                Err() << "\nAbbruch durch Benutzer: die laufende Zeile wird beendet, die Tabelle bleibt "
                         "unvollständig\n"
                      << Qt::flush;
            FMigration->Abort();
            FCancelledTable = FTable;
            FCancelledTotal = FTotal;
        }
    }
    // The --buffer value, already checked to lie between 1 and the migration's maximum.
    int TransactionBuffer() override { return FBuffer; }
    void PlainBox(const QString& text) override { Err() << text << "\n" << Qt::flush; }
    void InformationBox(const QString& text) override { Out() << text << "\n" << Qt::flush; }
    void ErrorBox(const QString& text) override { Err() << "Fehler: " << text << "\n" << Qt::flush; }

    void SetVerbose(bool verbose) { FVerbose = verbose; }
    // On a terminal the open progress line is cleared first, so the detail text does not run into
    // it.
    void Detail(const QString& text) override
    {
        if (!FVerbose)
            return;
        if (FTerminal)
            Out() << "\r\033[K";
        Out() << text << "\n" << Qt::flush;
    }

    // Starting FLastPrint at -1000 controls the first report. On a terminal, RowDone prints at
    // once, because 0 - (-1000) is at least 250. Without a terminal, the first line appears once
    // 4000 ms have passed. Messages are held back until the table finishes.
    void TableStarted(const QString& table, int sourceRows) override
    {
        FTable = table;
        FTotal = sourceRows;
        FClock.start();
        FLastPrint = -1000;
        FShowMessages = false;
    }
    // Reports are throttled to at most one per 250 ms on a terminal and one per 5 s otherwise, so
    // printing does not slow the copy down.
    void RowDone(int rowsRead) override
    {
        qint64 now = FClock.elapsed();
        if (now - FLastPrint < (FTerminal ? 250 : 5000))
            return;
        FLastPrint = now;
        PrintProgress(rowsRead, FTerminal ? "\r" : "\n");
    }
    // The rate counts failed rows as well as copied ones, since both were read from the source.
    void TableFinished(const QString& table, qint64 copied, qint64 failed, double seconds) override
    {
        if (FTerminal)
            Out() << "\r\033[K";
        Out() << table << ": " << copied << " Zeilen kopiert";
        if (failed > 0)
            Out() << ", " << failed << " fehlerhaft";
        Out() << QStringLiteral(" (%1 s, %2 Zeilen/s)\n")
                     .arg(seconds, 0, 'f', 1)
                     .arg(Rate(copied + failed, seconds))
              << Qt::flush;
        FShowMessages = true;
        // Only the first finish of the cancelled table is recorded; FCancelledCopied stays at -1
        // until that happens.
        if (table == FCancelledTable && FCancelledCopied < 0)
            FCancelledCopied = copied;
    }
    void StepDone(TRunStep step) override
    {
        if (step == TRunStep::TestConnections)
            Out() << "Verbindungsaufbau erfolgreich\n" << Qt::flush;
        else if (step == TRunStep::Resume)
            Out() << "Die unterbrochene Übertragung wird fortgesetzt\n" << Qt::flush;
    }
    // Ctrl-C ends the work in order only while there is work; before, it ends the program.
    void Working(bool on) override { std::signal(SIGINT, on ? OnInterrupt : SIG_DFL); }
    void CompareStarted(const QString& table) override { Out() << table << ": Vergleich\n" << Qt::flush; }
    // True means go on without the missing reject files: either --yes was given or the user agreed
    // on the terminal.
    bool ConfirmMissingRejects(const QStringList& files) override
    {
        Err() << QStringLiteral("Die abgelehnten Zeilen der unterbrochenen Übertragung fehlen: %1\n")
                     .arg(files.join(QStringLiteral(", ")))
              << Qt::flush;
        return FYes || AskYes(QStringLiteral("Ohne sie fortsetzen?"));
    }
    bool ConfirmDelete(const QStringList&) override
    {
        return FYes || AskYes(QStringLiteral("Daten in Zieldatenbank werden zuvor gelöscht"));
    }
    bool ConfirmAfterEmptying() override
    {
        return FYes || AskYes(QStringLiteral("Tabellen gelöscht...weiter?"));
    }

    // When on is false, messages are dropped outside a table as well.
    void ShowMessages(bool on) { FShowMessages = on; }
    /// Only comparing: a cancel ends the comparison, no copy is cut short.
    void SetComparing(bool on) { FComparing = on; }

    /// After a cancel inside a table: how many of its source rows the target holds, so that nobody
    /// takes the table for complete. "" when no table was cut short.
    QString CancelledTableText() const
    {
        // Empty when no table was cut short, when that table's finish never arrived, or when all
        // its rows arrived. For example, 500 of 500 counts as complete, while 480 of 500 is
        // reported.
        if (FCancelledTable.isEmpty() || FCancelledCopied < 0 || FCancelledCopied >= FCancelledTotal)
            return {};
        return QStringLiteral("Unvollständig: %1 enthält %2 von %3 Zeilen der Quelle; die folgenden Tabellen "
                              "wurden nicht kopiert\n")
            .arg(FCancelledTable)
            .arg(FCancelledCopied)
            .arg(FCancelledTotal);
    }

private:
    // Whole rows per second. When seconds is zero or less, the row count itself is returned, which
    // avoids dividing by zero.
    static qint64 Rate(qint64 rows, double seconds) { return seconds > 0 ? qint64(rows / seconds) : rows; }

    // On a terminal the line ends with an erase-to-end code, which wipes leftovers of a longer
    // earlier line, and stays open to be overwritten. Otherwise each report becomes a line of its
    // own.
    void PrintProgress(int rows, const char* lead)
    {
        double seconds = FClock.elapsed() / 1000.0;
        Out() << lead << FTable << ": " << rows << " / " << FTotal << " Zeilen, " << Rate(rows, seconds)
              << " Zeilen/s" << (FTerminal ? "\033[K" : "") << Qt::flush;
        if (!FTerminal)
            Out() << "\n";
    }

    int FBuffer;
    bool FTerminal;
    bool FYes;
    TMigration* FMigration = nullptr;
    int FProgress = 0;
    QString FLastMessage;
    QString FTable;
    int FTotal = 0;
    QElapsedTimer FClock;
    qint64 FLastPrint = 0;
    bool FShowMessages = true;
    bool FVerbose = false;
    QString FCancelledTable;
    int FCancelledTotal = 0;
    // -1 means the cancelled table has not finished yet; this keeps it apart from a finish with 0
    // rows copied.
    qint64 FCancelledCopied = -1;
    bool FComparing = false;
};

/// The parser's own texts (usage line, headings, help and version options, its errors) in German;
/// Qt's translation files are not loaded without a window.
class TGermanParserTexts : public QTranslator {
public:
    // Only texts of the QCommandLineParser context are answered. An empty result, for any other
    // context or any text missing from the table, lets Qt keep the original English text.
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "QCommandLineParser") != 0)
            return {};
        static const QHash<QByteArray, QString> texts = {
            {"Usage: %1", QStringLiteral("Aufruf: %1")},
            {"[options]", QStringLiteral("[Optionen]")},
            {"Options:", QStringLiteral("Optionen:")},
            {"Arguments:", QStringLiteral("Argumente:")},
            {"Displays help on commandline options.", QStringLiteral("Zeigt diese Hilfe.")},
            {"Displays help including Qt specific options.",
             QStringLiteral("Zeigt diese Hilfe mit den Optionen der Qt-Bibliothek.")},
            {"Displays version information.", QStringLiteral("Zeigt die Version.")},
            {"Unknown option '%1'.", QStringLiteral("Unbekannte Option \"%1\".")},
            {"Unknown options: %1.", QStringLiteral("Unbekannte Optionen: %1.")},
            {"Missing value after '%1'.", QStringLiteral("Nach \"%1\" fehlt ein Wert.")},
            {"Unexpected value after '%1'.", QStringLiteral("Unerwarteter Wert nach \"%1\".")},
        };
        return texts.value(QByteArray(sourceText));
    }
    // Reports itself as not empty, so that Qt consults it even though no translation file was
    // loaded.
    bool isEmpty() const override { return false; }
};

/// A whole number from 1 to `maximum`, nothing else (--buffer, --jobs).
std::optional<int> CountOption(const QString& text, int maximum)
{
    // The pattern allows at most six plain digits, so toInt cannot overflow, and signs, spaces and
    // exponents are refused. "0" matches the pattern but fails the range check. For example, "100"
    // gives 100, while "+5" and "1e3" give nothing.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int value = text.toInt();
    if (value < 1 || value > maximum)
        return std::nullopt;
    return value;
}

// The defaults make value() always return text for buffer, jobs and log-dir, while isSet stays
// false when an option was not given. The exit codes listed in the description are the ones
// RunHeadless returns, so the two have to change together.
void AddOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Kopiert alle Tabellen aus VNH_Tables.txt von der Quell- in die Zieldatenbank.\n"
        "Ohne --source/--target öffnet sich das Programmfenster.\n\n"
        "Exit-Codes: 0 erfolgreich, 2 beendet mit fehlerhaften Zeilen oder nicht kopierten Tabellen\n"
        "(siehe Fehlerprotokoll), "
        "3 abgebrochen (Strg+C oder Nein auf eine Rückfrage), 1 Fehler, 64 falscher Aufruf,\n"
        "4 verglichen, und es gibt Unterschiede, die keine Regel erklärt (--verify, --compare-only;\n"
        "alle Unterschiede in Transfer_Compare.csv neben Transfer_Errors.log).\n"
        "Strg+C wirkt wie \"Abbrechen\": die laufende Zeile wird beendet, die Tabelle bestätigt;\n"
        "ein Vergleich endet binnen einer Sekunde.\n"
        "Eine zweite Übertragung in dieselbe Zieldatenbank oder mit demselben --log-dir wird abgewiesen.\n"
        "Ein Verbindungsaufbau, auf den der Server nicht innerhalb von 15 Sekunden antwortet (oder der\n"
        "Zeit aus ConnectTimeout in der Konfigurationsdatei), endet mit Exit-Code 1."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("source"), QStringLiteral("Konfigurationsdatei der Quelldatenbank."),
                      QStringLiteral("DATEI")});
    parser.addOption({QStringLiteral("target"), QStringLiteral("Konfigurationsdatei der Zieldatenbank."),
                      QStringLiteral("DATEI")});
    parser.addOption({QStringLiteral("tables"),
                      QStringLiteral("Tabellenliste (Vorgabe: VNH_Tables.txt neben dem Programm, sonst im "
                                     "aktuellen Verzeichnis, sonst in $XDG_CONFIG_HOME/VNH)."),
                      QStringLiteral("DATEI")});
    parser.addOption({QStringLiteral("buffer"),
                      QStringLiteral("Größe des Transaktionspuffers, 1 bis 100000 (Vorgabe: 100)."),
                      QStringLiteral("N"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("jobs"),
                      QStringLiteral("Kopiert bis zu N Tabellen gleichzeitig, jede über eigene Verbindungen "
                                     "(1 bis 16, Vorgabe 1). Tabellen, die ein Fremdschlüssel im Ziel "
                                     "verbindet, nacheinander in der Reihenfolge der Liste."),
                      QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("log-dir"),
                      QStringLiteral("Verzeichnis für Transfer_Errors.log (Vorgabe: aktuelles Verzeichnis)."),
                      QStringLiteral("VERZEICHNIS"), QStringLiteral(".")});
    parser.addOption({QStringLiteral("yes"), QStringLiteral("Beantwortet alle Rückfragen mit Ja.")});
    parser.addOption(
        {QStringLiteral("resume"),
         QStringLiteral("Setzt die unterbrochene Übertragung fort, deren Stand im Verzeichnis von "
                        "--log-dir steht (Transfer_State.json): fertige Tabellen bleiben, wie sie "
                        "sind, die unterbrochene wird nach der letzten bestätigten Zeile "
                        "fortgesetzt oder neu kopiert. Fehlen abgelehnte Zeilen des Stands, "
                        "geht es nur mit --yes weiter.")});
    parser.addOption(
        {QStringLiteral("verify"),
         QStringLiteral("Vergleicht jede Tabelle nach dem Kopieren Zeile für Zeile mit der Quelle.")});
    parser.addOption(
        {QStringLiteral("compare-only"),
         QStringLiteral("Vergleicht die Tabellen nur, ohne etwas zu löschen oder zu kopieren.")});
    // For comparisons and tests: every row by its own INSERT statement, as without batches.
    QCommandLineOption rowByRow(QStringLiteral("row-by-row"),
                                QStringLiteral("Schreibt jede Zeile mit einer eigenen Anweisung."));
    // Hidden options are still parsed. IsHeadlessCommandLine does not list them, so on their own
    // they do not select this path.
    rowByRow.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(rowByRow);
    // For finding out why a table is slow: each table's write path and the reason for it.
    QCommandLineOption verbose(QStringLiteral("verbose"),
                               QStringLiteral("Zeigt für jede Tabelle den Schreibweg und seinen Grund."));
    verbose.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(verbose);
}

/// Prints the comparison's summary: heSuccess, heDifferences when it found differences that no rule
/// explains, heFailure when the report could not be written.
int CompareOutcome(const TTransferCompare& compare, const QString& error)
{
    // The summary and the report's path are printed even when writing the report failed; the error
    // then decides the result.
    Out() << "\nVergleich von Quelle und Ziel:\n";
    for (const QString& line : compare.Report().SummaryLines())
        Out() << line << "\n";
    Out() << "Vergleichsbericht: " << QDir::toNativeSeparators(compare.Report().FileName()) << "\n"
          << Qt::flush;
    if (!error.isEmpty()) {
        Err() << "Fehler: " << error << "\n" << Qt::flush;
        return heFailure;
    }
    return compare.Report().HasUnexplained() ? heDifferences : heSuccess;
}

} // namespace

// Runs on the raw argv before any Qt object exists. An argument counts when it equals a listed
// option, or starts with one followed by "=". For example, "--buffer=50" counts but "--buffers"
// does not. -rm744, --row-by-row and --verbose are not listed, so on their own they lead to the
// window.
bool IsHeadlessCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        for (const char* option :
             {"--source", "--target", "--help", "-h", "--version", "-v", "--tables", "--buffer", "--jobs",
              "--log-dir", "--yes", "--resume", "--verify", "--compare-only"}) {
            std::string o = option;
            if (arg == o || arg.rfind(o + "=", 0) == 0)
                return true;
        }
    }
    return false;
}

int RunHeadless(int argc, char** argv)
{
    // The application object has to exist before the translator is installed and before
    // arguments() is read.
    QCoreApplication app(argc, argv);
    TGermanParserTexts germanTexts;
    // Installed before parsing, so that the parser's error, help and usage texts come out in
    // German.
    QCoreApplication::installTranslator(&germanTexts);
    QStringList arguments = app.arguments();
    // "-rm744" as the very first argument asks for a pause after emptying, as in the window.
    const bool pauseAfterEmptying = arguments.size() > 1 && arguments.at(1) == QStringLiteral("-rm744");
    if (pauseAfterEmptying)
        arguments.removeAt(1);

    QCommandLineParser parser;
    AddOptions(parser);
    // parse() is used rather than process(), so that an error goes to this program's stream and
    // returns heUsage instead of Qt ending the process itself.
    if (!parser.parse(arguments)) {
        Err() << parser.errorText() << "\n" << Qt::flush;
        return heUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        Out() << parser.helpText() << Qt::flush;
        return heSuccess;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Out() << "VNH_Transfer " << GetAppVersionStr() << "\n" << Qt::flush;
        return heSuccess;
    }
    // Checked after --help and --version, so those two work without --source and --target.
    if (!parser.isSet(QStringLiteral("source")) || !parser.isSet(QStringLiteral("target"))) {
        Err() << "--source und --target sind nötig (--help zeigt alle Optionen)\n" << Qt::flush;
        return heUsage;
    }
    const bool yes = parser.isSet(QStringLiteral("yes"));
    const std::optional<int> buffer =
        CountOption(parser.value(QStringLiteral("buffer")), TMigration::kMaxTransactionBuffer);
    if (!buffer) {
        Err() << QStringLiteral("--buffer: eine ganze Zahl von 1 bis %1 erwartet, nicht \"%2\"\n")
                     .arg(TMigration::kMaxTransactionBuffer)
                     .arg(parser.value(QStringLiteral("buffer")))
              << Qt::flush;
        return heUsage;
    }
    const std::optional<int> jobs = CountOption(parser.value(QStringLiteral("jobs")), TMigration::kMaxJobs);
    if (!jobs) {
        Err() << QStringLiteral("--jobs: eine ganze Zahl von 1 bis %1 erwartet, nicht \"%2\"\n")
                     .arg(TMigration::kMaxJobs)
                     .arg(parser.value(QStringLiteral("jobs")))
              << Qt::flush;
        return heUsage;
    }

    // The view is created before the migration and so is destroyed after it. SetMigration gives
    // the view the pointer that ProcessEvents needs to abort the run.
    TTerminalView view(*buffer, yes);
    TMigration migration(view);
    view.SetMigration(&migration);
    migration.SetJobs(*jobs);
    if (parser.isSet(QStringLiteral("row-by-row")))
        migration.SetRowByRow(true);
    view.SetVerbose(parser.isSet(QStringLiteral("verbose")));

    // Without --tables, the migration's default path is used.
    QString tablesFile = parser.isSet(QStringLiteral("tables")) ? parser.value(QStringLiteral("tables"))
                                                                : TMigration::DefaultTableListPath();
    migration.SetTableList(LoadTableList(tablesFile));
    // An empty list ends the run before any connection is made; the message comes from
    // TableListProblem for the same file.
    if (migration.TableList().isEmpty()) {
        Err() << TableListProblem(tablesFile) << "\n" << Qt::flush;
        return heFailure;
    }

    TRunOptions options;
    options.SourceFile = parser.value(QStringLiteral("source"));
    options.TargetFile = parser.value(QStringLiteral("target"));
    options.LogFolder = parser.value(QStringLiteral("log-dir"));
    // Without --resume an interrupted state is never taken up.
    options.Resume = parser.isSet(QStringLiteral("resume")) ? TResumeChoice::Always : TResumeChoice::Never;
    options.Verify = parser.isSet(QStringLiteral("verify"));
    options.CompareOnly = parser.isSet(QStringLiteral("compare-only"));
    options.PauseAfterEmptying = pauseAfterEmptying;
    // Makes a Ctrl-C message speak of the comparison ending instead of a table being left
    // incomplete.
    view.SetComparing(options.CompareOnly);
    TTransferRun run(migration, options);
    const TRunEnd result = run.Execute();
    // Checked before Problem, so that a "no" to a question ends as a cancel (exit code 3) rather
    // than as an error.
    if (result.Declined)
        return heCancelled;
    if (!result.Problem.isEmpty()) {
        // Only problems from the comparison step get the error prefix; all other problem texts are
        // printed as they stand.
        Err() << (result.Step == TRunStep::CompareAll ? QStringLiteral("Fehler: ") : QString())
              << result.Problem << "\n"
              << Qt::flush;
        // An attempt given up at its limit closes what it may still open before the program ends: the
        // driver's own time-out ends it a second after the limit, later on a loaded machine.
        if (result.Step == TRunStep::TestConnections)
            WaitForLeftAttempts(8000);
        return heFailure;
    }
    // A compare-only run has no transfer summary. Its result comes from the comparison alone,
    // except that an abort always makes it a cancel.
    if (options.CompareOnly) {
        const int compared = CompareOutcome(*run.Compare(), result.CompareError);
        if (migration.Aborted()) {
            Out() << "Vergleich abgebrochen\n" << Qt::flush;
            return heCancelled;
        }
        return compared;
    }
    const TTransferSummary& summary = *result.Summary;

    Out() << QStringLiteral("\nTabellen: %1, Zeilen kopiert: %2, fehlerhafte Zeilen: %3, Dauer: %4 s\n")
                 .arg(summary.Tables)
                 .arg(summary.RowsCopied)
                 .arg(summary.RowsFailed)
                 .arg(summary.Seconds, 0, 'f', 1);
    // Names the table that was cut short, so a partial copy is not mistaken for a complete one.
    if (summary.Outcome == toCancelled)
        Out() << view.CancelledTableText();
    if (summary.TablesNotOpened > 0)
        Out() << QStringLiteral("Nicht geöffnete Tabellen: %1\n").arg(summary.TablesNotOpened);
    for (const QString& line : std::as_const(summary.SequencesMoved))
        Out() << line << "\n";
    if (summary.SequencesFailed > 0)
        Out() << QStringLiteral("Nicht nachgeführte Sequenzen: %1\n").arg(summary.SequencesFailed);
    // Only a log that was written: when it could not be, the error text above holds the messages.
    if (!summary.ErrorLog.isEmpty())
        Out() << "Fehlerprotokoll: " << summary.ErrorLog << "\n";
    Out() << Qt::flush;
    // The comparison exists only when one ran, as with --verify. A report that could not be
    // written fails the run, unless the run was already cancelled.
    const int compared = run.Compare() ? CompareOutcome(*run.Compare(), result.CompareError) : heSuccess;
    if (compared == heFailure && summary.Outcome != toCancelled)
        return heFailure;
    const bool differences = compared == heDifferences;

    // Unexplained differences outrank failed rows, so an exit code of 2 becomes 4. A cancel stays
    // a cancel whatever the comparison found.
    switch (summary.Outcome) {
    case toSuccess:
        return differences ? heDifferences : heSuccess;
    case toSuccessWithFailedRows:
        return differences ? heDifferences : heFailedRows;
    case toCancelled:
        return heCancelled;
    case toFailed:
        // toFailed, and any outcome not handled above, ends with heFailure after the switch.
        break;
    }
    return heFailure;
}
