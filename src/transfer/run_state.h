#pragma once
// The state of a run on disk, so that a run ended by a crash, a kill, a lost server or Ctrl-C can be
// continued: "Transfer_State.json" beside the error log, whose newer whole record is replaced after
// every commit (two slots written in turn, each record checked by its hash), and
// "Transfer_State.events", to which the run's log events are appended at every commit.
//
// The files are written without waiting for the disk: a resume checks them against the target
// before it trusts them, and a file that lags behind only makes it copy a table again.

#include "transfer/database_identity.h"
#include "transfer/transfer_log.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

/// Where one listed table stands.
struct TTableState {
    QString Line;         // the table list's line
    bool Emptied = false; // the target table was emptied by this run
    bool Done = false;    // copied to its end and committed
    qint64 Committed = 0; // rows in committed transactions
    qint64 Failed = 0;    // failed rows up to the last commit
    /// The key of the last row before the last commit, where the table is read in key order; its
    /// rows up to there are all settled (committed or failed). Empty when there is no such key.
    QVariantList Position;
    qint64 RejectBytes = 0; // size of the table's reject data at the last commit
};

class TRunState {
public:
    /// A new run of these tables between these databases, kept in `folder`.
    TRunState(const QString& folder, const QString& sourceFile, const QString& targetFile,
              const QStringList& tableList);

    /// The unfinished run kept in `folder`, if there is one that can be read.
    static std::optional<TRunState> Load(const QString& folder);
    /// The file names, for messages.
    static QString StatePath(const QString& folder);
    static QString EventsPath(const QString& folder);

    QString SourceFile() const { return FSourceFile; }
    QString TargetFile() const { return FTargetFile; }
    const QStringList& TableList() const { return FTableList; }
    TDatabaseIdentity SourceIdentity;
    TDatabaseIdentity TargetIdentity;
    std::vector<TTableState> Tables; // one per line of the list
    /// The log events of the run so far, as far as they were written at commits.
    std::vector<TLogEvent> Events;

    /// Writes the state file and appends the events not yet written. Raises std::runtime_error with
    /// the file's name and the system's reason when a file cannot be written.
    void Save(const std::vector<TLogEvent>& newEvents = {});
    /// The run ended with every table handled: nothing to continue, the files go.
    void Finish();
    /// Replaces the events file by the events kept (after a resume dropped the lost part).
    void RewriteEvents();

private:
    void WriteRecord(const QByteArray& record);

    QString FFolder;
    std::shared_ptr<QFile> FFile;   // the state file, open while the run writes it
    std::shared_ptr<QFile> FEvents; // the events file, open for appending
    qint64 FSequence = 0;           // of the last record written
    qsizetype FSlotSize = 0;
    bool FEventsStarted = false; // a new run begins its events file anew
    QString FSourceFile;
    QString FTargetFile;
    QStringList FTableList;
};

/// Identities on disk.
QVariantMap IdentityToMap(const TDatabaseIdentity& identity);
TDatabaseIdentity IdentityFromMap(const QVariantMap& map);
