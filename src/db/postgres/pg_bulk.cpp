#include "db/postgres/pg_bulk.h"

#include "db/postgres/pg_copy_text.h"
#include "db/postgres/pg_cursor.h"
#include "db/postgres/pg_values.h"

#include <algorithm>
#include <libpq-fe.h>

#include <QRegularExpression>
#include <utility>

void TPgContext::AwaitCopy()
{
    if (!std::exchange(CopyStarting, false))
        return;
    if (!Main) {
        OpenCopy.clear();
        return;
    }
    PGconn* conn = Main->Handle();
    while (PGresult* raw = PQgetResult(conn)) {
        TPgResultPtr result(raw);
        if (PQresultStatus(raw) == PGRES_COPY_IN)
            return;
    }
    // Refused before any row (or BEGIN failed): its transaction is given up, and the one the caller
    // has started since begins anew with its next statement.
    OpenCopy.clear();
    if (Main->Healthy() && !Main->Idle()) {
        try {
            Main->Exec(QStringLiteral("ROLLBACK"));
        } catch (const EDatabaseError&) {
        }
    }
    if (Transaction != 0)
        BeginPending = true;
}

void TPgContext::SettleCopy()
{
    AwaitCopy();
    if (OpenCopy.isEmpty())
        return;
    OpenCopy.clear();
    if (!Main)
        return;
    PGconn* conn = Main->Handle();
    PQputCopyEnd(conn, "nicht gebraucht");
    while (PGresult* result = PQgetResult(conn))
        PQclear(result);
    Main->Exec(QStringLiteral("ROLLBACK"));
    if (Transaction != 0)
        BeginPending = true;
}

namespace {

struct TPgBulkColumn {
    QByteArray Name;    // as the statement's column list has it
    bool Fixed = true;  // no default: a left-out value is NULL, so \N stands for it
    bool Draws = false; // its default draws from a sequence: a row leaving it out goes alone
    TPgNumberUse Numbers = pnNone;
    TPgBinaryKind Binary = pbNone;
    QString CopyTextType; // see PgCopyTextType
};

// One COPY: a run of rows in the same format that leave out the same columns with defaults.
struct TCopySegment {
    std::vector<char> Skipped; // per column: left out of this COPY's column list
    bool Binary = false;
    QByteArray Data;
    int FirstRow = 0;
    int Rows = 0;
};

// Which rows of the batch one COPY carried, for the row the server names when it refuses one.
struct TSentRows {
    int FirstRow = 0;
    int Rows = 0;
};

constexpr qsizetype kKeptBytes = 1 << 20;

EDatabaseError ClosedError()
{
    return EDatabaseError(QStringLiteral("Die Verbindung ist nicht geöffnet"), QStringLiteral("08003"), 0,
                          true);
}

class TPgBulkInsert : public TBulkInsert {
public:
    TBulkForm Form() const override { return bkCopy; }
    TPgBulkInsert(std::shared_ptr<TPgContext> context, QByteArray table, std::vector<TPgBulkColumn> columns,
                  bool binary)
        : FContext(std::move(context)), FTable(std::move(table)), FColumns(std::move(columns)),
          FRowSkipped(FColumns.size()), FBinary(binary)
    {}

    ~TPgBulkInsert() override
    {
        FContext->NextCopy.clear();
        try {
            FContext->SettleCopy();
        } catch (const EDatabaseError&) {
            // The session is gone; nothing is left open.
        }
    }

    void NoBatchNext() override { FContext->NextCopy.clear(); }

    bool Add(const std::vector<TRowValue>& values) override
    {
        if (FUnusable || values.size() != FColumns.size())
            return false;
        int fields = 0;
        for (size_t c = 0; c < values.size(); ++c) {
            FRowSkipped[c] = !values[c].Listed() && !FColumns[c].Fixed;
            if (FRowSkipped[c] && FColumns[c].Draws)
                return false;
            fields += FRowSkipped[c] ? 0 : 1;
        }
        if (fields == 0)
            return false;
        // The binary form spares the server reading texts; a row it cannot carry so goes as text.
        // After rows passed on as text lines the text form goes on, so that they stay one COPY.
        const bool afterText = FUsed > 0 && !FSegments[FUsed - 1].Binary;
        bool binary = false;
        bool made = afterText && TextRow(values);
        if (!made && FBinary)
            made = binary = BinaryRow(values, fields);
        if (!made && !afterText)
            made = TextRow(values);
        if (!made)
            return false;
        TCopySegment& segment = SegmentFor(binary);
        segment.Data += FRow;
        ++segment.Rows;
        ++FCount;
        return true;
    }

    int Count() const override { return FCount; }

