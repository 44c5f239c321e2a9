/*
 * Implements the driver over a shared TPgContext that holds the main session, the open cursors,
 * idle stream sessions and the transaction and COPY state. Cursors, bulk writers and copy sources
 * are handed the same context pointer, so they all see this state. Open builds a fresh context
 * from the connection parameters and connects the main session. Every use of that session goes
 * through Main(), which settles a pending copy and then sends a deferred BEGIN, so
 * StartTransaction itself costs no round trip. EndTransaction commits or rolls back, can send the
 * next COPY in the same round trip, and marks the cursors declared in the ending transaction as
 * held or lost.
 */
#include "db/postgres/pg_driver.h"

#include "db/database_system.h"
#include "db/postgres/pg_bulk.h"
#include "db/postgres/pg_conninfo.h"
#include "db/postgres/pg_copy_binary.h"
#include "db/postgres/pg_copy_text.h"
#include "db/postgres/pg_cursor.h"
#include "db/postgres/pg_sql.h"

#include <libpq-fe.h>

namespace {

// Accepts "true" in any letter case, or exactly "1"; anything else, including a missing option,
// counts as false.
bool IsTrue(const QString& value)
{
    return value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1");
}

// The error raised when no main session exists; SQLSTATE 08003 means the connection does not
// exist, and the last argument marks the connection as broken, as MakePgError does for lost
// connections.
EDatabaseError NotOpenError()
{
    return EDatabaseError(QStringLiteral("Die Verbindung ist nicht geöffnet"), QStringLiteral("08003"), 0,
                          true);
}

} // namespace

// The context exists from construction on, because IsOpen, Main and SessionCount dereference
// FContext without checking it.
TPgDriver::TPgDriver() : FContext(std::make_shared<TPgContext>()) {}

TPgDriver::~TPgDriver()
{
    Close();
}

void TPgDriver::Open(const TConnectParams& params)
{
    // Closing first detaches the cursors of any earlier connection; the fresh context then
    // replaces the old one, which lives on only while other holders of its shared pointer keep it.
    Close();
    FContext = std::make_shared<TPgContext>();
    FContext->ConnInfo = BuildPgConnInfo(params);
    FContext->Schema = PgOption(params, QStringLiteral("PostgreSQL.Schema")).trimmed();
    FContext->UuidWithBraces = IsTrue(PgOption(params, QStringLiteral("PostgreSQL.UuidWithBraces")));
    // Multiple connections stay on unless the option starts with F or f: "False" and "f" turn them
    // off, while "0" or an empty option leave them on.
    FContext->MultipleConnections = !PgOption(params, QStringLiteral("PostgreSQL.MultipleConnections"))
                                         .trimmed()
                                         .startsWith(QLatin1String("F"), Qt::CaseInsensitive);
    // The main session is created last; if connecting throws, the new context has no main session
    // and IsOpen reports false.
    FContext->Main = std::make_unique<TPgSession>(FContext->ConnInfo, FContext->Schema,
                                                  PgConnectTimeout(params), params.Cancel);
}

void TPgDriver::Close()
{
    if (!FContext)
        return;
    // Every cursor registered in the context is detached before the idle sessions and the main
    // session are released below.
    for (TPgCursor* cursor : FContext->Cursors)
        cursor->Detach();
    FContext->IdleStreams.clear();
    FContext->Main.reset();
    // All transaction and copy bookkeeping is reset, so no deferred BEGIN, expected COPY or
    // pending close survives into a later use.
    FContext->Transaction = 0;
    FContext->BeginPending = false;
    FContext->NextCopy.clear();
    FContext->OpenCopy.clear();
    FContext->CopyStarting = false;
    FContext->PendingCloses.clear();
}

bool TPgDriver::IsOpen() const
{
    // A lost connection turns this false without any call to Close, because libpq's status is read
    // each time.
    return FContext->Main && FContext->Main->Healthy();
}

