/*
 * Wraps one libpq connection: it connects within a time limit while watching a cancel flag, sets
 * up the date, interval and bytea formats and the search path, and runs statements. MakePgError
 * turns libpq failures into EDatabaseError with a message, a SQLSTATE and a broken-connection
 * flag. Exec, ExecParams and Receive all pass their last result through Checked, so any status
 * other than command done, rows returned or an empty query raises. Send and Receive split one Exec
 * into two steps; every result of a Send has to be read by Receive before the connection takes
 * another command.
 */
#include "db/postgres/pg_session.h"

#include <libpq-fe.h>

#include <chrono>

#ifdef _WIN32
#include <winsock2.h>
// Windows sockets offer the same poll interface under the name WSAPoll.
#define VNH_POLL WSAPoll
#else
#include <poll.h>
#define VNH_POLL poll
#endif

void TPgConnDeleter::operator()(PGconn* conn) const
{
    // Used by TPgConnPtr, so each owned connection is closed when its pointer goes away, including
    // on exceptions.
    PQfinish(conn);
}

void TPgResultDeleter::operator()(PGresult* result) const
{
    // Used by TPgResultPtr, so each result is freed when its owner goes away.
    PQclear(result);
}

namespace {

QString Trimmed(const char* text)
{
    // libpq gives null for absent error fields; these become empty strings.
    return QString::fromUtf8(text ? text : "").trimmed();
}

// Discards every notice; the constructor installs it on each session.
void IgnoreNotice(void*, const char*) {}

// Connects step by step, so that the wait for a server that accepted the connection and says nothing
// ends at the limit and at a cancel (libpq's own connect_timeout is not applied to this way).
TPgConnPtr ConnectWithinLimit(const std::string& conninfo, int seconds, const TCancelFlag& cancel)
{
    // A null connection or an immediate BAD status is returned unchanged; the constructor turns
    // either into an error.
    TPgConnPtr conn(PQconnectStart(conninfo.c_str()));
    if (!conn || PQstatus(conn.get()) == CONNECTION_BAD)
        return conn;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Polling starts as if libpq had asked to write, which is how a started connection begins.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        // Each wait lasts at most 100 ms, so the cancel flag and the deadline are checked about
        // ten times a second; with 250 ms left the waits are 100, 100 and then 50 ms.
        for (;;) {
            if (cancel && cancel->load())
                throw ConnectCancelledError();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw ConnectTimeoutError(seconds);
            pollfd socket{};
            socket.fd = PQsocket(conn.get());
            if (socket.fd < 0)
                break; // PQconnectPoll reports what is wrong
            socket.events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
            const int ready = VNH_POLL(&socket, 1, static_cast<int>(std::min<qint64>(left.count(), 100)));
            if (ready != 0)
                break; // ready, or an error that PQconnectPoll reports
        }
        // Each readiness lets libpq take one more step; a failure ends the loop and is left for
        // the constructor to find in the connection status.
        state = PQconnectPoll(conn.get());
    }
    return conn;
}

} // namespace

