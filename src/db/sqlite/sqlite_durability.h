#pragma once
// The connection's synchronous level lowered while a table is copied, only where that keeps whole
// transactions after a crash: in WAL mode, NORMAL loses at most the latest commits. In the
// rollback-journal modes it could leave a damaged file, so it stays as it is there.

struct sqlite3;

/// Lowers the level to NORMAL in WAL mode; returns the connection's own level to give back, or -1
/// when it was left alone. Only outside a transaction (the database refuses it inside one).
int RelaxSynchronous(sqlite3* db);
/// Gives back the connection's own level and brings the log with every commit so far to the disk,
/// as a commit at that level would have. Raises EDatabaseError with the database's text.
void RestoreSynchronous(sqlite3* db, int ownLevel);
