#include "db/sqlite/sqlite_bulk.h"

#include "db/db_error.h"
#include "db/sqlite/sqlite_error.h"

#include <sqlite3.h>

#include <QStringEncoder>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

struct TStmtDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using TStmtPtr = std::unique_ptr<sqlite3_stmt, TStmtDeleter>;

// How a column stands in a row's statement.
enum TSlot : char {
    slOmitted = '-',
    slBound = '?',
    slReal = 'R', // CAST(? AS REAL): a decimal text read as the literal's token is read
};

constexpr size_t kKeptBytes = 1 << 20;

enum TIntegerForm { ifNone, ifInteger, ifBeyond, ifMinimum };

// "-" and digits: an integer literal within the integer range, one beyond it (which the statement
// reads as a real), or the range's minimum, which the statement reaches by a rule of its own.
TIntegerForm IntegerOf(QStringView text, qint64& value)
{
    if (text.isEmpty() || text.size() > 200)
        return ifNone;
    std::string digits(static_cast<size_t>(text.size()), '0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (!((ch >= u'0' && ch <= u'9') || (i == 0 && ch == u'-')))
            return ifNone;
        digits[static_cast<size_t>(i)] = static_cast<char>(ch);
    }
    if (digits == "-")
        return ifNone;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range)
        return ifBeyond;
    if (error != std::errc() || end != digits.data() + digits.size())
        return ifNone;
    return value == std::numeric_limits<qint64>::min() ? ifMinimum : ifInteger;
}

// No NUL (a statement text ends there) and no lone surrogate (converted on the statement's own terms).
bool IsBindableText(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ch = text[i].unicode();
        if (ch == 0)
            return false;
        if (ch >= 0xD800 && ch <= 0xDFFF) {
            if (ch >= 0xDC00 || i + 1 >= n || text[i + 1].unicode() < 0xDC00 || text[i + 1].unicode() > 0xDFFF)
                return false;
            ++i;
        }
    }
    return true;
}

class TSQLiteBulkInsert : public TBulkInsert {
public:
    TSQLiteBulkInsert(sqlite3* db, QString table, QStringList columns, bool utf8)
        : FDb(db), FTable(std::move(table)), FColumns(std::move(columns)), FUtf8(utf8)
    {}

    bool Add(const std::vector<TRowValue>& values) override
    {
        if (values.size() != static_cast<size_t>(FColumns.size()))
            return false;
        FShape.fill(slOmitted, static_cast<qsizetype>(values.size()));
        bool any = false;
        for (size_t c = 0; c < values.size(); ++c) {
            const TSlot slot = SlotOf(values[c]);
            if (slot == slOmitted && values[c].Listed())
                return false;
            FShape[static_cast<qsizetype>(c)] = slot;
            any = any || slot != slOmitted;
        }
        if (!any)
            return false;
        // The row is kept in the form it is bound in, so that the caller's values are not copied.
        if (FCount == 0)
            FData.clear();
        const size_t start = FData.size();
        for (size_t c = 0; c < values.size(); ++c) {
            if (FShape[static_cast<qsizetype>(c)] != slOmitted)
                Pack(values[c]);
        }
        if (FCount == FRows.size())
            FRows.emplace_back();
        FRows[FCount] = {ShapeNumber(), start};
        ++FCount;
        return true;
    }

    int Count() const override { return static_cast<int>(FCount); }

