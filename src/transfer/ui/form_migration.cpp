#include "transfer/ui/form_migration.h"

#include "config/helpers.h"
#include "config/ini_file.h"
#include "db/db_error.h"
#include "gui/application.h"
#include "gui/background_attempt.h"
#include "gui/dialogs.h"
#include "transfer/compare/transfer_compare.h"
#include "transfer/table_list.h"
#include "transfer/transfer_run.h"
#include "transfer/ui/recent_entries.h"
#include "transfer/ui/run_result_dialog.h"
#include "transfer/ui/run_texts.h"
#include "transfer/ui/table_list_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

const QString TFrm_Migration::ConfigFilter =
    QStringLiteral("Database config files for Varnholt (*.vdbcfg)|*.vdbcfg");

namespace {

constexpr int kClientWidth = 470;
constexpr int kClientHeight = 355;
// The row loop reports after every row; the window takes events and shows figures at most this often.
constexpr qint64 kDisplayIntervalMs = 50;
// Bars up to this many steps (the emptying's tables) move with every step.
constexpr int kStepwiseProgressMax = 1000;

QFont MigrationWindowFont()
{
    QFont font;
    // Narrow faces first: the window's fixed size was laid out for Tahoma.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    return font;
}

QToolButton* BrowseButton(const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("…"));
    button->setToolTip(toolTip);
    return button;
}

/// An edit that offers the entries chosen before in its drop-down list and starts empty.
QComboBox* RecentCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(20);
    // Whole paths are offered as they are, not cut down to what was typed.
    combo->setCompleter(nullptr);
    return combo;
}

/// A caption above an edit, with an optional browse button right of the edit.
void AddCaptioned(QVBoxLayout* layout, QLabel* caption, QWidget* edit, QToolButton* button)
{
    caption->setBuddy(edit);
    layout->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(edit, 1);
    if (button)
        row->addWidget(button);
    layout->addLayout(row);
    layout->addSpacing(4);
}

/// Digits only, and never more than the largest buffer: 0 or an empty field may stand while typing
/// and become the nearest allowed value when the field is left.
class TBufferValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        if (input.isEmpty())
            return Intermediate;
        for (QChar ch : std::as_const(input)) {
            if (!ch.isDigit() || ch.unicode() > 127)
                return Invalid;
        }
        if (input.size() > 6 || input.toInt() > TMigration::kMaxTransactionBuffer)
            return Invalid;
        return input.toInt() >= 1 && !input.startsWith(u'0') ? Acceptable : Intermediate;
    }
    void fixup(QString& input) const override
    {
        input = QString::number(TMigration::TransactionBufferValue(input));
    }
};

/// Hands the test's cancel flag to both connections for as long as it lives.
struct TConnectionsCancel {
    TConnectionsCancel(TMigration& migration, const TCancelFlag& flag) : Migration(migration)
    {
        Migration.SrcConnection().CancelFlag = flag;
        Migration.DstConnection().CancelFlag = flag;
    }
    ~TConnectionsCancel()
    {
        Migration.SrcConnection().CancelFlag.reset();
        Migration.DstConnection().CancelFlag.reset();
    }
    TMigration& Migration;
};

} // namespace

