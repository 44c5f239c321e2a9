#include "db/sqlite/sqlite_durability.h"

#include "db/db_error.h"

#include <QByteArray>
#include <QString>
#include <sqlite3.h>

namespace {

// SQLITE_ERROR carries a statement-specific message on the handle; other codes get the library's
// fixed text for the code.
EDatabaseError DurabilityError(sqlite3* db, int rc)
{
    return EDatabaseError(QString::fromUtf8(rc == SQLITE_ERROR ? sqlite3_errmsg(db) : sqlite3_errstr(rc)),
                          QString(), rc);
}

QByteArray PragmaValue(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    QByteArray value;
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK)
        throw DurabilityError(db, rc);
    return value;
}

void Run(sqlite3* db, const QByteArray& sql)
{
    int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw DurabilityError(db, rc);
}

} // namespace

int RelaxSynchronous(sqlite3* db)
{
    if (!sqlite3_get_autocommit(db) || PragmaValue(db, "PRAGMA journal_mode").toLower() != "wal")
        return -1;
    const int own = PragmaValue(db, "PRAGMA synchronous").toInt();
    // Levels run 0 OFF, 1 NORMAL, 2 FULL, 3 EXTRA, so only FULL or EXTRA is lowered.
    if (own <= 1)
        return -1;
    Run(db, "PRAGMA synchronous = NORMAL");
    return own;
}

void RestoreSynchronous(sqlite3* db, int ownLevel)
{
    Run(db, "PRAGMA synchronous = " + QByteArray::number(ownLevel));
    // What a commit at the full level does on top of NORMAL: sync the log file.
    sqlite3_file* log = nullptr;
    int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    if (rc == SQLITE_OK && log && log->pMethods)
        rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK)
        throw DurabilityError(db, rc);
}
