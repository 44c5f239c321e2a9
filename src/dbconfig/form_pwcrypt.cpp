/*
 * Builds and runs the configuration window: a format list, a server panel, a database-file panel,
 * an optional TANV panel and a button bar. Choosing a format runs cbxDBFormatChange, which shows
 * the matching panel. ReadConfigFile fills the fields from a loaded TConnectionConfig, and
 * ConfigOfFields collects them back into one for saving and for the connection test. Message
 * boxes, file dialogs and the group folder come from the services; the window makes its own when
 * they are missing. The button handlers run through Guarded, so any error ends in a message box.
 */
#include "dbconfig/form_pwcrypt.h"

#include "config/connection_config.h"
#include "config/helpers.h"
#include "config/ini_file.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "dbconfig/path_label.h"
#include "gui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kConfigFilter = QStringLiteral("Database config files for Varnholt (*.vdbcfg)|*.vdbcfg");
const QString kConfigExtension = QStringLiteral("vdbcfg");

/// A caption with its control right below it, as one cell of the panels.
QWidget* Captioned(QLabel* caption, QWidget* control, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(caption);
    layout->addWidget(control);
    // The buddy lets the caption's shortcut move the focus to its control.
    caption->setBuddy(control);
    return cell;
}

} // namespace

QFont DBConfigWindowFont()
{
    QFont font;
    // Narrow faces first: the window's fixed size was laid out for Tahoma.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    return font;
}

