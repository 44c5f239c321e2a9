/*
 * Produces pictures of the transfer window in named states without a user. It first builds two
 * SQLite databases, their connection files and a table list in a temporary directory, then drives
 * a form through the steps of the chosen state. Message boxes are answered automatically, and the
 * form's dialogs are grabbed through the ShowDialog hook of the services. A running copy is
 * captured by a form subclass that checks the progress on each event pass and then aborts the run.
 * The exit code is 0 for a written picture, 1 when none was written, and 64 for an unknown state.
 */
#include "transfer/ui/screenshot.h"

#include "config/ini_file.h"
#include "db/connection.h"
#include "db/database_system.h"
#include "gui/background_attempt.h"
#include "gui/dialogs.h"
#include "transfer/ui/form_migration.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The table name that lblMsg must show before the running picture is taken, so the picture always
// shows this table being copied.
const QString kMeasurements = QStringLiteral("VNH_Messwerte");

/// Answers every box with OK or Yes and writes its text to stderr.
class TAnsweringBoxes : public IMessageBoxes {
public:
    void Error(const QString& text) override { Print("Fehler", text); }
    void Information(const QString& text) override { Print("Information", text); }
    void Plain(const QString& text) override { Print("Meldung", text); }
    // Answering OK and Yes keeps every question from halting the unattended run, while the text
    // still reaches stderr to be read afterwards.
    TBoxAnswer WarningOkCancel(const QString& text) override
    {
        Print("Warnung", text);
        return baOk;
    }
    TBoxAnswer ConfirmYesNo(const QString& text) override
    {
        Print("Frage", text);
        return baYes;
    }

private:
    static void Print(const char* kind, const QString& text)
    {
        std::fprintf(stderr, "%s: %s\n", kind, qPrintable(text));
    }
};

/// Takes the picture in the middle of the copy of the measurements, then cancels the run.
class TRunningShotForm : public TFrm_Migration {
public:
    TRunningShotForm(const TFrm_MigrationServices& services, QString file)
        : TFrm_Migration(services), File(std::move(file))
    {}
    // True once the picture was written, or when no file was given and the run was marked done.
    // The caller also sets it beforehand so that this hook neither takes a picture nor aborts a
    // run that must finish.
    bool Saved = false;

    // Runs the base event pass first, then checks whether the moment for the picture has come.
    void ProcessEvents() override
    {
        TFrm_Migration::ProcessEvents();
        // The hook does nothing until the measurements table is being copied and the bar has
        // reached half its maximum. With a maximum of 1000, every pass below 500 returns here.
        // After that, a pass without the rate text still goes on from 900 (nine tenths), so a fast
        // copy gets its picture before it ends.
        if (Saved || lblMsg->text() != kMeasurements || Progress() < ProgressBar->maximum() / 2)
            return;
        // With rows per second and time left once the engine has measured them.
        if (!lblProgress->text().contains(QStringLiteral("Zeilen/s")) &&
            Progress() < ProgressBar->maximum() * 9 / 10)
            return;
        // An empty file name only marks the run as done, so the cancelled state still gets its
        // abort without a picture of the window.
        if (!File.isEmpty()) {
            // Repainting before the grab puts the latest progress text into the picture.
            Repaint();
            Saved = grab().save(File);
        } else {
            Saved = true;
        }
        // The abort follows the picture, so the run ends soon after it is taken.
        Migration().Abort();
    }
    QString File; // "": cancelled without a picture
};

// Writes a connection file: the SQLite format as both provider name and provider type, the
// database path, and Direct set to true. The source and target edits are later pointed at these
// files.
void WriteConfig(const QString& fileName, const QString& database)
{
    TIniFile ini(fileName);
    const QString section = QStringLiteral("Korvinconnection");
    const QString format = DatabaseSystem(dbpSQLite).Format;
    ini.WriteString(section, QStringLiteral("ProviderName"), format);
    ini.WriteString(section, QStringLiteral("ProviderType"), format);
    ini.WriteString(section, QStringLiteral("Database"), database);
    ini.WriteBool(section, QStringLiteral("Direct"), true);
}

