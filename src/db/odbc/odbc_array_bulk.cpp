// Several rows per execution for MariaDB targets: the rows' literals bound as arrays of parameters
// (SQL_ATTR_PARAMSET_SIZE), which the server runs as one statement of many rows. A refused row takes
// back the whole execution, as a failed multi-row INSERT does; the driver names no row (every entry
// of the status array says the diagnostics are unavailable), so the caller finds the row itself.
// A literal is bound only in a form the server stores exactly as the literal: a quoted text as a text
// parameter, a number as a number where the column is numeric; any other row goes by its statement.

#include "db/odbc/odbc_array_bulk.h"

#include "db/db_error.h"
#include "db/odbc/odbc_driver.h"

#include <QRegularExpression>
#include <QStringEncoder>
#include <QVariant>

#include <cctype>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>

#ifdef _WIN32
#include <windows.h> // sql.h needs its types
#endif
#include <sql.h>
#include <sqlext.h>

namespace {

enum TCellKind : unsigned char { ckDefault, ckNull, ckInteger, ckDouble, ckBytes };

struct TCell {
    TCellKind Kind = ckDefault;
    qint64 Integer = 0;
    double Double = 0;
    QByteArray Bytes;
};

// Digits with an optional minus, within the 64-bit range and not its minimum (which the server reads
// as a decimal number, not as an integer).
bool ParseInteger(QStringView text, qint64& value)
{
    if (text.isEmpty() || text.size() > 20)
        return false;
    char digits[24];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (!((ch >= u'0' && ch <= u'9') || (i == 0 && ch == u'-')))
            return false;
        digits[i] = static_cast<char>(ch);
    }
    const char* end = digits + text.size();
    const auto [ptr, error] = std::from_chars(digits, end, value);
    return error == std::errc() && ptr == end && value != std::numeric_limits<qint64>::min() && text != u"-";
}

// "-", digits, and optionally "." and digits: the digits before and after the point.
bool ParseDecimal(QStringView text, int& whole, int& fraction)
{
    whole = 0;
    fraction = 0;
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch == u'.' && !point) {
            point = true;
        } else if (ch >= u'0' && ch <= u'9') {
            ++(point ? fraction : whole);
        } else {
            return false;
        }
    }
    return whole > 0 && (!point || fraction > 0);
}

// A number literal (digits, point, exponent) as the double the server reads from it: both its
// decimal and its floating-point readings are the nearest double.
bool ParseDouble(QStringView text, double& value)
{
    if (text.isEmpty() || text.size() > 40)
        return false;
    char chars[48];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (!((ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'+' || ch == u'.' || ch == u'e' ||
              ch == u'E'))
            return false;
        chars[i] = static_cast<char>(ch);
    }
    const char* end = chars + text.size();
    const auto [ptr, error] = std::from_chars(chars, end, value);
    return error == std::errc() && ptr == end;
}

// Text as UTF-8 into `out`, whose room stays for the next value of its cell.
void EncodeUtf8(QStringView text, QByteArray& out)
{
    out.resize(text.size() * 3);
    QStringEncoder encoder(QStringEncoder::Utf8);
    char* end = encoder.appendToBuffer(out.data(), text);
    out.resize(end - out.constData());
}

// The text of a quoted literal 'a''b\\c' as UTF-8; false for anything else (a prefix, another escape,
// a NUL, which cuts a statement text, or a lone surrogate, which UTF-8 cannot carry).
bool ParseQuoted(QStringView literal, QByteArray& utf8)
{
    if (literal.size() < 2 || literal.front() != u'\'' || literal.back() != u'\'')
        return false;
    const QStringView inner = literal.sliced(1, literal.size() - 2);
    bool doubled = false;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const char16_t ch = inner[i].unicode();
        if (ch == u'\'' || ch == u'\\') {
            if (i + 1 >= inner.size() || inner[i + 1].unicode() != ch)
                return false;
            doubled = true;
            ++i;
        } else if (ch == 0) {
            return false;
        } else if (ch >= 0xD800 && ch <= 0xDFFF) {
            if (ch >= 0xDC00 || i + 1 >= inner.size() || inner[i + 1].unicode() < 0xDC00 ||
                inner[i + 1].unicode() > 0xDFFF)
                return false;
            ++i;
        }
    }
    if (!doubled) {
        EncodeUtf8(inner, utf8);
        return true;
    }
    QString text;
    text.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        text += inner[i];
        if (inner[i] == u'\'' || inner[i] == u'\\')
            ++i;
    }
    EncodeUtf8(text, utf8);
    return true;
}