TForm1::TForm1(const QString& configFile, const TForm1Services& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FConfigFile(configFile), FBoxes(services.Boxes), FFileDialogs(services.FileDialogs),
      FGroupDir(services.GroupDir)
{
    // A service may be null; the window then owns its own instance through FOwn*, so FBoxes and
    // FFileDialogs are never null afterwards.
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

    setWindowTitle(QStringLiteral("Datenbankzugriff konfigurieren"));
    setFont(DBConfigWindowFont());
    // The controls must exist before ApplyFixedSize reads the TANV panel and the layout. Centring
    // needs the final size, and FormCreate comes last because it fills the controls and may read a
    // file.
    CreateControls();
    ApplyFixedSize();
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls()
{
    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(8, 6, 8, 8);
    mainLayout->setSpacing(6);

    lblCfgFile = new TPathLabel(this);
    lblCfgFile->setObjectName(QStringLiteral("lblCfgFile"));
    mainLayout->addWidget(lblCfgFile);

    GroupBox1 = new QGroupBox(QStringLiteral("Zugriffsparameter"), this);
    auto* groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->setContentsMargins(8, 4, 8, 6);
    groupLayout->setSpacing(6);
    mainLayout->addWidget(GroupBox1, 1);

    // Format list
    pnlDBFmt = new QWidget(GroupBox1);
    {
        auto* layout = new QHBoxLayout(pnlDBFmt);
        layout->setContentsMargins(0, 0, 0, 0);
        cbxDBFormat = new QComboBox(pnlDBFmt);
        cbxDBFormat->setEditable(false);
        cbxDBFormat->setMinimumWidth(150);
        layout->addWidget(Captioned(new QLabel(QStringLiteral("Datenbankformat")), cbxDBFormat, pnlDBFmt));
        layout->addStretch(1);
    }
    groupLayout->addWidget(pnlDBFmt);

    // Server panel
    pnlSQL = new QWidget(GroupBox1);
    {
        auto* grid = new QGridLayout(pnlSQL);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(4);
        edServer = new QLineEdit(pnlSQL);
        // The port starts as "0" and accepts digits only; the empty text passes too.
        edPort = new QLineEdit(QStringLiteral("0"), pnlSQL);
        edPort->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edPort));
        edUser = new QLineEdit(pnlSQL);
        edPW = new QLineEdit(pnlSQL);
        edPW->setEchoMode(QLineEdit::Password);
        edDatabase = new QLineEdit(pnlSQL);
        lblSchema = new QLabel(QStringLiteral("Schema"), pnlSQL);
        edSchema = new QLineEdit(pnlSQL);
        chbxDirect =
            new QCheckBox(QStringLiteral("Direkten Zugriff verwenden (ohne Client-Installation)"), pnlSQL);

        grid->addWidget(Captioned(new QLabel(QStringLiteral("Server")), edServer, pnlSQL), 0, 0, 1, 2);
        grid->addWidget(Captioned(new QLabel(QStringLiteral("Port")), edPort, pnlSQL), 0, 2);
        grid->addWidget(Captioned(new QLabel(QStringLiteral("Benutzername")), edUser, pnlSQL), 1, 0);
        grid->addWidget(Captioned(new QLabel(QStringLiteral("Kennwort")), edPW, pnlSQL), 1, 1);
        grid->addWidget(Captioned(new QLabel(QStringLiteral("Datenbank")), edDatabase, pnlSQL), 2, 0, 1, 2);
        grid->addWidget(Captioned(lblSchema, edSchema, pnlSQL), 2, 2);
        grid->addWidget(chbxDirect, 3, 0, 1, 3);
        grid->setColumnStretch(0, 3);
        grid->setColumnStretch(1, 3);
        grid->setColumnStretch(2, 2);
    }
    groupLayout->addWidget(pnlSQL);

    // Database-file panel
    pnlAcc = new QWidget(GroupBox1);
    {
        auto* layout = new QVBoxLayout(pnlAcc);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        auto* caption = new QLabel(QStringLiteral("Name der zugehörigen Datenbank-Datei"), pnlAcc);
        layout->addWidget(caption);
        auto* row = new QHBoxLayout;
        row->setSpacing(2);
        edDBFile = new QLineEdit(pnlAcc);
        caption->setBuddy(edDBFile);
        btnDBFile = new QToolButton(pnlAcc);
        btnDBFile->setText(QStringLiteral("…"));
        btnDBFile->setToolTip(QStringLiteral("Datei auswählen"));
        row->addWidget(edDBFile, 1);
        row->addWidget(btnDBFile);
        layout->addLayout(row);
        chbxFileDirect =
            new QCheckBox(QStringLiteral("Direkten Zugriff verwenden (ohne Client-Installation)"), pnlAcc);
        layout->addSpacing(4);
        layout->addWidget(chbxFileDirect);
        layout->addStretch(1);
    }
    groupLayout->addWidget(pnlAcc, 1);
    groupLayout->addStretch(0);

    // TANV server panel, below the access parameters
    pnlTANVServer = new QWidget(this);
    {
        auto* layout = new QGridLayout(pnlTANVServer);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setHorizontalSpacing(8);
        edTANVServerURL = new QLineEdit(QStringLiteral("localhost"), pnlTANVServer);
        chbxTestTANV = new QCheckBox(QStringLiteral("Beim Verbindungstest berücksichtigen"), pnlTANVServer);
        layout->addWidget(
            Captioned(new QLabel(QStringLiteral("URL für TANV-Server")), edTANVServerURL, pnlTANVServer), 0,
            0);
        layout->addWidget(chbxTestTANV, 0, 1, Qt::AlignBottom);
        layout->setColumnStretch(0, 1);
    }
    mainLayout->addWidget(pnlTANVServer);

    // Button bar
    Panel1 = new QWidget(this);
    {
        auto* layout = new QHBoxLayout(Panel1);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        btnConnect = new QPushButton(QStringLiteral("Verbindungstest"), Panel1);
        btnOpen = new QPushButton(QStringLiteral("Datei öffnen"), Panel1);
        Button1 = new QPushButton(QStringLiteral("Datei speichern"), Panel1);
        btnClose = new QPushButton(QStringLiteral("Schließen"), Panel1);
        for (QPushButton* button : {btnConnect, btnOpen, Button1, btnClose}) {
            button->setAutoDefault(false);
            layout->addWidget(button);
        }
        // The stretch goes in before btnClose, so the first three buttons sit on the left and
        // Close sits on the right.
        layout->insertStretch(3, 1);
    }
    mainLayout->addWidget(Panel1);

    // Only the button actions go through Guarded; the format change, the file browser and Close
    // are connected directly.
    connect(cbxDBFormat, &QComboBox::currentIndexChanged, this, [this] { cbxDBFormatChange(); });
    connect(btnDBFile, &QToolButton::clicked, this, [this] { edDBFileBrowse(); });
    connect(btnConnect, &QPushButton::clicked, this, [this] { Guarded([this] { btnConnectClick(); }); });
    connect(btnOpen, &QPushButton::clicked, this, [this] { Guarded([this] { btnOpenClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

    // Every format-dependent control stays hidden until a format is chosen, and the TANV panel
    // stays hidden until SetTANVPanelVisible shows it.
    pnlSQL->hide();
    pnlAcc->hide();
    lblSchema->hide();
    edSchema->hide();
    chbxDirect->hide();
    chbxFileDirect->hide();
    pnlTANVServer->hide();
}

void TForm1::ApplyFixedSize()
{
    // The base size comes from ClientWidth and ClientHeight; a visible TANV panel adds its own
    // height plus one layout spacing.
    int height = ClientHeight;
    if (TANVPanelVisible())
        height += pnlTANVServer->sizeHint().height() + layout()->spacing();
    setFixedSize(ClientWidth, height);
}

void TForm1::Guarded(const std::function<void()>& handler)
{
    // Errors must not unwind through Qt's signal code; the user sees their text and the window
    // stays usable, as with the application's own error report.
    try {
        handler();
    } catch (const EIniWriteError& e) {
        FBoxes->Error(e.Message());
    } catch (const EDatabaseError& e) {
        FBoxes->Error(e.Message());
    } catch (const std::exception& e) {
        FBoxes->Error(QString::fromUtf8(e.what()));
    }
}

void TForm1::FormCreate()
{
    {
        // Filling the list selects its first entry on the way; that is no user's choice.
        const QSignalBlocker blocker(cbxDBFormat);
        cbxDBFormat->clear();
        // Every format the transfer program can connect to.
        for (const TDatabaseSystem& system : DatabaseSystems()) {
            if (system.OfferedByConfigTool)
                cbxDBFormat->addItem(system.Format);
        }
        // Index -1 leaves no format chosen, and the following cbxDBFormatChange then hides both
        // panels.
        cbxDBFormat->setCurrentIndex(-1);
    }
    cbxDBFormatChange();

    if (!FConfigFile.isEmpty()) {
        ReadConfigFile(FConfigFile);
        lblCfgFile->setText(FConfigFile);
    } else {
        lblCfgFile->hide();
    }
}

QString TForm1::DBFormat() const
{
    // With no entry chosen this gives "", even when the list holds entries.
    return cbxDBFormat->currentIndex() < 0 ? QString() : cbxDBFormat->currentText();
}

void TForm1::SetTANVPanelVisible(bool visible)
{
    pnlTANVServer->setVisible(visible);
    ApplyFixedSize();
}

bool TForm1::TANVPanelVisible() const
{
    // isHidden reflects the panel's own flag and works before the window is shown, when isVisible
    // would still be false.
    return !pnlTANVServer->isHidden();
}

void TForm1::cbxDBFormatChange()
{
    const QString format = DBFormat();
    const TDatabaseSystem& system = SystemOfFormat(format);
    const bool isFile = system.IsFile;
    // An empty format shows neither the file panel nor the server panel.
    const bool isServer = !format.isEmpty() && !isFile;

    pnlAcc->setVisible(isFile);
    pnlSQL->setVisible(isServer);
    lblSchema->setVisible(system.HasSchema);
    edSchema->setVisible(system.HasSchema);
    const bool direct = isServer && system.ConfigToolShowsDirect;
    chbxDirect->setVisible(direct);
    // A hidden box must not carry a setting into a file saved for another format.
    if (!direct)
        chbxDirect->setChecked(false);
    const bool fileDirect = isFile && system.ConfigToolShowsDirect;
    chbxFileDirect->setVisible(fileDirect);
    if (!fileDirect)
        chbxFileDirect->setChecked(false);
    // A format without a filter keeps the filter of the last format that had one.
    if (!system.FileFilter.isEmpty())
        edDBFileFilter = system.FileFilter;
}

// Only presence is checked, and the first missing field found is the one reported.
bool TForm1::CheckInput()
{
    const TDatabaseSystem& system = SystemOfFormat(DBFormat());
    QString message;
    if (system.IsFile) {
        if (edDBFile->text().isEmpty())
            message = QStringLiteral("Keine Datenbankdatei angegeben");
    } else {
        if (edServer->text().isEmpty())
            message = QStringLiteral("Kein Datenbankserver angegeben");
        else if (system.DatabaseRequired && edDatabase->text().isEmpty())
            message = QStringLiteral("Keine Datenbank angegeben");
        else if (system.SchemaRequired && edSchema->text().isEmpty())
            message = QStringLiteral("Kein Schema angegeben");
    }
    if (message.isEmpty())
        return true;
    FBoxes->Error(message);
    return false;
}

void TForm1::Button1Click()
{
    if (!CheckInput())
        return;
    const QString fileName = FFileDialogs->SaveFile(QStringLiteral("Speichern unter"), FConfigFile,
                                                    kConfigFilter, kConfigExtension, true);
    if (fileName.isEmpty())
        return;
    // FConfigFile takes the new name before writing. If the write throws, Guarded reports it, and
    // the label keeps showing the old name.
    FConfigFile = fileName;
    WriteConfigFile(fileName);
    lblCfgFile->setText(fileName);
}

TConnectionConfig TForm1::ConfigOfFields() const
{
    TConnectionConfig config;
    config.ProviderName = DBFormat();
    // A window-built config uses the chosen format for both ProviderName and ProviderType.
    config.ProviderType = config.ProviderName;
    if (config.System().IsFile) {
        config.Database = edDBFile->text();
        config.Direct = chbxFileDirect->isChecked();
    } else {
        config.Server = edServer->text();
        config.Port = edPort->text();
        config.Database = edDatabase->text();
        config.Username = edUser->text();
        config.Password = edPW->text();
        config.Direct = chbxDirect->isChecked();
        config.Schema = edSchema->text();
        // The TANV URL goes into the config only for server formats, and only while its panel is
        // shown.
        if (TANVPanelVisible())
            config.TANVServerURL = edTANVServerURL->text();
    }
    // File options and the connect timeout are not fields of the window; they pass through as the
    // last loaded file gave them.
    config.FileOptions = FFileOptions;
    config.ConnectTimeout = FConnectTimeout;
    return config;
}

void TForm1::WriteConfigFile(const QString& fileName)
{
    ConfigOfFields().Save(fileName);
}

void TForm1::ReadConfigFile(const QString& fileName)
{
    const TConnectionConfig config = TConnectionConfig::Load(fileName);
    const QString providerType = config.ShownFormat();
    // The file's format must equal a list entry exactly. An empty format returns here and leaves
    // the window's fields as they were.
    const int index = providerType.isEmpty() ? -1 : cbxDBFormat->findText(providerType, Qt::MatchExactly);
    if (index < 0) {
        if (!providerType.isEmpty())
            RejectUnknownFormat(fileName, providerType);
        return;
    }
    {
        // The signals are blocked so that cbxDBFormatChange does not run before the fields are
        // filled; the call at the end runs it once.
        const QSignalBlocker blocker(cbxDBFormat);
        cbxDBFormat->setCurrentIndex(index);
    }

    // The fields follow ProviderName; ProviderType only chose the entry shown.
    const TDatabaseSystem& system = config.System();
    if (system.IsFile) {
        edDBFile->setText(config.Database);
        if (system.ConfigToolShowsDirect)
            chbxFileDirect->setChecked(config.Direct);
    } else {
        edServer->setText(config.Server);
        edPort->setText(config.Port);
        edDatabase->setText(config.Database);
        edUser->setText(config.Username);
        edPW->setText(config.Password);
        // The box is set whatever the format is; cbxDBFormatChange below unchecks it when the
        // format does not show it.
        chbxDirect->setChecked(config.Direct);
        if (system.HasSchema)
            edSchema->setText(config.Schema);
    }
    FFileOptions = config.FileOptions;
    FConnectTimeout = config.ConnectTimeout;
    cbxDBFormatChange();
}

void TForm1::RejectUnknownFormat(const QString& fileName, const QString& format)
{
    // The values of the file shown before must not stay on screen as if they were this file's: a
    // save would write them over it.
    {
        const QSignalBlocker blocker(cbxDBFormat);
        cbxDBFormat->setCurrentIndex(-1);
    }
    // Every field is emptied and the port goes back to its starting "0", so nothing of the
    // previous file is left.
    for (QLineEdit* edit : {edServer, edUser, edPW, edDatabase, edSchema, edDBFile})
        edit->clear();
    FFileOptions.clear();
    FConnectTimeout.clear();
    edPort->setText(QStringLiteral("0"));
    cbxDBFormatChange();
    FBoxes->Error(
        QStringLiteral("Das Datenbankformat \"%1\" in \"%2\" kennt dieses Programm nicht; die Datei "
                       "wurde nicht geladen")
            .arg(format, fileName));
}

void TForm1::btnOpenClick()
{
    // The dialog opens in the "kdbcfg" folder under the group folder when that folder exists, and
    // otherwise in the dialog's own default.
    const QString configDir = FGroupDir() + QDir::separator() + QStringLiteral("kdbcfg");
    const QString startDir = QFileInfo(configDir).isDir() ? configDir : QString();
    const QString fileName = FFileDialogs->OpenFileAnyName(QStringLiteral("Öffnen"), startDir, kConfigFilter);
    if (fileName.isEmpty())
        return;
    // The label changes before reading, so after a rejected or failed read it shows the new name.
    lblCfgFile->setText(fileName);
    ReadConfigFile(fileName);
}

void TForm1::btnCloseClick()
{
    close();
}

void TForm1::edDBFileBrowse()
{
    const QString current = edDBFile->text();
    // The dialog starts in the folder of the file already entered; a relative path is resolved
    // against the current folder.
    const QString startDir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString fileName = FFileDialogs->OpenFile(QStringLiteral("Öffnen"), startDir, edDBFileFilter);
    if (!fileName.isEmpty())
        edDBFile->setText(QDir::toNativeSeparators(fileName));
}