TPgSession& TPgDriver::Main() const
{
    if (!FContext->Main)
        throw NotOpenError();
    // Every use of the main session passes here: a pending copy is settled first, then the BEGIN
    // deferred by StartTransaction is sent right before the transaction's first statement.
    // BeginPending is cleared before Exec, so a failing BEGIN is not sent again.
    FContext->SettleCopy();
    if (FContext->BeginPending) {
        FContext->BeginPending = false;
        FContext->Main->Exec(QStringLiteral("BEGIN"));
    }
    return *FContext->Main;
}

void TPgDriver::StartTransaction()
{
    if (!FContext->Main || !FContext->Main->Healthy())
        throw NotOpenError();
    // A commit that sent a COPY along has begun this transaction already.
    FContext->BeginPending = FContext->OpenCopy.isEmpty();
    // Each transaction gets a new nonzero number; cursors record the number they were declared in,
    // and EndTransaction matches it. FLastError is cleared so a failed Commit reports only errors
    // of this transaction.
    FContext->Transaction = ++FContext->LastTransaction;
    FLastError.clear();
}

namespace {

// COMMIT, and in the same round trip BEGIN and the COPY the bulk writer expects next, which stays
// open for its rows. Only the COMMIT's outcome is waited for; the server begins the COPY while the
// caller goes on, and its answers are read when the session is used next (TPgContext::AwaitCopy).
TPgResultPtr CommitAndOpenCopy(TPgContext& context, TPgSession& main)
{
    PGconn* conn = main.Handle();
    // For example, with NextCopy holding "COPY t FROM STDIN" the text sent is "COMMIT; BEGIN; COPY
    // t FROM STDIN".
    QByteArray sql = "COMMIT; BEGIN; " + context.NextCopy;
    if (PQsendQuery(conn, sql.constData()) != 1)
        throw MakePgError(conn, nullptr);
    // The first result belongs to the COMMIT; the results of BEGIN and the COPY stay unread on the
    // connection.
    TPgResultPtr commitResult(PQgetResult(conn));
    if (!commitResult || PQresultStatus(commitResult.get()) != PGRES_COMMAND_OK) {
        // The rest of the text was not run.
        while (PGresult* raw = PQgetResult(conn))
            PQclear(raw);
        throw MakePgError(conn, commitResult.get());
    }
    // OpenCopy records which COPY is now running and CopyStarting that its answers are still
    // unread; the next StartTransaction then leaves BeginPending false.
    context.OpenCopy = context.NextCopy;
    context.CopyStarting = true;
    return commitResult;
}

} // namespace