TFrm_Migration::TFrm_Migration(const TFrm_MigrationServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FBoxes(services.Boxes), FFileDialogs(services.FileDialogs), FGroupDir(services.GroupDir),
      FTableListPath(services.TableListPath), FTableListPlaces(services.TableListPlaces),
      FShowDialog(services.ShowDialog), FRecent(std::make_unique<TRecentEntries>(services.SettingsFile))
{
    if (!FBoxes) {
        FOwnBoxes = std::make_unique<TWidgetMessageBoxes>(this);
        FBoxes = FOwnBoxes.get();
    }
    if (!FFileDialogs) {
        FOwnFileDialogs = std::make_unique<TWidgetFileDialogs>(this);
        FFileDialogs = FOwnFileDialogs.get();
    }
    if (!FGroupDir)
        FGroupDir = [] { return GetGroupDir(); };
    if (FTableListPlaces.isEmpty())
        FTableListPlaces =
            FTableListPath.isEmpty() ? TableListCandidates(GetExeDir()) : QStringList{FTableListPath};
    if (FTableListPath.isEmpty())
        FTableListPath = TMigration::DefaultTableListPath();
    FArguments = services.Arguments ? *services.Arguments : QCoreApplication::arguments().mid(1);

    setFont(MigrationWindowFont());
    CreateControls();
    setFixedSize(kClientWidth, kClientHeight);
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TFrm_Migration::~TFrm_Migration()
{
    FormDestroy();
}

void TFrm_Migration::CreateControls()
{
    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(6, 6, 6, 6);

    PageControl = new QTabWidget(this);
    mainLayout->addWidget(PageControl);
    auto* page = new QWidget(PageControl);
    PageControl->addTab(page, QStringLiteral("Datenbanken"));

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(1);

    Label1 = new QLabel(QStringLiteral("Konfigurationsdatei der Quelldatenbank"), page);
    cbSrc = RecentCombo(page);
    edSrc = cbSrc->lineEdit();
    btnSrc = BrowseButton(QStringLiteral("Datei auswählen"), page);
    AddCaptioned(layout, Label1, cbSrc, btnSrc);

    Label2 = new QLabel(QStringLiteral("Konfigurationsdatei der Zieldatenbank"), page);
    cbDst = RecentCombo(page);
    edDst = cbDst->lineEdit();
    btnDst = BrowseButton(QStringLiteral("Datei auswählen"), page);
    AddCaptioned(layout, Label2, cbDst, btnDst);

    Label5 = new QLabel(QStringLiteral("Größe des Transaktionspuffers"), page);
    edTransactionBuffer = new QLineEdit(QStringLiteral("100"), page);
    edTransactionBuffer->setValidator(new TBufferValidator(edTransactionBuffer));
    edTransactionBuffer->setAlignment(Qt::AlignRight);
    edTransactionBuffer->setFixedWidth(90);
    {
        Label5->setBuddy(edTransactionBuffer);
        layout->addWidget(Label5);
        auto* row = new QHBoxLayout;
        row->addWidget(edTransactionBuffer);
        row->addSpacing(20);
        // Tables copied at once, each over connections of its own.
        lblJobs = new QLabel(QStringLiteral("Parallele Verbindungen"), page);
        sbJobs = new QSpinBox(page);
        sbJobs->setRange(1, TMigration::kMaxJobs);
        sbJobs->setValue(1);
        lblJobs->setBuddy(sbJobs);
        row->addWidget(lblJobs);
        row->addWidget(sbJobs);
        row->addSpacing(20);
        chbxVerify = new QCheckBox(QStringLiteral("Nach dem Kopieren prüfen"), page);
        row->addWidget(chbxVerify);
        row->addStretch(1);
        layout->addLayout(row);
        layout->addSpacing(4);
    }

    Label3 = new QLabel(QStringLiteral("Verzeichnis für Fehlerprotokoll (Transfer_Errors.log)"), page);
    cbErrDir = RecentCombo(page);
    edErrDir = cbErrDir->lineEdit();
    btnErrDir = BrowseButton(QStringLiteral("Verzeichnis auswählen"), page);
    AddCaptioned(layout, Label3, cbErrDir, btnErrDir);

    lblTables = new QLabel(page);
    lblTables->setTextFormat(Qt::RichText);
    lblTables->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    layout->addWidget(lblTables);

    layout->addSpacing(4);
    ProgressBar = new QProgressBar(page);
    ProgressBar->setObjectName(QStringLiteral("Progress"));
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);

    {
        auto* row = new QHBoxLayout;
        lblMsg = new QLabel(page);
        lblErrCaption = new QLabel(QStringLiteral("Fehlerhafte Zeilen:"), page);
        lblErr = new QLabel(page);
        // Room for a line of text from the start, so nothing moves when the first message comes.
        lblMsg->setMinimumHeight(lblMsg->fontMetrics().height());
        lblErr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblErr->setToolTip(QStringLiteral("Fehlerhafte Zeilen"));
        lblErrCaption->setToolTip(
            QStringLiteral("Zeilen, die das Ziel abgelehnt hat (siehe Transfer_Errors.log)"));
        lblErrCaption->hide();
        row->addWidget(lblMsg, 1);
        row->addWidget(lblErrCaption);
        row->addWidget(lblErr);
        layout->addSpacing(2);
        layout->addLayout(row);
        lblProgress = new QLabel(page);
        lblProgress->setMinimumHeight(lblProgress->fontMetrics().height());
        layout->addWidget(lblProgress);
    }
    layout->addStretch(1);

    {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        Button3 = new QPushButton(QStringLiteral("Verbindung testen"), page);
        Button1 = new QPushButton(QStringLiteral("Migration starten"), page);
        Button2 = new QPushButton(QStringLiteral("Abbrechen"), page);
        for (QPushButton* button : {Button3, Button1, Button2}) {
            button->setAutoDefault(false);
            button->setMinimumWidth(120);
            row->addWidget(button);
        }
        row->addStretch(1);
        layout->addLayout(row);
    }

    Button1->installEventFilter(this);

    connect(btnSrc, &QToolButton::clicked, this, [this] { BrowseConfigFile(edSrc, edSrcInitialDir); });
    connect(btnDst, &QToolButton::clicked, this, [this] { BrowseConfigFile(edDst, edDstInitialDir); });
    connect(btnErrDir, &QToolButton::clicked, this, [this] { BrowseErrDir(); });
    // The start works on the connections of the last test: what that test was given must not change
    // behind it.
    for (QLineEdit* edit : {edSrc, edDst, edErrDir})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (FBusy)
                return;
            if (Button1->isEnabled())
                FChangedAfterTest = true;
            Button1->setEnabled(false);
            UpdateStartToolTip();
        });
    // Chosen from the list, by the browse button or typed in: an unfinished run of these files is
    // offered then, not only after the start.
    for (QLineEdit* edit : {edSrc, edDst, edErrDir})
        connect(edit, &QLineEdit::editingFinished, this, [this] { OfferResume(); });
    for (QComboBox* combo : {cbSrc, cbDst, cbErrDir})
        connect(combo, &QComboBox::activated, this, [this] { OfferResume(); });
    connect(lblTables, &QLabel::linkActivated, this, [this] { ShowTableList(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
}

void TFrm_Migration::FormCreate()
{
    FMigration = std::make_unique<TMigration>(*this);
    setWindowTitle(QStringLiteral("Transferprogramm für Varnholt (Vers. %1)").arg(GetAppVersionStr()));

    // Without a group directory the name would point at the root of the file system.
    QString configDir = FGroupDir();
    if (!configDir.isEmpty()) {
        if (!configDir.endsWith(QDir::separator()) && !configDir.endsWith(u'/'))
            configDir += QDir::separator();
        configDir += QStringLiteral("KDBCFG");
        if (QFileInfo(configDir).isDir()) {
            edSrcInitialDir = configDir;
            edDstInitialDir = edSrcInitialDir;
        }
    }

    lblMsg->clear();
    lblErr->clear();
    SetButtons(true, false, false);

    QStringList tables;
    if (QFileInfo::exists(FTableListPath))
        tables = LoadTableList(FTableListPath);
    FMigration->SetTableList(tables);
    const QString listName = QFileInfo(FTableListPath).fileName().toHtmlEscaped();
    if (!QFileInfo::exists(FTableListPath))
        lblTables->setText(QStringLiteral("Tabellenliste: <a href=\"list\">nicht gefunden</a>"));
    else
        lblTables->setText(QStringLiteral("Tabellenliste: <a href=\"list\">%1</a> (%2 Tabellen)")
                               .arg(listName)
                               .arg(tables.size()));
    lblTables->setToolTip(QDir::toNativeSeparators(QFileInfo(FTableListPath).absoluteFilePath()));
    LoadRecentEntries();
    UpdateStartToolTip();
}

void TFrm_Migration::FormShow()
{
    if (!FMigration->TableList().isEmpty()) {
        OfferLastRun();
        return;
    }
    cbSrc->setEnabled(false);
    cbDst->setEnabled(false);
    btnSrc->setEnabled(false);
    btnDst->setEnabled(false);
    // The words the user knows for a missing list come first; then every place it was looked for.
    if (QFileInfo::exists(FTableListPath)) {
        FBoxes->Error(TableListProblem(FTableListPath));
        return;
    }
    QStringList places;
    for (const QString& place : std::as_const(FTableListPlaces))
        places << QDir::toNativeSeparators(QFileInfo(place).absoluteFilePath());
    FBoxes->Error(QStringLiteral("Die Datei \"VNH_Tables.txt\" wurde nicht gefunden. Gesucht in:\n") +
                  places.join(u'\n'));
}

void TFrm_Migration::OfferLastRun()
{
    // The fields start empty; only an unfinished run of the files used last is offered, and its
    // files are filled in when the user takes it up.
    const QString src = FRecent->Entries(QStringLiteral("Source")).value(0);
    const QString dst = FRecent->Entries(QStringLiteral("Target")).value(0);
    const QString dir = FRecent->Entries(QStringLiteral("LogFolder")).value(0);
    if (src.isEmpty() || dst.isEmpty() || dir.isEmpty())
        return;
    const auto run = TMigration::UnfinishedRun(dir, src, dst, FMigration->TableList());
    if (!run)
        return;
    edSrc->setText(src);
    edDst->setText(dst);
    edErrDir->setText(dir);
    if (!AskResume(*run)) {
        edSrc->clear();
        edDst->clear();
        edErrDir->clear();
        FResumeKey.clear();
    }
}

void TFrm_Migration::FormDestroy()
{
    // The connectors and connections go with the migration, before the controls it reports to.
    FMigration.reset();
}

void TFrm_Migration::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    FormShow();
}

void TFrm_Migration::closeEvent(QCloseEvent* event)
{
    // The connection test works on the migration's connections: it ends first.
    if (FAttempt) {
        FAttempt->Cancel();
        event->ignore();
        return;
    }
    // Closing in the middle of emptying or copying would leave the work running without a window:
    // the close asks as "Abbrechen" does, and the window goes when the run has ended.
    if (FBusy) {
        event->ignore();
        if (!FMigration->Aborted() && FBoxes->ConfirmYesNo(QStringLiteral("Wirklich abbrechen?")) == baYes)
            FMigration->Abort();
        return;
    }
    QWidget::closeEvent(event);
}

bool TFrm_Migration::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Button1 && event->type() == QEvent::EnabledChange)
        UpdateStartToolTip();
    return QWidget::eventFilter(watched, event);
}