    // Each COPY costs the server a set-up of its own: 2048 rows a batch take about half the server's
    // time of 1000 (measured with a table of ten columns), and the rows waiting for the outcome of
    // their batch still fit in a few megabytes.
    int PreferredBatchRows() const override { return 2048; }

    QStringList CopyTextTypes() const override
    {
        QStringList types;
        for (const TPgBulkColumn& column : FColumns)
            types << column.CopyTextType;
        return types;
    }

    bool AddCopyText(QByteArrayView line) override
    {
        if (FUnusable)
            return false;
        std::fill(FRowSkipped.begin(), FRowSkipped.end(), char(0));
        TCopySegment& segment = SegmentFor(false);
        segment.Data += line;
        ++segment.Rows;
        ++FCount;
        return true;
    }

    bool TakesCopyBinary() const override { return FBinary; }

    bool AddCopyBinary(QByteArrayView tuple) override
    {
        if (FUnusable || !FBinary)
            return false;
        std::fill(FRowSkipped.begin(), FRowSkipped.end(), char(0));
        TCopySegment& segment = SegmentFor(true);
        segment.Data += tuple;
        ++segment.Rows;
        ++FCount;
        return true;
    }

    // Every COPY but the last is finished here; the server works on the last one's rows while the
    // caller goes on until Finish, and may meanwhile queue the next rows.
    void Send() override
    {
        FFailedRow = -1;
        FPending.reset();
        const size_t used = FUsed;
        Clear();
        for (size_t k = 0; k < used; ++k) {
            if (k > 0)
                Finish(std::exchange(FPending, std::nullopt));
            Copy(FSegments[k]);
            FPending = TSentRows{FSegments[k].FirstRow, FSegments[k].Rows};
            // The first buffer stays for the next batch, unless wide rows made it large.
            if (k > 0 || FSegments[k].Data.capacity() > kKeptBytes)
                FSegments[k].Data = QByteArray();
        }
    }

    void Finish() override { Finish(std::exchange(FPending, std::nullopt)); }

    int FailedRow() const override { return FFailedRow; }

    void Clear() override
    {
        // The buffers stay for the next batch.
        FUsed = 0;
        FCount = 0;
    }

private:
    // The segment the next row goes into: the last one if it has the row's format and columns.
    TCopySegment& SegmentFor(bool binary)
    {
        if (FUsed == 0 || FSegments[FUsed - 1].Binary != binary ||
            FSegments[FUsed - 1].Skipped != FRowSkipped) {
            if (FUsed == FSegments.size())
                FSegments.emplace_back();
            TCopySegment& segment = FSegments[FUsed++];
            segment.Skipped = FRowSkipped;
            segment.Binary = binary;
            static const QByteArray header = PgBinaryCopyHeader();
            segment.Data.resize(0);
            if (binary)
                segment.Data += header;
            segment.FirstRow = FCount;
            segment.Rows = 0;
        }
        return FSegments[FUsed - 1];
    }

    bool TextRow(const std::vector<TRowValue>& values)
    {
        FRow.resize(0); // keeps its capacity
        bool first = true;
        for (size_t c = 0; c < values.size(); ++c) {
            if (FRowSkipped[c])
                continue;
            if (!std::exchange(first, false))
                FRow += '\t';
            if (!PgValueToCopyField(values[c], FColumns[c].Numbers, FRow))
                return false;
        }
        FRow += '\n';
        return true;
    }

    bool BinaryRow(const std::vector<TRowValue>& values, int fields)
    {
        FRow.resize(0);
        PgBeginBinaryRow(FRow);
        for (size_t c = 0; c < values.size(); ++c) {
            if (FRowSkipped[c])
                continue;
            if (!PgValueToBinaryField(values[c], FColumns[c].Binary, FRow))
                return false;
        }
        PgEndBinaryRow(FRow, 0, fields);
        return true;
    }

    PGconn* Conn() const
    {
        if (!FContext->Main)
            throw ClosedError();
        return FContext->Main->Handle();
    }

    QByteArray Statement(const TCopySegment& segment) const
    {
        QByteArray sql = "COPY " + FTable + " (";
        bool first = true;
        for (size_t c = 0; c < FColumns.size(); ++c) {
            if (segment.Skipped[c])
                continue;
            if (!first)
                sql += ',';
            first = false;
            sql += FColumns[c].Name;
        }
        return sql + (segment.Binary ? ") FROM STDIN (FORMAT binary)" : ") FROM STDIN");
    }

    void Finish(std::optional<TSentRows> sent)
    {
        if (sent)
            Drain(Conn(), &*sent);
    }

