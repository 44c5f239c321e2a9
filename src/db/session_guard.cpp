#include "db/session_guard.h"

#include "db/connection.h"
#include "db/database_system.h"
#include "db/db_error.h"

namespace {

void Run(TConnection& conn, const TSessionStatement& statement)
{
    try {
        conn.ExecSQL(statement.Sql);
    } catch (const EDatabaseError&) {
        if (!statement.IgnoreErrors)
            throw;
    }
}

} // namespace

TSessionGuard::TSessionGuard(TConnection& conn, const TDatabaseSystem& system) : FConn(conn), FSystem(system)
{
    for (const TSessionStatement& statement : FSystem.SessionSetUp)
        Run(FConn, statement);
}

TSessionGuard::~TSessionGuard()
{
    // A tear-down must not hide the error that ended the run, nor end the program from a destructor.
    for (const TSessionStatement& statement : FSystem.SessionTearDown) {
        try {
            FConn.ExecSQL(statement.Sql);
        } catch (const std::exception&) {
        }
    }
}