void TFrm_Migration::UpdateStartToolTip()
{
    if (Button1->isEnabled())
        FChangedAfterTest = false;
    QString tip;
    if (FBusy)
        tip = QStringLiteral("Die Übertragung läuft");
    else if (Button1->isEnabled())
        tip = QStringLiteral(
            "Leert die Tabellen der Liste in der Zieldatenbank und kopiert sie aus der Quelle");
    else if (FChangedAfterTest)
        tip = QStringLiteral("Quelle, Ziel oder Verzeichnis wurden nach dem Verbindungstest geändert: bitte "
                             "erneut \"Verbindung testen\"");
    else
        tip = QStringLiteral("Erst \"Verbindung testen\": gestartet wird nur mit geprüften Verbindungen");
    Button1->setToolTip(tip);
}

void TFrm_Migration::ShowDialog(QDialog& dialog)
{
    if (FShowDialog)
        FShowDialog(dialog);
    else
        dialog.exec();
}

void TFrm_Migration::ShowTableList()
{
    const bool found = !FMigration->TableList().isEmpty();
    TTableListDialog dialog(found ? QFileInfo(FTableListPath).absoluteFilePath() : QString(),
                            FMigration->TableList(), FTableListPlaces, this);
    ShowDialog(dialog);
}

void TFrm_Migration::LoadRecentEntries()
{
    const std::pair<QComboBox*, const char*> fields[] = {
        {cbSrc, "Source"}, {cbDst, "Target"}, {cbErrDir, "LogFolder"}};
    for (const auto& [combo, key] : fields) {
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItems(FRecent->Entries(QString::fromLatin1(key)));
        // The fields start empty; the entries wait in the list.
        combo->setCurrentIndex(-1);
        combo->clearEditText();
    }
}