    // Takes the results up to the end of the command; raises the first error.
    void Drain(PGconn* conn, const TSentRows* sent)
    {
        std::optional<EDatabaseError> error;
        while (PGresult* raw = PQgetResult(conn)) {
            TPgResultPtr result(raw);
            ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_COPY_IN) {
                // Only after a failure before the data: end the COPY so the session is free again.
                PQputCopyEnd(conn, "abandoned");
                continue;
            }
            if (status == PGRES_COMMAND_OK || error)
                continue;
            error = MakePgError(conn, raw);
            if (sent)
                FFailedRow = FailedLine(raw, *sent);
        }
        if (error)
            throw *error;
    }

    // The row of the COPY the server names in the error's context ("COPY t, line 7…").
    static int FailedLine(const PGresult* result, const TSentRows& sent)
    {
        static const QRegularExpression line(QStringLiteral("^COPY [^,\\n]*, \\S+ (\\d+)"));
        QRegularExpressionMatch match =
            line.match(QString::fromUtf8(PQresultErrorField(result, PG_DIAG_CONTEXT)));
        if (!match.hasMatch())
            return -1;
        int number = match.captured(1).toInt();
        return number >= 1 && number <= sent.Rows ? sent.FirstRow + number - 1 : -1;
    }

    void Copy(const TCopySegment& segment)
    {
        PGconn* conn = Conn();
        QByteArray sql = Statement(segment);
        // The next batch will most likely start with the same COPY: the commit before it sends it.
        FContext->NextCopy = sql;
        bool copying = false;
        FContext->AwaitCopy();
        if (!FContext->OpenCopy.isEmpty()) {
            copying = FContext->OpenCopy == sql;
            if (copying)
                FContext->OpenCopy.clear();
            else
                FContext->SettleCopy();
        }
        // A transaction begun but not yet sent starts with this COPY, in the same round trip.
        if (!copying && std::exchange(FContext->BeginPending, false))
            sql.prepend("BEGIN; ");
        if (!copying && PQsendQuery(conn, sql.constData()) != 1)
            throw MakePgError(conn, nullptr);
        std::optional<EDatabaseError> error;
        while (!copying) {
            PGresult* raw = PQgetResult(conn);
            if (!raw)
                break;
            TPgResultPtr result(raw);
            ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_COPY_IN)
                copying = true;
            else if (status != PGRES_COMMAND_OK && !error)
                error = MakePgError(conn, raw);
        }
        if (!copying) {
            // Refused before any row was read: not a row's fault, so the statements take over.
            FUnusable = true;
            Drain(conn, nullptr);
            throw error ? *error : MakePgError(conn, nullptr);
        }
        static const QByteArray trailer = PgBinaryCopyTrailer();
        // In pieces: the client library copies what it is given into a send buffer of its own, which
        // would otherwise grow to the whole batch (twice a large value) and stay that size.
        constexpr qsizetype piece = 1 << 20;
        bool put = true;
        for (qsizetype at = 0; put && at < segment.Data.size(); at += piece) {
            const qsizetype size = std::min(piece, segment.Data.size() - at);
            put = PQputCopyData(conn, segment.Data.constData() + at, static_cast<int>(size)) == 1;
        }
        if (!put ||
            (segment.Binary &&
             PQputCopyData(conn, trailer.constData(), static_cast<int>(trailer.size())) != 1) ||
            PQputCopyEnd(conn, nullptr) != 1) {
            EDatabaseError lost = MakePgError(conn, nullptr);
            const TSentRows sent{segment.FirstRow, segment.Rows};
            Drain(conn, &sent);
            throw lost;
        }
    }

    std::shared_ptr<TPgContext> FContext;
    QByteArray FTable;
    std::vector<TPgBulkColumn> FColumns;
    std::vector<char> FRowSkipped;
    bool FBinary;
    QByteArray FRow;
    std::vector<TCopySegment> FSegments;
    size_t FUsed = 0;                  // segments of the queued rows
    std::optional<TSentRows> FPending; // the rows of the COPY Send left for Finish
    int FCount = 0;
    int FFailedRow = -1;
    bool FUnusable = false;
};

// A column name of the statement as the catalog spells it: a quoted one as it stands between its
// quotes, a plain one as the server folds it; "" for anything else, which the writer does not try to match.
QString FoldedName(const QString& name)
{
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        return name.sliced(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]{0,62}$"));
    return plain.match(name).hasMatch() ? name.toLower() : QString();
}

bool IsTrue(const char* value)
{
    return value && value[0] == 't';
}

} // namespace

