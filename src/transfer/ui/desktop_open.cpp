/*
 * Opens files and folders through two replaceable functions, `HasHandler` and `Open`. `System`
 * fills them with an xdg-mime query and the Qt desktop services. `OpenFile` first tries the file's
 * own type, then its folder, then tells the user the path in a message box. `OpenFolder` follows
 * the same pattern with only the folder step.
 */
#include "transfer/ui/desktop_open.h"

#include "gui/dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The desktop services hand any file to the opener and report success even when it finds no
// program, so the user would see nothing happen; asking for the default program first tells.
bool DesktopHasHandler(const QString& mimeType)
{
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // Without xdg-mime, no type counts as handled, so the opener ends in the message box.
    if (query.isEmpty())
        return false;
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // A query running past 3 s is killed and reaped, and is treated as having no handler.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    // There is a handler only when the query exits with code 0 and prints a program name.
    return process.exitCode() == 0 && !process.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

TDesktopOpener TDesktopOpener::System()
{
    TDesktopOpener opener;
    opener.HasHandler = DesktopHasHandler;
    opener.Open = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    return opener;
}

void TDesktopOpener::OpenFile(const QString& file, IMessageBoxes& boxes) const
{
    // The type comes from the file name alone, so the file need not be readable.
    const QString mimeType = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name();
    // `Open` is called only when a handler is known.
    if (HasHandler(mimeType) && Open(file))
        return;
    const QString folder = QFileInfo(file).absolutePath();
    if (HasHandler(QStringLiteral("inode/directory")) && Open(folder))
        return;
    boxes.Information(QStringLiteral("Für \"%1\" ist kein Programm eingerichtet. Die Datei liegt hier:\n%2")
                          .arg(QFileInfo(file).fileName(), QDir::toNativeSeparators(file)));
}

void TDesktopOpener::OpenFolder(const QString& folder, IMessageBoxes& boxes) const
{
    if (HasHandler(QStringLiteral("inode/directory")) && Open(folder))
        return;
    boxes.Information(
        QStringLiteral("Zum Anzeigen von Verzeichnissen ist kein Programm eingerichtet. Die Dateien "
                       "liegen hier:\n%1")
            .arg(QDir::toNativeSeparators(folder)));
}