void TFrm_Migration::RememberEntries()
{
    FRecent->Add(QStringLiteral("Source"), edSrc->text());
    FRecent->Add(QStringLiteral("Target"), edDst->text());
    FRecent->Add(QStringLiteral("LogFolder"), edErrDir->text());
    const QStringList fields = {edSrc->text(), edDst->text(), edErrDir->text()};
    // Refilling the lists would change the edits' texts, which locks the start.
    const QSignalBlocker a(edSrc), b(edDst), c(edErrDir);
    const std::pair<QComboBox*, const char*> combos[] = {
        {cbSrc, "Source"}, {cbDst, "Target"}, {cbErrDir, "LogFolder"}};
    int i = 0;
    for (const auto& [combo, key] : combos) {
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItems(FRecent->Entries(QString::fromLatin1(key)));
        combo->setEditText(fields.at(i++));
    }
}

QString TFrm_Migration::ResumeKey() const
{
    return edSrc->text() + u'\n' + edDst->text() + u'\n' + edErrDir->text();
}

bool TFrm_Migration::AskResume(const TUnfinishedRun& run)
{
    FResumeKey = ResumeKey();
    FResumeAccepted =
        FBoxes->ConfirmYesNo(
            QStringLiteral(
                "Eine unterbrochene Übertragung dieser Datenbanken und Tabellen wurde gefunden. Soll sie "
                "fortgesetzt werden?\n"
                "Fertig: %1 von %2 Tabellen, bestätigt: %3 Zeilen. Fortgesetzt bleiben fertige Tabellen, "
                "wie sie sind, und die unterbrochene geht nach ihrer letzten bestätigten Zeile weiter.")
                .arg(run.TablesDone)
                .arg(run.Tables)
                .arg(Count(run.RowsCommitted))) == baYes;
    return FResumeAccepted;
}

