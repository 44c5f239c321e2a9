/*
 * Turns a failed call into EDatabaseError, using the handle's message and extended code when there
 * is one, else rc's generic text.
 */
#include "db/sqlite/sqlite_error.h"

#include <sqlite3.h>

EDatabaseError MakeSQLiteError(sqlite3* db, int rc)
{
    QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    int code = db ? sqlite3_extended_errcode(db) : rc;
    // The low byte of an extended code is its primary code: 266 (IOERR_READ) gives 10 (IOERR).
    int primary = code & 0xFF;
    bool broken = primary == SQLITE_IOERR || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ||
                  primary == SQLITE_CANTOPEN;
    return EDatabaseError(message, QString(), code, broken);
}