// X'0A0B' or 0x0A0B.
bool ParseHex(QStringView literal, QByteArray& bytes)
{
    QStringView digits;
    if (literal.size() >= 3 && (literal.startsWith(u"X'") || literal.startsWith(u"x'")) &&
        literal.back() == u'\'')
        digits = literal.sliced(2, literal.size() - 3);
    else if (literal.size() >= 3 && literal.startsWith(u"0x"))
        digits = literal.sliced(2);
    else
        return false;
    if (digits.size() % 2 != 0)
        return false;
    for (QChar ch : digits) {
        if (!std::isxdigit(ch.unicode() < 0x80 ? ch.unicode() : 'g'))
            return false;
    }
    bytes = QByteArray::fromHex(digits.toLatin1());
    return true;
}

class TOdbcArrayInsert : public TBulkInsert {
public:
    TOdbcArrayInsert(TOdbcDriver& driver, const QString& table, const QStringList& columns,
                     std::vector<TArrayColumn> types, qsizetype maxBytes)
        : FDriver(driver), FTypes(std::move(types)), FMaxBytes(maxBytes)
    {
        QString marks;
        for (qsizetype c = 0; c < columns.size(); ++c)
            marks += c == 0 ? QStringLiteral("?") : QStringLiteral(",?");
        FSql = QStringLiteral("insert into ") + table + QStringLiteral(" (") + columns.join(u',') +
               QStringLiteral(") values (") + marks + u')';
    }

    ~TOdbcArrayInsert() override { Wait(); }

    bool TakesLiterals() const override { return true; }

    bool Add(const std::vector<TRowValue>& values) override
    {
        if (values.size() != FTypes.size())
            return false;
        if (FCount == FRows.size())
            FRows.emplace_back();
        TQueuedRow& row = FRows[FCount];
        row.Cells.resize(values.size());
        row.Bytes = 0;
        bool any = false;
        for (size_t c = 0; c < values.size(); ++c) {
            if (!Cell(values[c], FTypes[c], row.Cells[c]))
                return false;
            any = any || row.Cells[c].Kind != ckDefault;
            row.Bytes += 16 + row.Cells[c].Bytes.size();
        }
        // A row too long for one execution goes by its statement.
        if (!any || row.Bytes > FMaxBytes)
            return false;
        ++FCount;
        return true;
    }

    int Count() const override { return static_cast<int>(FCount); }

    // The rows are bound and run on a thread of their own, so that the next rows are queued meanwhile.
    void Send() override
    {
        Wait();
        FFault = nullptr;
        FFailedRow = -1;
        FSending.swap(FRows);
        FSendingCount = FCount;
        FCount = 0;
        FWorker = std::thread([this] {
            try {
                size_t first = 0;
                while (first < FSendingCount) {
                    // As many rows as fit the server's packet, and whose bound arrays (every text
                    // as wide as the longest of its column) stay within a few packets.
                    size_t end = first;
                    qsizetype bytes = 0;
                    std::vector<qsizetype> widths(FTypes.size(), 0);
                    while (end < FSendingCount) {
                        const TQueuedRow& row = FSending[end];
                        qsizetype rowWidth = 0;
                        for (size_t c = 0; c < FTypes.size(); ++c)
                            rowWidth += qMax(widths[c], row.Cells[c].Bytes.size()) + 8;
                        const qsizetype rows = static_cast<qsizetype>(end - first) + 1;
                        if (end > first && (bytes + row.Bytes > FMaxBytes || rows * rowWidth > 4 * FMaxBytes))
                            break;
                        for (size_t c = 0; c < FTypes.size(); ++c)
                            widths[c] = qMax(widths[c], row.Cells[c].Bytes.size());
                        bytes += row.Bytes;
                        ++end;
                    }
                    Execute(first, end);
                    first = end;
                }
            } catch (...) {
                FFault = std::current_exception();
            }
        });
    }

    void Finish() override
    {
        Wait();
        if (FFault)
            std::rethrow_exception(std::exchange(FFault, nullptr));
    }

    int FailedRow() const override { return FFailedRow; }

