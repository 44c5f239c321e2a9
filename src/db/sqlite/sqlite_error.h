#pragma once

#include "db/db_error.h"

struct sqlite3;

/// The error of a failed call: the database's text, its extended code, and whether the file broke.
EDatabaseError MakeSQLiteError(sqlite3* db, int rc);
