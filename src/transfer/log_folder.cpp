#include "transfer/log_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

constexpr int kProbeBytes = 16 * 1024;

} // namespace

QString LogFolderProblem(const QString& dir)
{
    const QString prefix =
        QStringLiteral("In das Verzeichnis \"%1\" kann das Fehlerprotokoll nicht geschrieben werden: ")
            .arg(dir);
    const QFileInfo info(dir);
    if (dir.isEmpty() || !info.exists())
        return prefix + QStringLiteral("das Verzeichnis gibt es nicht");
    if (!info.isDir())
        return prefix + QStringLiteral("das ist kein Verzeichnis");
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral("Transfer_Errors.XXXXXX.tmp")));
    if (!probe.open())
        return prefix + probe.errorString();
    // A full disk lets a file be made but not written; a few blocks show it before anything is emptied.
    const QByteArray block(kProbeBytes, ' ');
    if (probe.write(block) != block.size() || !probe.flush())
        return prefix + probe.errorString();
    return {};
}