void TFrm_Migration::OfferResume()
{
    if (FBusy || edSrc->text().isEmpty() || edDst->text().isEmpty() || edErrDir->text().isEmpty() ||
        ResumeKey() == FResumeKey)
        return;
    if (const auto run = TMigration::UnfinishedRun(edErrDir->text(), edSrc->text(), edDst->text(),
                                                   FMigration->TableList()))
        AskResume(*run);
}

// As answered when the files were chosen, else asked now.
bool TFrm_Migration::ConfirmResume(const TUnfinishedRun& run)
{
    if (ResumeKey() == FResumeKey)
        return FResumeAccepted;
    return AskResume(run);
}

bool TFrm_Migration::ConfirmMissingRejects(const QStringList& files)
{
    return FBoxes->ConfirmYesNo(QStringLiteral("Die abgelehnten Zeilen der unterbrochenen Übertragung "
                                               "fehlen: %1\nOhne sie fortsetzen?")
                                    .arg(files.join(QStringLiteral(", ")))) == baYes;
}

bool TFrm_Migration::ConfirmDelete(const QStringList& tables)
{
    return FBoxes->WarningOkCancel(DeleteQuestion(tables)) == baOk;
}

bool TFrm_Migration::ConfirmAfterEmptying()
{
    return FBoxes->ConfirmYesNo(QStringLiteral("Tabellen gelöscht...weiter?")) == baYes;
}

QString TFrm_Migration::DeleteQuestion(const QStringList& tables)
{
    const TConnection& target = FMigration->DstConnection();
    QString database = QDir::toNativeSeparators(target.Database);
    if (!target.Server.isEmpty())
        database += QStringLiteral(" auf ") + target.Server +
                    (target.Port > 0 ? u':' + QString::number(target.Port) : QString());
    QStringList named;
    for (const QString& table : tables) {
        if (!table.isEmpty())
            named << table;
    }
    return QStringLiteral("Daten in Zieldatenbank werden zuvor gelöscht\nZiel: %1\nTabellen: %2")
        .arg(database, named.join(QStringLiteral(", ")));
}

