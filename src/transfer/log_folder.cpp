#include "transfer/log_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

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
    return {};
}