void TPgDriver::EndTransaction(bool commit)
{
    // A pending copy is settled only when a main session exists; without one, Main() below raises
    // the not-open error.
    if (FContext->Main)
        FContext->SettleCopy();
    if (FContext->BeginPending) {
        // Nothing was sent in this transaction, so there is nothing to end.
        FContext->BeginPending = false;
        FContext->Transaction = 0;
        FContext->RunPendingCloses();
        return;
    }
    // Main() cannot send a BEGIN here, because BeginPending is already false at this point.
    TPgSession& main = Main();
    // The number is kept because Transaction is zeroed before the cursors of this transaction are
    // matched.
    quint64 ending = FContext->Transaction;
    // The failed state is read before ending, since COMMIT or ROLLBACK returns the session to
    // idle.
    bool failed = main.InFailedTransaction();
    TPgResultPtr result;
    try {
        // The next COPY is sent along only when committing a transaction that has not failed while
        // a bulk writer expects a COPY; otherwise a plain COMMIT or ROLLBACK is sent.
        if (commit && !failed && !FContext->NextCopy.isEmpty())
            result = CommitAndOpenCopy(*FContext, main);
        else
            result = main.Exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
    } catch (const EDatabaseError&) {
        // A commit that fails (deferred constraint, lost connection) still ends the transaction.
        if (main.Healthy() && !main.Idle()) {
            // The extra ROLLBACK is sent only while the connection is alive and still inside a
            // transaction block; its own failure is swallowed so the original error propagates.
            try {
                main.Exec(QStringLiteral("ROLLBACK"));
            } catch (const EDatabaseError&) {
            }
        }
        commit = false;
        FContext->Transaction = 0;
        // Main-session cursors declared in the ending transaction are marked lost, since it ended
        // without a commit.
        for (TPgCursor* cursor : FContext->Cursors) {
            if (cursor->Home() == chMain && ending != 0 && cursor->DeclaredIn() == ending)
                cursor->Lost();
        }
        throw;
    }
    FContext->Transaction = 0;
    // The server answers COMMIT of a failed transaction with ROLLBACK and no error.
    bool rolledBack = !commit || failed || qstrcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0;
    // Only cursors declared on the main session in this transaction change: a commit keeps them
    // (Held), a rollback marks them lost. Stream and result cursors, and those from earlier
    // transactions, are skipped.
    for (TPgCursor* cursor : FContext->Cursors) {
        if (cursor->Home() != chMain || ending == 0 || cursor->DeclaredIn() != ending)
            continue;
        if (rolledBack)
            cursor->Lost();
        else
            cursor->Held();
    }
    FContext->RunPendingCloses();
    // A requested commit that became a rollback raises 25P02 (in failed SQL transaction) with the
    // recorded statement error appended, after the cursors and pending closes were handled.
    if (commit && rolledBack) {
        QString message = QStringLiteral("Die Transaktion wurde zurückgerollt statt festgeschrieben, weil "
                                         "eine Anweisung in ihr fehlschlug");
        if (!FLastError.isEmpty())
            message += QStringLiteral(": ") + FLastError;
        throw EDatabaseError(message, QStringLiteral("25P02"));
    }
}

void TPgDriver::Commit()
{
    EndTransaction(true);
}

void TPgDriver::Rollback()
{
    EndTransaction(false);
}

void TPgDriver::SetSavepoint(const QString& name)
{
    // The name goes through PgExactName, so a name as the server reports it is kept as it is.
    Execute(QStringLiteral("SAVEPOINT ") + PgExactName(name));
}

void TPgDriver::RollbackToSavepoint(const QString& name)
{
    Execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + PgExactName(name));
    // Rolling back to a savepoint recovers the transaction, so the recorded error no longer
    // explains a later failed Commit.
    FLastError.clear();
}

void TPgDriver::ReleaseSavepoint(const QString& name)
{
    Execute(QStringLiteral("RELEASE SAVEPOINT ") + PgExactName(name));
}

bool TPgDriver::HasFeature(TDbFeature feature) const
{
    // Only the three listed features are claimed; every other value falls through to false.
    switch (feature) {
    case dfAbortsTransactionOnError:
    case dfSavepoints:
    case dfWritable:
        return true;
    }
    return false;
}

qint64 TPgDriver::Execute(const QString& sql)
{
    TPgSession& main = Main();
    TPgResultPtr result;
    try {
        result = main.Exec(sql);
    } catch (const EDatabaseError& error) {
        // The message is kept only while a transaction block is open, so a Commit that the server
        // turns into a rollback can name the statement error.
        if (!main.Idle())
            FLastError = error.Message();
        throw;
    }
    // Session settings apply to the sessions of the queries too.
    if (main.Idle() && IsPgSessionSetting(sql)) {
        // A setting is recorded only outside a transaction block, where it cannot be rolled back;
        // the main session has already applied it, so its counter moves along with the list.
        FContext->Settings << sql;
        ++main.SettingsApplied;
    }
    FContext->RunPendingCloses();
    // The row count is read from the command tag; for statements without one PQcmdTuples gives an
    // empty text, which converts to 0.
    return QByteArray(PQcmdTuples(result.get())).toLongLong();
}