/// Source with stations and a few thousand measurements, some negative; the target refuses those.
void CreateSampleDatabases(const QDir& dir)
{
    // %1 in the second statement takes the column constraint. It is empty for the source and a
    // check refusing negative values for the target.
    const QString schema[] = {
        QStringLiteral(
            "create table VNH_Stationen (ID integer primary key, KennNr varchar(20), Name varchar(80))"),
        QStringLiteral(
            "create table VNH_Messwerte (ID integer primary key, StationID integer, Zeit timestamp, "
            "Wert double precision %1)"),
    };
    // Both files get the same two tables, but only the source is filled. The target stays empty,
    // with its check constraint in place.
    for (const char* name : {"quelle.db", "ziel.db"}) {
        TConnection connection;
        connection.ProviderName = QStringLiteral("SQLite");
        connection.Database = dir.filePath(QString::fromLatin1(name));
        // This option is set before Open because neither file exists yet in the fresh directory.
        connection.SetSpecificOption(QStringLiteral("SQLite.CreateDatabase"), QStringLiteral("True"));
        connection.Open();
        const bool target = QString::fromLatin1(name) == QStringLiteral("ziel.db");
        connection.ExecSQL(schema[0]);
        // For the target this reads "Wert double precision check (Wert >= 0)", so every negative
        // source value fails on insert there.
        connection.ExecSQL(schema[1].arg(target ? QStringLiteral("check (Wert >= 0)") : QString()));
        if (target)
            continue;
        // All inserts go into one transaction, which is committed after the last row.
        connection.StartTransaction();
        // The first arg fills both %1 and the second fills %2 with three zero-padded digits: i = 7
        // gives the values (7, 'ST007', 'Messstelle 7').
        for (int i = 1; i <= 12; ++i)
            connection.ExecSQL(
                QStringLiteral("insert into VNH_Stationen values (%1, 'ST%2', 'Messstelle %1')")
                    .arg(i)
                    .arg(i, 3, 10, QLatin1Char('0')));
        // For example, i = 97 gives station 97 % 12 + 1 = 2, day 97 % 28 + 1 = 14 and Wert -1.5.
        // Every multiple of 97 is negative, which makes 41 of the 4000 rows. The others are i *
        // 0.25, so i = 4 gives 1.
        for (int i = 1; i <= 4000; ++i)
            connection.ExecSQL(
                QStringLiteral("insert into VNH_Messwerte values (%1, %2, '2023-05-%3 12:00:00', %4)")
                    .arg(i)
                    .arg(i % 12 + 1)
                    .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                    .arg(i % 97 == 0 ? -1.5 : i * 0.25));
        connection.Commit();
    }
}

} // namespace

std::optional<TScreenshotArgs> ParseScreenshotArgs(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--screenshot"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    TScreenshotArgs args;
    args.File = arguments.at(at + 1);
    const qsizetype stateAt = arguments.indexOf(QStringLiteral("--screenshot-state"));
    if (stateAt >= 0 && stateAt + 1 < arguments.size())
        args.State = arguments.at(stateAt + 1);
    return args;
}