    void Clear() override { FCount = 0; }

private:
    struct TQueuedRow {
        std::vector<TCell> Cells;
        qsizetype Bytes = 0;
    };

    // The literal as a cell of its column's kind, or false.
    static bool Cell(const TRowValue& value, const TArrayColumn& column, TCell& cell)
    {
        cell.Bytes.resize(0);
        if (!value.Listed()) {
            cell.Kind = ckDefault;
            return true;
        }
        if (value.Kind != rvLiteral)
            return false;
        const QString& text = value.Text;
        if (text == u"NULL") {
            cell.Kind = ckNull;
            return true;
        }
        switch (column.Kind) {
        case akInteger:
            // A quoted whole number (a truth value's literal) reads as that number.
            if (text.size() >= 3 && text.front() == u'\'' && text.back() == u'\'') {
                const QStringView inner = QStringView(text).sliced(1, text.size() - 2);
                if (inner != u"0" && (inner.startsWith(u'0') || inner.startsWith(u"-0")))
                    return false;
                cell.Kind = ckInteger;
                return ParseInteger(inner, cell.Integer);
            }
            cell.Kind = ckInteger;
            return ParseInteger(text, cell.Integer);
        case akDouble:
            cell.Kind = ckDouble;
            return ParseDouble(text, cell.Double);
        case akDecimal: {
            // Only a number that fits the column: the text reads as the same number without rounding.
            int whole = 0;
            int fraction = 0;
            if (!ParseDecimal(text, whole, fraction) || fraction > column.Scale ||
                whole > column.Precision - column.Scale)
                return false;
            cell.Kind = ckBytes;
            cell.Bytes.resize(text.size());
            for (qsizetype i = 0; i < text.size(); ++i)
                cell.Bytes[i] = static_cast<char>(text[i].unicode());
            return true;
        }
        case akText:
            cell.Kind = ckBytes;
            return ParseQuoted(text, cell.Bytes);
        case akBinary:
            cell.Kind = ckBytes;
            return ParseHex(text, cell.Bytes);
        }
        return false;
    }

    static SQLLEN Indicator(const TCell& cell, SQLLEN length)
    {
        switch (cell.Kind) {
        case ckDefault:
            return SQL_COLUMN_IGNORE;
        case ckNull:
            return SQL_NULL_DATA;
        default:
            return length;
        }
    }

