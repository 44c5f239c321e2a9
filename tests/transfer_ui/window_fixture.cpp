/*
 * Builds transfer windows wired to the fixture: MakeForm hands each window the scripted boxes and
 * file dialogs, paths inside the test's temporary folder and a dialog hook that records each
 * dialog's title before passing it to OnDialog. ConnectedForm builds on MakeForm, fills both
 * config edits and the log folder, clicks the connection test and clears the boxes, so a test
 * starts from a window whose start button is enabled.
 */
#include "window_fixture.h"

#include "config/ini_file.h"
#include "config/password.h"
#include "db/db_error.h"
#include "db/field.h"
#include "db/query.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

QStringList TScriptedBoxes::Texts(const QString& kind) const
{
    QStringList texts;
    for (const TShownBox& box : Shown)
        if (box.Kind == kind)
            texts << box.Text;
    return texts;
}

void TransferWindowTest::WriteTableList(const QStringList& lines)
{
    TableListPath = Path(QStringLiteral("VNH_Tables.txt"));
    QFile file(TableListPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // No lines leave a file of no bytes; otherwise each line ends in CR LF, so {"A", "B"} writes
    // "A\r\nB\r\n".
    if (!lines.isEmpty())
        file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
}

std::unique_ptr<TTestForm> TransferWindowTest::MakeForm()
{
    TFrm_MigrationServices services;
    services.Boxes = &Boxes;
    services.FileDialogs = &Dialogs;
    // GroupDir is read at each call, not when the window is built.
    services.GroupDir = [this] { return GroupDir.isEmpty() ? Dir.path() : GroupDir; };
    services.TableListPath = TableListPath.isEmpty() ? Path(QStringLiteral("missing.txt")) : TableListPath;
    services.TableListPlaces = TableListPlaces;
    services.Arguments = Arguments;
    services.SettingsFile = SettingsFile.isEmpty() ? Path(QStringLiteral("settings.ini")) : SettingsFile;
    services.ShowDialog = [this](QDialog& dialog) {
        DialogTitles << dialog.windowTitle();
        if (OnDialog)
            OnDialog(dialog);
    };
    return std::make_unique<TTestForm>(services);
}

std::unique_ptr<TTestForm> TransferWindowTest::ConnectedForm(TE2EDatabase& source, TE2EDatabase& target)
{
    auto form = MakeForm();
    form->show();
    form->edSrc->setText(source.WriteConfig(Path(QStringLiteral("source.vdbcfg"))));
    form->edDst->setText(target.WriteConfig(Path(QStringLiteral("target.vdbcfg"))));
    form->edErrDir->setText(Dir.path());
    form->Button3->click();
    EXPECT_TRUE(form->Button1->isEnabled()) << Boxes.Texts("Error").join("\n").toStdString();
    Boxes.Shown.clear();
    return form;
}