void TFrm_Migration::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const EDatabaseError& e) {
        FBoxes->Error(e.Message());
    } catch (const EIniWriteError& e) {
        FBoxes->Error(e.Message());
    } catch (const std::exception& e) {
        FBoxes->Error(QString::fromUtf8(e.what()));
    }
}

void TFrm_Migration::BrowseConfigFile(QLineEdit* edit, const QString& initialDir)
{
    QString startDir = initialDir;
    if (!edit->text().isEmpty())
        startDir = QFileInfo(edit->text()).absolutePath();
    const QString fileName = FFileDialogs->OpenFile(QStringLiteral("Öffnen"), startDir, ConfigFilter);
    if (!fileName.isEmpty()) {
        edit->setText(QDir::toNativeSeparators(fileName));
        OfferResume();
    }
}

void TFrm_Migration::BrowseErrDir()
{
    const QString dir =
        FFileDialogs->Directory(QStringLiteral("Verzeichnis für Fehlerprotokoll"), edErrDir->text());
    if (!dir.isEmpty()) {
        edErrDir->setText(QDir::toNativeSeparators(dir));
        OfferResume();
    }
}

void TFrm_Migration::Button3Click()
{
    Button1->setEnabled(false);
    QString error;
    bool finished = false;
    {
        TWaitCursor waitCursor;
        // Off the window's thread: a server that never answers must not freeze the window.
        TBackgroundAttempt attempt(this);
        FAttempt = &attempt;
        TConnectionsCancel cancel(*FMigration, attempt.CancelFlag());
        const QString src = edSrc->text(), dst = edDst->text(), errDir = edErrDir->text();
        finished = attempt.Run(QStringLiteral("Verbindung zu Quelle und Ziel wird aufgebaut …"),
                               [&] { error = FMigration->TestConnections(src, dst, errDir); });
        FAttempt = nullptr;
    }
    if (!finished)
        return;
    if (!error.isEmpty()) {
        FBoxes->Error(error);
        return;
    }
    Button1->setEnabled(true);
    FBoxes->Information(QStringLiteral("Verbindungsaufbau erfolgreich"));
}

void TFrm_Migration::Button1Click()
{
    TRunOptions options;
    options.SourceFile = edSrc->text();
    options.TargetFile = edDst->text();
    options.LogFolder = edErrDir->text();
    options.ConnectionsTested = true; // by "Verbindung testen", which the start waits for
    // A run of the same databases and tables that ended before its end can be continued.
    options.Resume = TResumeChoice::Ask;
    options.Verify = chbxVerify->isChecked();
    FMigration->SetJobs(sbJobs->value());
    options.PauseAfterEmptying = !FArguments.isEmpty() && FArguments.first() == QStringLiteral("-rm744");
    FCompared = false;
    FComparisons.clear();
    FReportFile.clear();
    TTransferRun run(*FMigration, options);
    const TRunEnd end = run.Execute();
    if (!end.Problem.isEmpty()) {
        FBoxes->Error(end.Problem);
        return;
    }
    if (!end.Summary)
        return; // declined
    FLastSummary = end.Summary;
    if (!end.CompareError.isEmpty())
        FBoxes->Error(end.CompareError);
    UpdateStartToolTip();
    // The result was shown before the final message; the run is over.
    if (FLastSummary->Outcome != toFailed) {
        close();
        return;
    }
    // A run ended by an error has shown it; the window stays so that the user can read and start
    // again. A run broken off inside a table leaves that table's transaction open, which would make
    // the next emptying fail on every table it starts with.
    TConnection& target = FMigration->DstConnection();
    try {
        if (target.InTransaction())
            target.Rollback();
    } catch (const EDatabaseError&) {
    }
}

void TFrm_Migration::Button2Click()
{
    if (FBoxes->ConfirmYesNo(QStringLiteral("Wirklich abbrechen?")) == baYes)
        FMigration->Abort();
}