    void Execute(size_t first, size_t end)
    {
        const size_t rows = end - first;
        const size_t columns = FTypes.size();
        FIndicators.assign(rows * columns, 0);
        FNumbers.resize(columns);
        FTexts.resize(columns);
        TOdbcHandlePtr statement = FDriver.NewStatementHandle();
        SQLHSTMT stmt = statement.get();
        const auto check = [&](SQLRETURN rc, const char* what) {
            if (!SQL_SUCCEEDED(rc))
                ThrowOdbcError(SQL_HANDLE_STMT, stmt, QString::fromLatin1(what), rc);
        };
        check(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE,
                             reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0),
              "SQLSetStmtAttr");
        check(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0),
              "SQLSetStmtAttr");
        FStatus.assign(rows, 0);
        SQLULEN processed = 0;
        check(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, FStatus.data(), 0), "SQLSetStmtAttr");
        check(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), "SQLSetStmtAttr");
        for (size_t c = 0; c < columns; ++c) {
            SQLLEN* indicators = FIndicators.data() + c * rows;
            const TArrayColumn& type = FTypes[c];
            SQLSMALLINT cType = SQL_C_SBIGINT;
            SQLSMALLINT sqlType = SQL_BIGINT;
            SQLPOINTER data = nullptr;
            SQLLEN width = 0;
            if (type.Kind == akInteger || type.Kind == akDouble) {
                std::vector<qint64>& numbers = FNumbers[c];
                numbers.assign(rows, 0);
                for (size_t r = 0; r < rows; ++r) {
                    const TCell& cell = FSending[first + r].Cells[c];
                    if (type.Kind == akInteger)
                        numbers[r] = cell.Integer;
                    else
                        std::memcpy(&numbers[r], &cell.Double, sizeof(double));
                    indicators[r] = Indicator(cell, 0);
                }
                if (type.Kind == akDouble) {
                    cType = SQL_C_DOUBLE;
                    sqlType = SQL_DOUBLE;
                }
                data = numbers.data();
            } else {
                // Texts and bytes in cells of the longest one's width.
                for (size_t r = 0; r < rows; ++r)
                    width = qMax<SQLLEN>(width, FSending[first + r].Cells[c].Bytes.size());
                width = qMax<SQLLEN>(width, 1);
                QByteArray& buffer = FTexts[c];
                buffer.resize(static_cast<qsizetype>(width) * static_cast<qsizetype>(rows));
                for (size_t r = 0; r < rows; ++r) {
                    const TCell& cell = FSending[first + r].Cells[c];
                    if (!cell.Bytes.isEmpty())
                        std::memcpy(buffer.data() + r * width, cell.Bytes.constData(),
                                    size_t(cell.Bytes.size()));
                    indicators[r] = Indicator(cell, cell.Bytes.size());
                }
                cType = type.Kind == akBinary ? SQL_C_BINARY : SQL_C_CHAR;
                sqlType = type.Kind == akBinary ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
                data = buffer.data();
            }
            check(SQLBindParameter(stmt, SQLUSMALLINT(c + 1), SQL_PARAM_INPUT, cType, sqlType,
                                   SQLULEN(qMax<SQLLEN>(width, 1)), 0, data, width, indicators),
                  "SQLBindParameter");
        }
        const SQLRETURN rc =
            SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(FSql.data()), SQLINTEGER(FSql.size()));
        if (!SQL_SUCCEEDED(rc)) {
            try {
                ThrowOdbcError(SQL_HANDLE_STMT, stmt, QStringLiteral("SQLExecDirect"), rc);
            } catch (const EDatabaseError& e) {
                // Messages about a value name its row of the array ("… at row 3").
                static const QRegularExpression atRow(QStringLiteral(" at row (\\d+)$"));
                const QRegularExpressionMatch match = atRow.match(e.Message());
                const int row = match.hasMatch() ? match.captured(1).toInt() : 0;
                if (row >= 1 && static_cast<size_t>(row) <= rows)
                    FFailedRow = static_cast<int>(first) + row - 1;
                throw;
            }
        }
    }

    void Wait()
    {
        if (FWorker.joinable())
            FWorker.join();
    }

    TOdbcDriver& FDriver;
    std::vector<TArrayColumn> FTypes;
    qsizetype FMaxBytes;
    QString FSql;
    std::vector<TQueuedRow> FRows; // the queued rows are the first FCount
    size_t FCount = 0;
    std::vector<TQueuedRow> FSending; // the rows of the Send not yet finished
    size_t FSendingCount = 0;
    std::thread FWorker;
    std::exception_ptr FFault;
    int FFailedRow = -1;
    // The bound arrays of one execution.
    std::vector<SQLLEN> FIndicators;
    std::vector<std::vector<qint64>> FNumbers;
    std::vector<QByteArray> FTexts;
    std::vector<SQLUSMALLINT> FStatus;
};

} // namespace

bool ArrayColumnOf(const QString& dataType, int precision, int scale, TArrayColumn& column)
{
    const QString type = dataType.toLower();
    column.Precision = precision;
    column.Scale = scale;
    if (type == u"tinyint" || type == u"smallint" || type == u"mediumint" || type == u"int" ||
        type == u"integer" || type == u"bigint")
        column.Kind = akInteger;
    else if (type == u"double")
        column.Kind = akDouble;
    else if (type == u"decimal" && precision > 0)
        column.Kind = akDecimal;
    else if (type == u"char" || type == u"varchar" || type == u"tinytext" || type == u"text" ||
             type == u"mediumtext" || type == u"longtext" || type == u"date" || type == u"datetime" ||
             type == u"timestamp" || type == u"time")
        column.Kind = akText;
    else if (type == u"binary" || type == u"varbinary" || type == u"tinyblob" || type == u"blob" ||
             type == u"mediumblob" || type == u"longblob")
        column.Kind = akBinary;
    else
        return false;
    return true;
}

std::unique_ptr<TBulkInsert> MakeOdbcArrayInsert(TOdbcDriver& driver, const QString& table,
                                                 const QStringList& columns, std::vector<TArrayColumn> types,
                                                 qsizetype maxBytes)
{
    return std::make_unique<TOdbcArrayInsert>(driver, table, columns, std::move(types), maxBytes);
}