    // Each row runs at once; Finish has nothing left to wait for.
    void Send() override
    {
        FFailedRow = -1;
        const size_t count = FCount;
        FCount = 0;
        for (size_t k = 0; k < count; ++k) {
            const QByteArray& shape = FShapes[FRows[k].Shape];
            sqlite3_stmt* stmt = Statement(shape);
            const char* packed = FData.data() + FRows[k].Start;
            int index = 0;
            int rc = SQLITE_OK;
            for (qsizetype c = 0; c < shape.size() && rc == SQLITE_OK; ++c) {
                if (shape[c] != slOmitted)
                    rc = Bind(stmt, ++index, packed);
            }
            if (rc == SQLITE_OK)
                rc = sqlite3_step(stmt);
            if (rc != SQLITE_DONE) {
                EDatabaseError error = MakeSQLiteError(FDb, rc);
                sqlite3_reset(stmt);
                sqlite3_clear_bindings(stmt);
                FFailedRow = static_cast<int>(k);
                throw error;
            }
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
        // Wide rows leave no large buffer behind.
        if (FData.capacity() > kKeptBytes)
            std::vector<char>().swap(FData);
    }

    void Finish() override {}

    int FailedRow() const override { return FFailedRow; }

    void Clear() override { FCount = 0; }

private:
    // How a packed value is bound.
    enum TPacked : char { pkNull, pkInteger, pkDouble, pkText, pkBlob, pkZeroBlob };

    struct TQueuedRow {
        size_t Shape = 0; // in FShapes
        size_t Start = 0; // of its packed values in FData
    };

    // The number of the shape in FShape among those of the queued rows.
    size_t ShapeNumber()
    {
        for (size_t k = 0; k < FShapes.size(); ++k) {
            if (FShapes[k] == FShape)
                return k;
        }
        // Rows of a table take few shapes; a table whose rows take many starts afresh with a batch.
        if (FCount == 0 && FShapes.size() >= 16)
            FShapes.clear();
        FShapes.push_back(FShape);
        return FShapes.size() - 1;
    }

    template <typename T> void PackPlain(TPacked kind, T number)
    {
        FData.push_back(kind);
        const size_t at = FData.size();
        FData.resize(at + sizeof number);
        std::memcpy(FData.data() + at, &number, sizeof number);
    }

    void PackBytes(TPacked kind, const char* bytes, size_t size)
    {
        PackPlain(kind, static_cast<quint64>(size));
        FData.insert(FData.end(), bytes, bytes + size);
    }

    void PackUtf8(QStringView text)
    {
        // Lone surrogates never get here (IsBindableText), so the encoding is exact.
        PackPlain(pkText, quint64(0));
        const size_t sizeAt = FData.size() - sizeof(quint64);
        const size_t at = FData.size();
        FData.resize(at + static_cast<size_t>(text.size()) * 3);
        char* end = FEncoder.appendToBuffer(FData.data() + at, text);
        const quint64 size = static_cast<quint64>(end - (FData.data() + at));
        FData.resize(at + size);
        std::memcpy(FData.data() + sizeAt, &size, sizeof size);
    }

    // The value as Bind takes it back: what the row's statement would store.
    void Pack(const TRowValue& value)
    {
        qint64 integer = 0;
        switch (value.Kind) {
        case rvInteger:
            return PackPlain(pkInteger, value.Integer);
        case rvFloat: {
            // The literal of a small whole double is its digits, an integer; others are reals.
            const double number = value.Float;
            if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0) {
                char text[32];
                const char* end = std::to_chars(text, text + sizeof text, number).ptr;
                const QString digits = QString::fromLatin1(text, end - text);
                if (IntegerOf(digits, integer) == ifInteger)
                    return PackPlain(pkInteger, integer);
            }
            return PackPlain(pkDouble, number);
        }
        case rvDecimal:
            if (IntegerOf(value.Text, integer) == ifInteger)
                return PackPlain(pkInteger, integer);
            return PackUtf8(value.Text); // plain ASCII digits
        case rvBoolean:
            return PackBytes(pkText, value.Integer != 0 ? "1" : "0", 1);
        case rvText:
            // An empty text stands for NULL in the value list.
            if (value.Text.isEmpty())
                return FData.push_back(pkNull);
            return PackUtf8(value.Text);
        case rvTextBytes:
            return PackBytes(pkText, value.Bytes.constData(), static_cast<size_t>(value.Bytes.size()));
        case rvBytes:
            if (value.Bytes.isEmpty())
                return FData.push_back(pkZeroBlob);
            return PackBytes(pkBlob, value.Bytes.constData(), static_cast<size_t>(value.Bytes.size()));
        case rvDateTime: {
            const QByteArray text = StatedText(value.Stated);
            return PackBytes(pkText, text.constData(), static_cast<size_t>(text.size()));
        }
        default:
            return FData.push_back(pkNull);
        }
    }