EDatabaseError MakePgError(PGconn* conn, const PGresult* result)
{
    // The connection counts as broken when there is none or libpq reports it bad.
    bool broken = conn == nullptr || PQstatus(conn) == CONNECTION_BAD;
    QString message;
    QString sqlState;
    if (result) {
        // The server's primary message is preferred, then the result's full error text, then the
        // connection's own error text; with no text at all the error reads "out of memory".
        message = Trimmed(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        sqlState = Trimmed(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        if (message.isEmpty())
            message = Trimmed(PQresultErrorMessage(result));
    }
    if (message.isEmpty() && conn)
        message = Trimmed(PQerrorMessage(conn));
    if (message.isEmpty())
        message = QStringLiteral("out of memory");
    // A broken connection without a server SQLSTATE gets 08006 (connection failure).
    if (sqlState.isEmpty() && broken)
        sqlState = QStringLiteral("08006");
    return EDatabaseError(message, sqlState, 0, broken);
}

// Without a positive limit the blocking PQconnectdb is used, which does not watch the cancel flag.
TPgSession::TPgSession(const std::string& conninfo, const QString& schema, int seconds,
                       const TCancelFlag& cancel)
    : FConn(seconds > 0 ? ConnectWithinLimit(conninfo, seconds, cancel)
                        : TPgConnPtr(PQconnectdb(conninfo.c_str())))
{
    if (!FConn)
        throw EDatabaseError(QStringLiteral("out of memory"), QStringLiteral("08001"), 0, true);
    // Every failure to connect carries 08001 and marks the connection broken, whatever libpq's
    // text says.
    if (PQstatus(FConn.get()) != CONNECTION_OK) {
        EDatabaseError error = MakePgError(FConn.get(), nullptr);
        throw EDatabaseError(error.Message(), QStringLiteral("08001"), 0, true);
    }
    // libpq prints notices (a second BEGIN, implicit index creation) on stderr by default.
    PQsetNoticeProcessor(FConn.get(), IgnoreNotice, nullptr);

    // The value parsers read ISO dates and hex bytea, whatever the server's defaults say.
    QString setup = QStringLiteral("SET DateStyle TO ISO, YMD; SET IntervalStyle TO postgres; "
                                   "SET bytea_output TO hex");
    if (!schema.isEmpty()) {
        QByteArray value = schema.toUtf8();
        // libpq escapes the schema as a string literal, so quotes in the name cannot end the
        // literal.
        std::unique_ptr<char, decltype(&PQfreemem)> literal(
            PQescapeLiteral(FConn.get(), value.constData(), static_cast<size_t>(value.size())), PQfreemem);
        if (!literal)
            throw MakePgError(FConn.get(), nullptr);
        // set_config reads the text as a list of names, folded like the names in SET search_path.
        setup += QStringLiteral("; SELECT pg_catalog.set_config('search_path', %1, false)")
                     .arg(QString::fromUtf8(literal.get()));
    }
    // All setup statements go to the server as one text in one round trip; if they fail, the
    // constructor throws and FConn's deleter closes the connection.
    Exec(setup);
}

bool TPgSession::Healthy() const
{
    return PQstatus(FConn.get()) == CONNECTION_OK;
}

bool TPgSession::Idle() const
{
    return PQtransactionStatus(FConn.get()) == PQTRANS_IDLE;
}

bool TPgSession::InFailedTransaction() const
{
    return PQtransactionStatus(FConn.get()) == PQTRANS_INERROR;
}

TPgResultPtr TPgSession::Checked(TPgResultPtr result)
{
    // A null result, given by libpq when memory runs out or the connection is lost, is treated as
    // a fatal error.
    ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
        throw MakePgError(FConn.get(), result.get());
    return result;
}

TPgResultPtr TPgSession::Exec(const QString& sql)
{
    QByteArray text = sql.toUtf8();
    return Checked(TPgResultPtr(PQexec(FConn.get(), text.constData())));
}

bool TPgSession::Send(const QString& sql)
{
    QByteArray text = sql.toUtf8();
    return PQsendQuery(FConn.get(), text.constData()) == 1;
}

TPgResultPtr TPgSession::Receive()
{
    // Like PQexec: the last result counts, an error wins over what follows it.
    TPgResultPtr last;
    while (PGresult* next = PQgetResult(FConn.get())) {
        TPgResultPtr result(next);
        // Once an error is held, later results are freed unread, but the loop still drains them
        // all so the connection can take the next command.
        if (last && PQresultStatus(last.get()) == PGRES_FATAL_ERROR)
            continue;
        last = std::move(result);
    }
    // When nothing was pending, last stays null and Checked raises.
    return Checked(std::move(last));
}

TPgResultPtr TPgSession::ExecParams(const QString& sql, const std::vector<TPgParam>& params)
{
    QByteArray text = sql.toUtf8();
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    values.reserve(params.size());
    lengths.reserve(params.size());
    formats.reserve(params.size());
    for (const TPgParam& param : params) {
        // Lengths are read only for binary parameters; text values are read up to their
        // terminating zero, which QByteArray data always has.
        values.push_back(param.IsNull ? nullptr : param.Data.constData());
        lengths.push_back(static_cast<int>(param.Data.size()));
        formats.push_back(param.Binary ? 1 : 0);
    }
    // The null type array leaves parameter types to the server, and the final 0 asks for results
    // in text form.
    return Checked(TPgResultPtr(PQexecParams(FConn.get(), text.constData(), static_cast<int>(params.size()),
                                             nullptr, values.data(), lengths.data(), formats.data(), 0)));
}
