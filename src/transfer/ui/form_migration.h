#pragma once
// The window of the transfer program: names source, target, buffer and log folder, tests both
// connections and starts one transfer.

#include "transfer/compare/table_compare.h"
#include "transfer/migration.h"
#include "transfer/transfer_view.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QSpinBox;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class IFileDialogs;
class IMessageBoxes;
class TRecentEntries;
class TBackgroundAttempt;

/// What the window asks of its surroundings; tests answer it, the program leaves it empty.
struct TFrm_MigrationServices {
    IMessageBoxes* Boxes = nullptr;      // nullptr: message boxes of the window
    IFileDialogs* FileDialogs = nullptr; // nullptr: file dialogs of the window
    std::function<QString()> GroupDir;   // empty: GetGroupDir
    QString TableListPath;               // "": the first VNH_Tables.txt of TableListPlaces
    /// Where the table list is looked for; empty: next to the program, the current folder,
    /// $XDG_CONFIG_HOME/VNH (or TableListPath alone when that is set).
    QStringList TableListPlaces;
    /// The settings file of the remembered entries; "": the user's settings of the program.
    QString SettingsFile;
    /// Shows a dialog of the window (the run's result, the table list); empty: modally.
    std::function<void(QDialog& dialog)> ShowDialog;
    /// The command line after the program name; unset: the application's arguments.
    std::optional<QStringList> Arguments;
};

/// Main window of VNH_Transfer. Controls are public like the components of a designed form, so that
/// tests can reach them; the work is done by the TMigration it owns.
class TFrm_Migration : public QWidget, public ITransferView {
    Q_OBJECT
public:
    explicit TFrm_Migration(const TFrm_MigrationServices& services = {}, QWidget* parent = nullptr);
    ~TFrm_Migration() override;

    TMigration& Migration() { return *FMigration; }
    /// How the last transfer ended; unset before the first one.
    const std::optional<TTransferSummary>& LastSummary() const { return FLastSummary; }

    void FormShow();
    void Button3Click();
    void Button1Click();
    void Button2Click();
    /// Shows the table list in use and its tables, or where a list was looked for.
    void ShowTableList();
    /// Asks whether to continue an unfinished run of the chosen files, once per choice.
    void OfferResume();

    // ITransferView
    void SetButtons(bool testEnabled, bool startEnabled, bool cancelEnabled) override;
    void SetMessage(const QString& text) override;
    void SetErrorCount(const QString& text) override;
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    int Progress() const override;
    void Repaint() override;
    void ProcessEvents() override;
    int TransactionBuffer() override;
    void PlainBox(const QString& text) override;
    void InformationBox(const QString& text) override;
    void ErrorBox(const QString& text) override;
    void RunProgress(const TRunProgress& progress) override;
    void RunFinished(const TTransferSummary& summary) override;
    void Working(bool on) override;
    void CompareStarted(const QString& table) override;
    void CompareFinished(const TCompareReport& report, const QString& error) override;
    bool ConfirmResume(const TUnfinishedRun& run) override;
    bool ConfirmMissingRejects(const QStringList& files) override;
    bool ConfirmDelete(const QStringList& tables) override;
    bool ConfirmAfterEmptying() override;

    QTabWidget* PageControl;
    QLabel* Label1;
    QComboBox* cbSrc; // the remembered entries of edSrc, which is its edit
    QLineEdit* edSrc;
    QToolButton* btnSrc;
    QLabel* Label2;
    QComboBox* cbDst;
    QLineEdit* edDst;
    QToolButton* btnDst;
    QLabel* Label5;
    QLineEdit* edTransactionBuffer;
    QLabel* lblJobs;
    QSpinBox* sbJobs; // "Parallele Verbindungen"
    QCheckBox* chbxVerify;
    QLabel* Label3;
    QComboBox* cbErrDir;
    QLineEdit* edErrDir;
    QToolButton* btnErrDir;
    QProgressBar* ProgressBar; // the form's "Progress"
    QLabel* lblTables;         // the table list in use, a link to its tables
    QLabel* lblMsg;
    QLabel* lblErrCaption;
    QLabel* lblErr;
    QLabel* lblProgress; // where the run stands
    QPushButton* Button3;
    QPushButton* Button1;
    QPushButton* Button2;

    /// Start folder of the file dialogs of edSrc and edDst ("" for the dialog's default).
    QString edSrcInitialDir;
    QString edDstInitialDir;
    static const QString ConfigFilter;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    void FormDestroy();
    void BrowseConfigFile(QLineEdit* edit, const QString& initialDir);
    void BrowseErrDir();
    /// Runs a button's handler; an error that escapes it is shown and the window stays usable.
    void Guarded(const std::function<void()>& handler);
    void ShowDialog(QDialog& dialog);
    void LoadRecentEntries();
    void RememberEntries();
    bool AskResume(const TUnfinishedRun& run);
    void OfferLastRun();
    QString ResumeKey() const;
    QString DeleteQuestion(const QStringList& tables);
    void UpdateStartToolTip();
    /// Shows the figures held back while rows are copied.
    void FlushRunDisplay();

    std::unique_ptr<IMessageBoxes> FOwnBoxes;
    std::unique_ptr<IFileDialogs> FOwnFileDialogs;
    IMessageBoxes* FBoxes;
    IFileDialogs* FFileDialogs;
    std::function<QString()> FGroupDir;
    QString FTableListPath;
    QStringList FTableListPlaces;
    std::function<void(QDialog&)> FShowDialog;
    std::unique_ptr<TRecentEntries> FRecent;
    QStringList FArguments;
    std::unique_ptr<TMigration> FMigration;
    std::optional<TTransferSummary> FLastSummary;
    bool FShown = false;
    bool FBusy = false;             // emptying or transferring
    bool FChangedAfterTest = false; // what the last successful test used was changed
    // The answer to the resume offer and the files, folder it was given for.
    QString FResumeKey;
    bool FResumeAccepted = false;
    // The run's comparison as it was closed, for the result shown when the run reports its end.
    bool FCompared = false;
    QList<TTableComparison> FComparisons;
    QString FReportFile;
    // Figures of the row loop, shown a few times a second.
    QElapsedTimer FDisplayClock;
    int FProgressPosition = 0;
    QString FErrorCountText;
    TBackgroundAttempt* FAttempt = nullptr; // the connection test while it runs
};
