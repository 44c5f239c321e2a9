/*
 * Reads a query's rows through COPY (…) TO STDOUT on a stream session taken from the context.
 * TPgCopyOut::Open prepares and describes the query to learn its columns without running it, Start
 * then sends the COPY, and Next hands out one data message at a time until the end, so the calls
 * must come in that order. OpenPgCopyTextSource runs those steps for the text form. It pairs each
 * column with a comparable type string and a value kind, then wraps the COPY in a source that
 * unescapes and converts single fields on demand.
 */
#include "db/postgres/pg_copy_text.h"

#include "db/postgres/pg_cursor.h"
#include "db/postgres/pg_session.h"
#include "db/postgres/pg_sql.h"
#include "db/postgres/pg_values.h"

#include <libpq-fe.h>

#include <cstring>

namespace {

// Types with numbers below this are built into the server and numbered alike in every database.
constexpr unsigned kFirstNonBuiltinOid = 10000;

// The value of one hexadecimal digit of either case, or -1 for any other character, so callers can
// test and convert with one call.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class TPgCopyTextSource : public TCopyTextSource {
public:
    TPgCopyTextSource(std::unique_ptr<TPgCopyOut> copy, QStringList types, std::vector<TPgValueKind> kinds)
        : FCopy(std::move(copy)), FTypes(std::move(types)), FKinds(std::move(kinds))
    {}

    const QStringList& ColumnTypes() const override { return FTypes; }

    bool Next(QByteArray& line) override { return FCopy->Next(line); }

    // The column indexes FKinds, which holds one kind per described column in the server's order.
    QVariant Value(QByteArrayView field, int column) const override
    {
        bool isNull = false;
        const QByteArray text = PgUnescapeCopyField(field, isNull);
        if (isNull)
            return {};
        return PgTextToValue(FKinds[static_cast<size_t>(column)], text.constData(),
                             static_cast<int>(text.size()), FCopy->Context().UuidWithBraces);
    }

private:
    std::unique_ptr<TPgCopyOut> FCopy;
    QStringList FTypes;
    std::vector<TPgValueKind> FKinds;
};

// Raises the connection's error when the result is missing or its status is not the one wanted.
void Check(PGconn* conn, const TPgResultPtr& result, ExecStatusType wanted)
{
    if (!result || PQresultStatus(result.get()) != wanted)
        throw MakePgError(conn, result.get());
}

} // namespace

// A built-in type such as OID 23 with typmod -1 gives "23:-1"; OID 0 or any number from 10000 up
// gives the empty string.
QString PgCopyTextType(unsigned typeOid, int typmod)
{
    if (typeOid == 0 || typeOid >= kFirstNonBuiltinOid)
        return {};
    return QStringLiteral("%1:%2").arg(typeOid).arg(typmod);
}

QByteArray PgUnescapeCopyField(QByteArrayView field, bool& isNull)
{
    // Only the exact two characters backslash and N are NULL; any other field, even one holding
    // that text escaped, is a value.
    isNull = field == QByteArrayView("\\N");
    QByteArray out;
    if (isNull)
        return out;
    // A field with no backslash is copied unchanged.
    if (!field.contains('\\'))
        return field.toByteArray();
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A backslash that ends the field has nothing to escape and is kept as it stands.
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const char e = field[++i];
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        case 'x':
            // \x takes one or two hexadecimal digits, so "\x4g" gives byte 4 followed by 'g'; \x
            // with no digit after it gives a plain 'x'.
            if (i + 1 < field.size() && HexDigit(field[i + 1]) >= 0) {
                int value = HexDigit(field[++i]);
                if (i + 1 < field.size() && HexDigit(field[i + 1]) >= 0)
                    value = value * 16 + HexDigit(field[++i]);
                out += static_cast<char>(value);
            } else {
                out += e;
            }
            break;
        default:
            // Up to three octal digits make one byte, e.g. "\101" gives 65 ('A'); any other
            // escaped character, such as a second backslash, stands for itself.
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                for (int k = 0; k < 2 && i + 1 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7';
                     ++k)
                    value = value * 8 + (field[++i] - '0');
                out += static_cast<char>(value);
            } else {
                out += e;
            }
        }
    }
    return out;
}

TPgCopyOut::TPgCopyOut(std::shared_ptr<TPgContext> context, std::unique_ptr<TPgSession> session,
                       QByteArray query)
    : FContext(std::move(context)), FSession(std::move(session)), FQuery(std::move(query))
{}

