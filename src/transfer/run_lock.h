#pragma once
// One run at a time into a target database and with a log folder: two runs into one target write
// every row twice, and two in one folder delete each other's state.

#include <QString>
#include <memory>

class QLockFile;
class TConnection;
class TKorvinConnector;

/// Held for a transfer's whole run: a lock of the target database (a lock the server holds for a
/// session of its own, or a lock file beside a database file) and a lock file in the log folder.
/// A run killed hard leaves nothing that keeps the next one out: the server ends the session's lock,
/// and a lock file whose process is gone counts as free.
class TRunLock {
public:
    TRunLock();
    ~TRunLock();
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

    /// Takes both locks for the target of `targetFile`, which `target` is connected to. "" when they
    /// are taken, else why not; nothing is held then.
    QString Acquire(const QString& logFolder, const QString& targetFile, const TConnection& target);
    void Release();
    bool Held() const { return FHeld; }

    /// The lock file of the log folder, and the one beside a database file.
    static QString FolderLockPath(const QString& logFolder);
    static QString DatabaseLockPath(const QString& databaseFile);

private:
    QString LockTarget(const QString& targetFile, const TConnection& target);

    std::unique_ptr<QLockFile> FFolderLock;
    std::unique_ptr<QLockFile> FDatabaseLock;
    std::unique_ptr<TConnection> FSession;
    std::unique_ptr<TKorvinConnector> FConnector;
    bool FHeld = false;
};
