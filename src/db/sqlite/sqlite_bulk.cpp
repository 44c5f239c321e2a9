#include "db/sqlite/sqlite_bulk.h"

#include "db/db_error.h"
#include "db/sqlite/sqlite_error.h"
#include "db/utf8_text.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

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
template <typename TChar> TIntegerForm IntegerOf(const TChar* text, qsizetype size, qint64& value)
{
    constexpr qsizetype kLongest = 200;
    if (size == 0 || size > kLongest)
        return ifNone;
    char digits[kLongest];
    for (qsizetype i = 0; i < size; ++i) {
        const auto ch = text[i];
        if (!((ch >= '0' && ch <= '9') || (i == 0 && ch == '-')))
            return ifNone;
        digits[i] = static_cast<char>(ch);
    }
    if (size == 1 && digits[0] == '-')
        return ifNone;
    const auto [end, error] = std::from_chars(digits, digits + size, value);
    if (error == std::errc::result_out_of_range)
        return ifBeyond;
    if (error != std::errc() || end != digits + size)
        return ifNone;
    return value == std::numeric_limits<qint64>::min() ? ifMinimum : ifInteger;
}

TIntegerForm IntegerOf(QStringView text, qint64& value)
{
    return IntegerOf(text.utf16(), text.size(), value);
}

class TSQLiteBulkInsert : public TBulkInsert {
public:
    TBulkForm Form() const override { return bkPrepared; }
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
            if (FShape[static_cast<qsizetype>(c)] != slOmitted && !Pack(values[c])) {
                // A text the statement would store otherwise: the row goes by its statement.
                FData.resize(start);
                return false;
            }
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

    // Room for a text's UTF-8 bytes: three per character, or counted where the text is large, as the
    // room of a large text would otherwise be three times its size.
    static size_t Utf8Room(QStringView text)
    {
        const auto chars = static_cast<size_t>(text.size());
        if (chars < 65536)
            return chars * 3;
        size_t room = 0;
        for (const QChar c : text)
            room += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : 3;
        return room;
    }

    // False where the text is not stored alike as bytes (PutStatementUtf8); nothing is packed then.
    bool PackUtf8(QStringView text)
    {
        const size_t sizeAt = FData.size() + 1;
        PackPlain(pkText, quint64(0));
        const size_t at = FData.size();
        FData.resize(at + Utf8Room(text));
        const char* end = PutStatementUtf8(text, FData.data() + at);
        if (!end) {
            FData.resize(sizeAt - 1);
            return false;
        }
        const quint64 size = static_cast<quint64>(end - (FData.data() + at));
        FData.resize(at + size);
        std::memcpy(FData.data() + sizeAt, &size, sizeof size);
        return true;
    }

    // The value as Bind takes it back: what the row's statement would store. False where a text
    // would be stored otherwise by its statement.
    bool Pack(const TRowValue& value)
    {
        qint64 integer = 0;
        switch (value.Kind) {
        case rvInteger:
            PackPlain(pkInteger, value.Integer);
            return true;
        case rvFloat: {
            // The literal of a small whole double is its digits, an integer; others are reals.
            const double number = value.Float;
            if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0) {
                char text[32];
                const char* end = std::to_chars(text, text + sizeof text, number).ptr;
                if (IntegerOf(text, end - text, integer) == ifInteger) {
                    PackPlain(pkInteger, integer);
                    return true;
                }
            }
            PackPlain(pkDouble, number);
            return true;
        }
        case rvDecimal:
            if (IntegerOf(value.Text, integer) == ifInteger)
                PackPlain(pkInteger, integer);
            else
                return PackUtf8(value.Text); // plain ASCII digits
            return true;
        case rvBoolean:
            PackBytes(pkText, value.Integer != 0 ? "1" : "0", 1);
            return true;
        case rvText:
            // An empty text stands for NULL in the value list.
            if (value.Text.isEmpty()) {
                FData.push_back(pkNull);
                return true;
            }
            return PackUtf8(value.Text);
        case rvTextBytes:
            PackBytes(pkText, value.Bytes.constData(), static_cast<size_t>(value.Bytes.size()));
            return true;
        case rvBytes:
            if (value.Bytes.isEmpty())
                FData.push_back(pkZeroBlob);
            else
                PackBytes(pkBlob, value.Bytes.constData(), static_cast<size_t>(value.Bytes.size()));
            return true;
        case rvDateTime: {
            char text[kStatedTextRoom];
            if (const char* end = PutStatedText(text, value.Stated)) {
                PackBytes(pkText, text, static_cast<size_t>(end - text));
            } else {
                const QByteArray stated = StatedText(value.Stated);
                PackBytes(pkText, stated.constData(), static_cast<size_t>(stated.size()));
            }
            return true;
        }
        default:
            FData.push_back(pkNull);
            return true;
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
            return slBound; // unless Pack finds it not bindable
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
        const int rc =
            sqlite3_prepare_v2(FDb, text.constData(), static_cast<int>(text.size()), &raw, nullptr);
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
    size_t FCount = 0;
    int FFailedRow = -1;
};

} // namespace

std::unique_ptr<TBulkInsert> OpenSQLiteBulkInsert(sqlite3* db, const QString& table,
                                                  const QStringList& columns)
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