int RunScreenshot(const TScreenshotArgs& args)
{
    // The accepted states. Any other state is rejected with exit code 64 before anything is
    // created, and the list is printed to stderr.
    static const QStringList states = {QStringLiteral("idle"),           QStringLiteral("nolist"),
                                       QStringLiteral("connected"),      QStringLiteral("running"),
                                       QStringLiteral("verified"),       QStringLiteral("result"),
                                       QStringLiteral("cancelled"),      QStringLiteral("tables"),
                                       QStringLiteral("tables-missing"), QStringLiteral("testing")};
    if (!states.contains(args.State)) {
        std::fprintf(stderr, "unknown state %s (%s)\n", qPrintable(args.State),
                     qPrintable(states.join(QStringLiteral(", "))));
        return 64;
    }

    // The temporary directory and everything written into it are removed when work goes out of
    // scope, after the event loop has ended.
    QTemporaryDir work;
    const QDir dir(work.path());
    CreateSampleDatabases(dir);
    WriteConfig(dir.filePath(QStringLiteral("quelle.vdbcfg")), dir.filePath(QStringLiteral("quelle.db")));
    WriteConfig(dir.filePath(QStringLiteral("ziel.vdbcfg")), dir.filePath(QStringLiteral("ziel.db")));
    QFile list(dir.filePath(QStringLiteral("VNH_Tables.txt")));
    // Two CRLF-ended lines with the stations first and the measurements second; only the
    // measurements line carries '+' in its second field.
    if (list.open(QIODevice::WriteOnly))
        list.write("VNH_Stationen;;#\r\nVNH_Messwerte;+;#\r\n");
    list.close();

    if (args.State == QStringLiteral("verified")) {
        // A station whose name something in the target changes behind the copy: a differing table.
        TConnection target;
        target.ProviderName = QStringLiteral("SQLite");
        target.Database = dir.filePath(QStringLiteral("ziel.db"));
        target.Open();
        target.ExecSQL(
            QStringLiteral("create trigger VNH_Stationen_Aendern after insert on VNH_Stationen "
                           "when new.ID = 7 begin update VNH_Stationen set Name = Name || ' (geändert)' "
                           "where ID = 7; end"));
    }

    TAnsweringBoxes boxes;
    TFrm_MigrationServices services;
    services.Boxes = &boxes;
    services.Arguments = QStringList();
    // Both missing states point the list path at fehlt.txt, which is never written, and give three
    // places to report as searched.
    const bool missing =
        args.State == QStringLiteral("nolist") || args.State == QStringLiteral("tables-missing");
    services.TableListPath = missing ? dir.filePath(QStringLiteral("fehlt.txt")) : list.fileName();
    if (missing)
        services.TableListPlaces = {QStringLiteral("/usr/bin/VNH_Tables.txt"),
                                    dir.filePath(QStringLiteral("fehlt.txt")),
                                    QDir::home().filePath(QStringLiteral(".config/VNH/VNH_Tables.txt"))};
    // The user's remembered entries stay out of the pictures.
    services.SettingsFile = dir.filePath(QStringLiteral("settings.ini"));
    // The dialogs of the run's end and of the table list are the pictures of their states.
    bool dialogSaved = false;
    // These states take their picture from a dialog rather than the window. dialogSaved lets only
    // the first dialog shown be grabbed.
    const bool dialogState =
        args.State == QStringLiteral("verified") || args.State == QStringLiteral("result") ||
        args.State == QStringLiteral("cancelled") || args.State.startsWith(QStringLiteral("tables"));
    // In other states, and after the first picture, the hook returns before showing the dialog at
    // all. Otherwise processEvents lets the dialog lay out before it is grabbed to the file.
    services.ShowDialog = [&](QDialog& dialog) {
        if (!dialogState || dialogSaved)
            return;
        dialog.show();
        QApplication::processEvents();
        dialogSaved = dialog.grab().save(args.File);
    };
    // Only the running state hands the form a file, so only then is the window captured mid-copy.
    // For cancelled, the form gets none and just aborts, and the dialog that follows becomes the
    // picture.
    TRunningShotForm form(services, args.State == QStringLiteral("running") ? args.File : QString());
    form.show();

    // Stays 1 if the event loop ends before the timer's step sets it.
    int exitCode = 1;
    // The 200 ms delay lets the window appear before the steps start. The steps run inside the
    // event loop started below, which they end with QApplication::exit.
    QTimer::singleShot(200, &form, [&] {
        const bool verified = args.State == QStringLiteral("verified");
        const bool runs = args.State == QStringLiteral("running") || verified ||
                          args.State == QStringLiteral("result") || args.State == QStringLiteral("cancelled");
        // The connected state and every run state fill in both connection files and the error
        // directory before pressing Button3.
        if (args.State == QStringLiteral("connected") || runs) {
            form.edSrc->setText(dir.filePath(QStringLiteral("quelle.vdbcfg")));
            form.edDst->setText(dir.filePath(QStringLiteral("ziel.vdbcfg")));
            form.edErrDir->setText(dir.path());
            form.Button3Click();
        }
        bool saved = false;
        if (args.State == QStringLiteral("running") || args.State == QStringLiteral("cancelled")) {
            // Small transactions, so that the copy lasts long enough to be measured.
            form.edTransactionBuffer->setText(QStringLiteral("5"));
            form.Button1Click();
            // For running, the picture comes from the form's hook; for cancelled, it comes from
            // the dialog shown after the abort.
            saved = args.State == QStringLiteral("running") ? form.Saved : dialogSaved;
        } else if (runs) {
            // The whole run (compared, for "verified"); the picture shows the result.
            form.Saved = true;
            form.chbxVerify->setChecked(verified);
            form.Button1Click();
            saved = dialogSaved;
        } else if (args.State == QStringLiteral("testing")) {
            // A connection test waiting for its server: the window with its busy dialog over it.
            TBackgroundAttempt attempt(&form);
            // A second timer fires 300 ms later, while the attempt is running. It grabs the screen
            // area covering both the window and the busy dialog, then cancels the attempt. The
            // worker below checks Cancelled every 20 ms and stops after that.
            QTimer::singleShot(300, &form, [&] {
                if (QProgressDialog* busy = attempt.BusyDialog()) {
                    const QRect area = form.frameGeometry().united(busy->frameGeometry());
                    saved = form.screen()->grabWindow(0).copy(area).save(args.File);
                }
                attempt.Cancel();
            });
            attempt.Run(QStringLiteral("Verbindung zu Quelle und Ziel wird aufgebaut …"), [&] {
                while (!attempt.Cancelled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
        } else if (args.State.startsWith(QStringLiteral("tables"))) {
            // The table list dialog passes through the ShowDialog hook, which writes the picture.
            form.ShowTableList();
            saved = dialogSaved;
        } else {
            // The idle and nolist states grab the window as it stands.
            saved = form.grab().save(args.File);
        }
        if (!saved)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args.File));
        exitCode = saved ? 0 : 1;
        QApplication::exit(exitCode);
    });
    QApplication::exec();
    return exitCode;
}