TPgCopyOut::~TPgCopyOut()
{
    // A COPY read to its end (or never started) leaves the session idle for the next stream; one
    // stopped early goes with its connection, which makes the server end it.
    if ((FDone || !FStarted) && FContext->Main)
        FContext->ReleaseStream(std::move(FSession));
}

std::unique_ptr<TPgCopyOut> TPgCopyOut::Open(const std::shared_ptr<TPgContext>& context, const QString& sql)
{
    // No stream is opened without a main session, or where the context allows only one connection.
    if (!context->Main || !context->MultipleConnections)
        return nullptr;
    std::unique_ptr<TPgSession> session = context->AcquireStream();
    PGconn* conn = session->Handle();
    QByteArray query = PgStripTrailingSemicolons(sql).toUtf8();
    // The columns' types without running the query.
    Check(conn, TPgResultPtr(PQprepare(conn, "", query.constData(), 0, nullptr)), PGRES_COMMAND_OK);
    TPgResultPtr described(PQdescribePrepared(conn, ""));
    Check(conn, described, PGRES_COMMAND_OK);
    std::unique_ptr<TPgCopyOut> copy(new TPgCopyOut(context, std::move(session), std::move(query)));
    for (int i = 0; i < PQnfields(described.get()); ++i)
        copy->FColumns.push_back({PQftype(described.get(), i), PQfmod(described.get(), i),
                                  QString::fromUtf8(PQfname(described.get(), i))});
    return copy;
}

void TPgCopyOut::Start(bool binary)
{
    PGconn* conn = FSession->Handle();
    const QByteArray copy = "COPY (" + FQuery + ") TO STDOUT" + (binary ? " (FORMAT binary)" : "");
    // Set before sending, so a COPY that fails to start counts as started and not done, and the
    // destructor drops its session.
    FStarted = true;
    if (PQsendQuery(conn, copy.constData()) != 1)
        throw MakePgError(conn, nullptr);
    TPgResultPtr started(PQgetResult(conn));
    if (!started || PQresultStatus(started.get()) != PGRES_COPY_OUT) {
        EDatabaseError error = MakePgError(conn, started.get());
        // All remaining results are read and freed before the error is raised.
        while (PGresult* rest = PQgetResult(conn))
            PQclear(rest);
        throw error;
    }
}

bool TPgCopyOut::Next(QByteArray& data)
{
    if (FDone)
        return false;
    PGconn* conn = FSession->Handle();
    char* buffer = nullptr;
    // Blocking read: a positive size is one row message, -1 the end of the COPY, anything else a
    // failure.
    const int size = PQgetCopyData(conn, &buffer, 0);
    if (size > 0) {
        // Room for exactly this row where it does not fit: growing by resize alone would round a large
        // value's room up to nearly twice its size.
        if (data.capacity() < size) {
            data = QByteArray();
            data.reserve(size);
        }
        data.resize(size);
        std::memcpy(data.data(), buffer, static_cast<size_t>(size));
        PQfreemem(buffer);
        return true;
    }
    // After the end, every result is read until none is left; the first that is not COMMAND_OK is
    // raised only once the connection is drained.
    if (size == -1) {
        std::optional<EDatabaseError> error;
        while (PGresult* raw = PQgetResult(conn)) {
            TPgResultPtr result(raw);
            if (PQresultStatus(raw) != PGRES_COMMAND_OK && !error)
                error = MakePgError(conn, raw);
        }
        if (error)
            throw *error;
        // Marks the COPY finished, so later calls return false and the destructor can give the
        // session back.
        FDone = true;
        return false;
    }
    // A read failure; the COPY is not marked done, so its session is not reused.
    throw MakePgError(conn, nullptr);
}

std::unique_ptr<TCopyTextSource> OpenPgCopyTextSource(const std::shared_ptr<TPgContext>& context,
                                                      const QString& sql)
{
    std::unique_ptr<TPgCopyOut> copy = TPgCopyOut::Open(context, sql);
    if (!copy)
        return nullptr;
    // Types and kinds follow Columns() in order, so Value's column index fits both.
    QStringList types;
    std::vector<TPgValueKind> kinds;
    for (const TPgCopyColumn& column : copy->Columns()) {
        types << PgCopyTextType(column.Type, column.Typmod);
        kinds.push_back(DescribePgColumn(column.Name, column.Type, column.Typmod).Kind);
    }
    // Started only after the columns are known, because the source is built from them.
    copy->Start(false);
    return std::make_unique<TPgCopyTextSource>(std::move(copy), std::move(types), std::move(kinds));
}
