// VNH_Transfer: copies the listed tables from a source into a target database, with its window or headless.
//
// The window comes from a module loaded only when it is shown (window_module/): the graphical
// libraries would otherwise be a fifth of a headless run's memory and much of its start.

#include "transfer/headless.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

QString ProgramFolder(const char* argv0)
{
#ifdef Q_OS_WIN
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length > 0)
        return QFileInfo(QString::fromWCharArray(path.data(), static_cast<qsizetype>(length))).absolutePath();
#else
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return QFileInfo(self).absolutePath();
#endif
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

int RunWindowModule(int argc, char** argv)
{
    // Next to the program in the build folder (and on Windows), in the package's own folder once
    // installed.
    const QString folder = ProgramFolder(argv[0]);
    const QString name = QStringLiteral(VNH_WINDOW_MODULE);
    QStringList tried;
    QString problem;
    for (const QString& candidate :
         {folder + QLatin1Char('/') + name,
          folder + QStringLiteral("/" VNH_WINDOW_MODULE_FROM_PROGRAM "/") + name}) {
        if (!QFileInfo::exists(candidate)) {
            tried << candidate;
            continue;
        }
        QLibrary module(candidate);
        using TRunWindow = int (*)(int, char**);
        if (const auto run = reinterpret_cast<TRunWindow>(module.resolve("VnhRunTransferWindow")))
            return run(argc, argv);
        problem = module.errorString();
        break;
    }
    if (problem.isEmpty())
        problem = QStringLiteral("nicht gefunden: ") + tried.join(QStringLiteral(", "));
    std::fprintf(stderr,
                 "Das Fenster von VNH_Transfer kann nicht geladen werden (%s).\n"
                 "Ohne Fenster läuft VNH_Transfer mit --source, --target und --tables; --help nennt alles.\n",
                 problem.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (IsHeadlessCommandLine(argc, argv))
        return RunHeadless(argc, argv);
    return RunWindowModule(argc, argv);
}