    // Binds the packed value at `packed` and moves past it. The data stays until the row has run.
    static int Bind(sqlite3_stmt* stmt, int index, const char*& packed)
    {
        const TPacked kind = static_cast<TPacked>(*packed++);
        const auto take = [&packed](auto& number) {
            std::memcpy(&number, packed, sizeof number);
            packed += sizeof number;
        };
        qint64 integer = 0;
        double number = 0;
        quint64 size = 0;
        switch (kind) {
        case pkInteger:
            take(integer);
            return sqlite3_bind_int64(stmt, index, integer);
        case pkDouble:
            take(number);
            return sqlite3_bind_double(stmt, index, number);
        case pkText:
            take(size);
            packed += size;
            return sqlite3_bind_text64(stmt, index, packed - size, size, SQLITE_STATIC, SQLITE_UTF8);
        case pkBlob:
            take(size);
            packed += size;
            return sqlite3_bind_blob64(stmt, index, packed - size, size, SQLITE_STATIC);
        case pkZeroBlob:
            return sqlite3_bind_zeroblob(stmt, index, 0);
        default:
            return sqlite3_bind_null(stmt, index);
        }
    }

    TSlot SlotOf(const TRowValue& value) const
    {
        qint64 integer = 0;
        switch (value.Kind) {
        case rvNull:
        case rvFloat:
        case rvBoolean:
        case rvBytes:
            return slBound;
        case rvInteger:
            return value.Integer == std::numeric_limits<qint64>::min() ? slOmitted : slBound;
        case rvDecimal:
            switch (IntegerOf(value.Text, integer)) {
            case ifInteger:
                return slBound;
            case ifMinimum:
                return slOmitted;
            default:
                return slReal;
            }
        case rvText:
            return IsBindableText(value.Text) ? slBound : slOmitted;
        case rvTextBytes:
            return FUtf8 ? slBound : slOmitted;
        case rvDateTime:
            return value.Stated.Plain ? slBound : slOmitted;
        default:
            return slOmitted;
        }
    }

    sqlite3_stmt* Statement(const QByteArray& shape)
    {
        for (const auto& [known, stmt] : FStatements) {
            if (known == shape)
                return stmt.get();
        }
        QString sql = QStringLiteral("insert into ") + FTable + QStringLiteral(" (");
        QString marks;
        for (qsizetype c = 0; c < shape.size(); ++c) {
            if (shape[c] == slOmitted)
                continue;
            if (!marks.isEmpty()) {
                sql += u',';
                marks += u',';
            }
            sql += FColumns[c];
            marks += shape[c] == slReal ? QStringLiteral("CAST(? AS REAL)") : QStringLiteral("?");
        }
        sql += QStringLiteral(") values (") + marks + u')';
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(FDb, text.constData(), static_cast<int>(text.size()), &raw, nullptr);
        TStmtPtr stmt(raw);
        if (rc != SQLITE_OK)
            throw MakeSQLiteError(FDb, rc);
        // Rows of a table take few shapes; a table whose rows take many keeps the latest.
        if (FStatements.size() >= 16)
            FStatements.clear();
        FStatements.emplace_back(shape, std::move(stmt));
        return FStatements.back().second.get();
    }

    sqlite3* FDb;
    QString FTable;
    QStringList FColumns;
    bool FUtf8;
    std::vector<std::pair<QByteArray, TStmtPtr>> FStatements;
    std::vector<TQueuedRow> FRows; // the queued rows are the first FCount
    std::vector<QByteArray> FShapes;
    std::vector<char> FData; // the queued rows' values, packed
    QByteArray FShape;       // the row being added
    QStringEncoder FEncoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    size_t FCount = 0;
    int FFailedRow = -1;
};

} // namespace

std::unique_ptr<TBulkInsert> OpenSQLiteBulkInsert(sqlite3* db, const QString& table, const QStringList& columns)
{
    if (!db || columns.isEmpty())
        return nullptr;
    // Text bytes are bound as UTF-8 text, which a database in another encoding would convert.
    bool utf8 = false;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "pragma encoding", -1, &raw, nullptr) == SQLITE_OK) {
        TStmtPtr stmt(raw);
        if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
            utf8 = text && qstrcmp(text, "UTF-8") == 0;
        }
    }
    return std::make_unique<TSQLiteBulkInsert>(db, table, columns, utf8);
}