std::unique_ptr<TCursor> TPgDriver::OpenCursor(const QString& sql)
{
    TPgSession& main = Main();
    QString keyword = PgLeadingKeyword(sql);
    // Only statements led by SELECT, VALUES, TABLE or WITH become server-side cursors; anything
    // else, such as SHOW or EXPLAIN, runs at once and keeps its result (chResult).
    bool query = keyword == QLatin1String("select") || keyword == QLatin1String("values") ||
                 keyword == QLatin1String("table") || keyword == QLatin1String("with");
    try {
        if (!query)
            return std::make_unique<TPgCursor>(FContext, sql, chResult);
        // The cursor goes on the main session when multiple connections are off or a transaction
        // block is open, so that it sees the caller's uncommitted rows.
        if (!FContext->MultipleConnections || !main.Idle())
            return std::make_unique<TPgCursor>(FContext, sql, chMain);
        try {
            return std::make_unique<TPgCursor>(FContext, sql, chStream);
        } catch (const EDatabaseError& error) {
            // Temporary tables exist only on the session that made them, and a login that may not
            // open a further connection still reads on its own session.
            const QString state = error.SqlState();
            // Only undefined table (42P01), unable to connect (08001) and too many connections
            // (53300) fall back to the main session; any other error propagates.
            if (state != QLatin1String("42P01") && state != QLatin1String("08001") &&
                state != QLatin1String("53300"))
                throw;
            return std::make_unique<TPgCursor>(FContext, sql, chMain);
        }
    } catch (const EDatabaseError& error) {
        // The error is recorded for a later failed Commit, as in Execute.
        if (!main.Idle())
            FLastError = error.Message();
        throw;
    }
}

void TPgDriver::InsertRow(const QString& table, const std::vector<const TField*>& fields)
{
    QStringList columns;
    QStringList placeholders;
    std::vector<TPgParam> params;
    params.reserve(fields.size());
    for (const TField* field : fields) {
        columns << PgExactName(field->FieldName());
        // Placeholders are numbered from $1 in field order, so three fields give "$1, $2, $3".
        placeholders << QStringLiteral("$%1").arg(params.size() + 1);
        params.push_back(PgParamFromValue(field->AsVariant(), field->DataType()));
    }
    // With no fields the row is inserted with every column's default value.
    QString sql = columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(PgTableName(table))
                                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                          .arg(PgTableName(table), columns.join(QStringLiteral(", ")),
                                               placeholders.join(QStringLiteral(", ")));
    TPgSession& main = Main();
    try {
        main.ExecParams(sql, params);
    } catch (const EDatabaseError& error) {
        // The error is recorded for a later failed Commit, as in Execute.
        if (!main.Idle())
            FLastError = error.Message();
        throw;
    }
}

std::unique_ptr<TBulkInsert> TPgDriver::OpenBulkInsert(const QString& table, const QStringList& columns)
{
    // Main() is called for its effects: it raises when no session exists, settles a pending copy
    // and sends a deferred BEGIN before the writer uses the shared context.
    Main();
    return OpenPgBulkInsert(FContext, table, columns);
}

std::unique_ptr<TCopyTextSource> TPgDriver::OpenCopyTextSource(const QString& sql)
{
    // Main() raises when no session exists and settles pending work before the source uses the
    // shared context.
    Main();
    return OpenPgCopyTextSource(FContext, sql);
}

std::unique_ptr<TCopyBinarySource> TPgDriver::OpenCopyBinarySource(const QString& sql)
{
    Main();
    return OpenPgCopyBinarySource(FContext, sql);
}

int TPgDriver::SessionCount() const
{
    // Counts the main session, the sessions kept idle for reuse, and each stream cursor currently
    // holding a session; result cursors and main-session cursors add none.
    int count = FContext->Main ? 1 : 0;
    count += static_cast<int>(FContext->IdleStreams.size());
    for (TPgCursor* cursor : FContext->Cursors) {
        if (cursor->Home() == chStream && cursor->HasSession())
            ++count;
    }
    return count;
}

void RegisterPostgresDriver()
{
    // The registered factory creates a new, unopened driver for each request under the PostgreSQL
    // provider name.
    RegisterDriver(DatabaseSystem(dbpPostgreSQL).ProviderName,
                   [] { return std::unique_ptr<TDriver>(new TPgDriver()); });
}
