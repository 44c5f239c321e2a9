#include "transfer/run_lock.h"

#include "config/korvin_connector.h"
#include "db/connection.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "db/query.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace {

const QString kOtherRun = QStringLiteral("Eine andere Übertragung in diese Zieldatenbank läuft bereits");

// A lock file of this process, or why it cannot be had.
QString LockFile(std::unique_ptr<QLockFile>& lock, const QString& path, const QString& heldText)
{
    auto file = std::make_unique<QLockFile>(path);
    // Only a dead owner makes a lock file stale, never its age: a run may take days.
    file->setStaleLockTime(0);
    if (file->tryLock(0)) {
        lock = std::move(file);
        return {};
    }
    if (file->error() == QLockFile::LockFailedError)
        return heldText;
    return QStringLiteral("Die Sperrdatei %1 kann nicht angelegt werden").arg(QDir::toNativeSeparators(path));
}

} // namespace

TRunLock::TRunLock() = default;

TRunLock::~TRunLock()
{
    Release();
}

QString TRunLock::FolderLockPath(const QString& logFolder)
{
    return QDir(logFolder).filePath(QStringLiteral("Transfer.lock"));
}

QString TRunLock::DatabaseLockPath(const QString& databaseFile)
{
    // Another spelling of the path, or a link, must find the same lock.
    const QString canonical = QFileInfo(databaseFile).canonicalFilePath();
    return (canonical.isEmpty() ? databaseFile : canonical) + QStringLiteral(".transfer-lock");
}

QString TRunLock::Acquire(const QString& logFolder, const QString& targetFile, const TConnection& target)
{
    Release();
    QString problem =
        LockFile(FFolderLock, FolderLockPath(logFolder),
                 QStringLiteral("Eine andere Übertragung mit dem Protokollverzeichnis \"%1\" läuft bereits")
                     .arg(QDir::toNativeSeparators(logFolder)));
    if (problem.isEmpty())
        problem = LockTarget(targetFile, target);
    if (!problem.isEmpty()) {
        Release();
        return problem;
    }
    FHeld = true;
    return {};
}

QString TRunLock::LockTarget(const QString& targetFile, const TConnection& target)
{
    const TDatabaseSystem& system = SystemOfProvider(target.ProviderName);
    if (system.IsFile) {
        const QString path = DatabaseLockPath(target.Database);
        return LockFile(FDatabaseLock, path,
                        kOtherRun + QStringLiteral(" (Sperrdatei %1)").arg(QDir::toNativeSeparators(path)));
    }
    if (system.RunLockStatement.isEmpty())
        return {};
    // A session of its own: the transfer's session may be opened anew after the server dropped it,
    // which would give the lock away.
    FSession = std::make_unique<TConnection>();
    for (const TProviderOption& option : system.RunLockSessionOptions)
        FSession->SetSpecificOption(option.Name, option.Value);
    FConnector = std::make_unique<TKorvinConnector>(*FSession);
    FConnector->SetConnectionFile(targetFile);
    if (!FConnector->Connect())
        return QStringLiteral("Die Zieldatenbank kann nicht gesperrt werden: ") + FConnector->ErrorMessage();
    try {
        TQuery query(*FSession);
        query.SetSQL(system.RunLockStatement);
        query.Open();
        if (query.Fields(0).AsInteger() != 1)
            return kOtherRun;
    } catch (const EDatabaseError& e) {
        return QStringLiteral("Die Zieldatenbank kann nicht gesperrt werden: ") + e.Message();
    }
    return {};
}

void TRunLock::Release()
{
    FHeld = false;
    // Ending the session ends the server's lock.
    FConnector.reset();
    FSession.reset();
    FDatabaseLock.reset();
    FFolderLock.reset();
}