void TFrm_Migration::SetButtons(bool testEnabled, bool startEnabled, bool cancelEnabled)
{
    Button3->setEnabled(testEnabled);
    Button1->setEnabled(startEnabled);
    Button2->setEnabled(cancelEnabled);
}

void TFrm_Migration::SetMessage(const QString& text)
{
    lblMsg->setText(text);
}

void TFrm_Migration::SetErrorCount(const QString& text)
{
    // Counted with every failed row: shown with the other figures.
    FErrorCountText = text;
    if (text.isEmpty())
        FlushRunDisplay();
}

void TFrm_Migration::SetProgressMax(int maximum)
{
    ProgressBar->setMaximum(maximum);
    FProgressPosition = std::clamp(FProgressPosition, ProgressBar->minimum(), maximum);
}

void TFrm_Migration::SetProgress(int position)
{
    // A bar ignores a value outside its range; the position is kept within it instead.
    FProgressPosition = std::clamp(position, ProgressBar->minimum(), ProgressBar->maximum());
    // A bar repaints at once when its value changes; while rows are copied that waits for the next
    // display, the few steps of the emptying and the reset show at once.
    if (ProgressBar->maximum() <= kStepwiseProgressMax || position == 0)
        ProgressBar->setValue(FProgressPosition);
}

int TFrm_Migration::Progress() const
{
    return FProgressPosition;
}

void TFrm_Migration::Repaint()
{
    FlushRunDisplay();
    repaint();
}

void TFrm_Migration::ProcessEvents()
{
    // Called after every row: taking the window's events and painting each time cost the copy as
    // much CPU again as the copy itself. A click still arrives within a blink.
    if (FDisplayClock.isValid() && FDisplayClock.elapsed() < kDisplayIntervalMs)
        return;
    FDisplayClock.start();
    FlushRunDisplay();
    QCoreApplication::processEvents();
}

void TFrm_Migration::FlushRunDisplay()
{
    if (ProgressBar->value() != FProgressPosition)
        ProgressBar->setValue(FProgressPosition);
    if (lblErr->text() != FErrorCountText) {
        lblErr->setText(FErrorCountText);
        lblErrCaption->setVisible(!FErrorCountText.isEmpty());
    }
}

int TFrm_Migration::TransactionBuffer()
{
    return TMigration::TransactionBufferValue(edTransactionBuffer->text());
}

void TFrm_Migration::PlainBox(const QString& text)
{
    FBoxes->Plain(text);
}

void TFrm_Migration::InformationBox(const QString& text)
{
    FBoxes->Information(text);
}

void TFrm_Migration::ErrorBox(const QString& text)
{
    FBoxes->Error(text);
}

void TFrm_Migration::RunProgress(const TRunProgress& progress)
{
    lblProgress->setText(RunProgressText(progress));
}

void TFrm_Migration::RunFinished(const TTransferSummary& summary)
{
    FlushRunDisplay();
    TRunResult result;
    result.Summary = summary;
    result.LogFolder = FMigration->ErrDir();
    result.Compared = FCompared;
    result.Comparisons = FComparisons;
    result.ReportFile = FReportFile;
    TRunResultDialog dialog(result, *FBoxes, this);
    ShowDialog(dialog);
}

void TFrm_Migration::Working(bool on)
{
    FBusy = on;
    if (on) {
        RememberEntries();
        // A question asked now belongs to this start; the next choice of files is asked anew.
        FResumeKey.clear();
        // Events are processed while the tables are emptied: neither a second test (which closes the
        // connections) nor a second start may begin inside this one.
        SetButtons(false, false, false);
        lblProgress->clear();
        sbJobs->setEnabled(false);
    } else {
        sbJobs->setEnabled(true);
        FlushRunDisplay();
        SetButtons(true, true, false);
    }
    UpdateStartToolTip();
}

void TFrm_Migration::CompareStarted(const QString& table)
{
    SetMessage(QStringLiteral("Prüfe ") + table);
    Repaint();
}

void TFrm_Migration::CompareFinished(const TCompareReport& report, const QString&)
{
    FCompared = true;
    FComparisons = report.Tables();
    FReportFile = report.FileName();
}