std::unique_ptr<TBulkInsert> OpenPgBulkInsert(const std::shared_ptr<TPgContext>& context,
                                              const QString& table, const QStringList& columns)
{
    if (!context->Main || columns.isEmpty())
        return nullptr;
    TPgSession& main = *context->Main;
    // A backslash in a quoted literal must mean a backslash, as it does in COPY's unescaped field.
    const char* conforming = PQparameterStatus(main.Handle(), "standard_conforming_strings");
    if (!conforming || qstrcmp(conforming, "on") != 0)
        return nullptr;

    TPgParam name;
    name.IsNull = false;
    name.Data = table.toUtf8();
    // A plain table without rules, row security or insert triggers of its own, and without a
    // foreign key to itself (a COPY checks that only at its end, an INSERT after every row).
    TPgResultPtr relation = main.ExecParams(
        QStringLiteral("SELECT c.oid, c.relkind = 'r' AND NOT c.relhasrules AND NOT c.relrowsecurity "
                       "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_trigger g WHERE g.tgrelid = c.oid "
                       "AND NOT g.tgisinternal AND (g.tgtype & 4) <> 0) "
                       "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint f WHERE f.conrelid = c.oid "
                       "AND f.confrelid = c.oid AND f.contype = 'f') "
                       "FROM pg_catalog.pg_class c WHERE c.oid = pg_catalog.to_regclass($1)"),
        {name});
    if (PQntuples(relation.get()) != 1 || !IsTrue(PQgetvalue(relation.get(), 0, 1)))
        return nullptr;

    TPgParam oid;
    oid.IsNull = false;
    oid.Data = PQgetvalue(relation.get(), 0, 0);
    const int version = PQserverVersion(main.Handle());
    // A domain may bring a default of its own: its columns count as having one. A default that draws
    // from a sequence is not taken back with a failed batch, so no batch may draw one.
    TPgResultPtr attributes = main.ExecParams(
        QStringLiteral("SELECT a.attname, a.atthasdef%1%2 OR t.typtype = 'd', "
                       "CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE a.atttypid END, "
                       "%3 OR coalesce(pg_catalog.pg_get_expr(d.adbin, d.adrelid), '') LIKE '%%nextval(%%' "
                       "OR coalesce(pg_catalog.pg_get_expr(t.typdefaultbin, 0), '') LIKE '%%nextval(%%', "
                       "a.atttypid, a.atttypmod "
                       "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
                       "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                       "WHERE a.attrelid = $1::pg_catalog.oid AND a.attnum > 0 AND NOT a.attisdropped")
            .arg(version >= 100000 ? QStringLiteral(" OR a.attidentity <> ''") : QString(),
                 version >= 120000 ? QStringLiteral(" OR a.attgenerated <> ''") : QString(),
                 version >= 100000 ? QStringLiteral("a.attidentity <> ''") : QStringLiteral("false")),
        {oid});
    const int attributeCount = PQntuples(attributes.get());

    std::vector<TPgBulkColumn> bulkColumns;
    std::vector<bool> listed(static_cast<size_t>(attributeCount));
    // Binary dates and times are counted in integer microseconds, as every server since 10 does.
    const char* integerTimes = PQparameterStatus(main.Handle(), "integer_datetimes");
    bool binary = integerTimes && qstrcmp(integerTimes, "on") == 0;
    for (const QString& column : columns) {
        QString folded = FoldedName(column);
        if (folded.isEmpty())
            return nullptr;
        int found = -1;
        for (int row = 0; row < attributeCount; ++row) {
            if (QString::fromUtf8(PQgetvalue(attributes.get(), row, 0)) == folded)
                found = row;
        }
        if (found < 0)
            return nullptr; // every statement fails: the rows find out one by one
        listed[static_cast<size_t>(found)] = true;
        TPgBulkColumn bulkColumn;
        bulkColumn.Name = column.toUtf8();
        bulkColumn.Fixed = !IsTrue(PQgetvalue(attributes.get(), found, 1));
        const unsigned type = QByteArray(PQgetvalue(attributes.get(), found, 2)).toUInt();
        bulkColumn.Numbers = PgNumberUseOfType(type);
        bulkColumn.Binary = PgBinaryKindOfType(type);
        binary = binary && bulkColumn.Binary != pbNone;
        bulkColumn.Draws = IsTrue(PQgetvalue(attributes.get(), found, 3));
        bulkColumn.CopyTextType = PgCopyTextType(QByteArray(PQgetvalue(attributes.get(), found, 4)).toUInt(),
                                                 QByteArray(PQgetvalue(attributes.get(), found, 5)).toInt());
        bulkColumns.push_back(std::move(bulkColumn));
    }
    for (int row = 0; row < attributeCount; ++row) {
        if (!listed[static_cast<size_t>(row)] && IsTrue(PQgetvalue(attributes.get(), row, 3)))
            return nullptr; // every row would draw from the sequence
    }
    return std::make_unique<TPgBulkInsert>(context, table.toUtf8(), std::move(bulkColumns), binary);
}
