// Several rows per execution for MariaDB targets: the rows' typed values bound as arrays of parameters
// (SQL_ATTR_PARAMSET_SIZE), which the server runs as one statement of many rows. A refused row takes
// back the whole execution, as a failed multi-row INSERT does; the driver names no row (every entry
// of the status array says the diagnostics are unavailable), so the caller finds the row itself.
// A value is bound only in a form the server stores exactly as the literal of the row's statement:
// a text as a text parameter, a number as a number where the column is numeric; any other row goes
// by its statement.

#include "db/odbc/odbc_array_bulk.h"

#include "db/db_error.h"
#include "db/odbc/odbc_driver.h"

#include <QRegularExpression>
#include <QStringEncoder>
#include <QVariant>

#include <charconv>
#include <cmath>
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

// A text as UTF-8; false for a NUL, which the statement writes as an escape, or a lone surrogate,
// which UTF-8 cannot carry.
bool TextBytes(const QString& text, QByteArray& utf8)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch == 0)
            return false;
        if (ch >= 0xD800 && ch <= 0xDFFF) {
            if (ch >= 0xDC00 || i + 1 >= text.size() || text[i + 1].unicode() < 0xDC00 ||
                text[i + 1].unicode() > 0xDFFF)
                return false;
            ++i;
        }
    }
    EncodeUtf8(text, utf8);
    return true;
}

// The statement's literal of a double: its shortest decimal text.
QString FloatText(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

class TOdbcArrayInsert : public TBulkInsert {
public:
    TBulkForm Form() const override { return bkParameterArrays; }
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

    // The value as a cell of its column's kind, or false where the server would store the row's
    // statement's literal otherwise.
    static bool Cell(const TRowValue& value, const TArrayColumn& column, TCell& cell)
    {
        cell.Bytes.resize(0);
        if (!value.Listed()) {
            cell.Kind = ckDefault;
            return true;
        }
        // The statement states NULL for an empty text as well.
        if (value.Kind == rvNull || (value.Kind == rvText && value.Text.isEmpty())) {
            cell.Kind = ckNull;
            return true;
        }
        switch (column.Kind) {
        case akInteger:
            cell.Kind = ckInteger;
            return IntegerOf(value, cell.Integer);
        case akDouble:
            cell.Kind = ckDouble;
            return DoubleOf(value, cell.Double);
        case akDecimal:
            cell.Kind = ckBytes;
            return DecimalOf(value, column, cell.Bytes);
        case akText:
            cell.Kind = ckBytes;
            return TextOf(value, cell.Bytes);
        case akBinary:
            if (value.Kind != rvBytes)
                return false; // a quoted text is read as the text's bytes only by the statement
            cell.Kind = ckBytes;
            cell.Bytes = value.Bytes;
            return true;
        }
        return false;
    }

    static bool IntegerOf(const TRowValue& value, qint64& number)
    {
        switch (value.Kind) {
        case rvInteger:
            // The smallest 64-bit integer's digits read as a decimal number, not as an integer.
            number = value.Integer;
            return number != std::numeric_limits<qint64>::min();
        case rvBoolean:
            number = value.Integer != 0 ? 1 : 0;
            return true;
        case rvDecimal:
            return ParseInteger(value.Text, number);
        case rvText: {
            // A quoted whole number reads as that number; leading zeros are left to the statement.
            const QStringView text = value.Text;
            if (text != u"0" && (text.startsWith(u'0') || text.startsWith(u"-0")))
                return false;
            return ParseInteger(text, number);
        }
        default:
            return false;
        }
    }

    static bool DoubleOf(const TRowValue& value, double& number)
    {
        switch (value.Kind) {
        case rvFloat:
            // The literal is the shortest text that reads back as exactly this double.
            number = value.Float;
            return std::isfinite(number);
        case rvInteger:
            // The digits read as the nearest double, as the conversion rounds.
            number = static_cast<double>(value.Integer);
            return true;
        case rvDecimal:
            return ParseDouble(value.Text, number);
        default:
            return false;
        }
    }

    // Only a number that fits the column: its text reads as the same number without rounding.
    static bool DecimalOf(const TRowValue& value, const TArrayColumn& column, QByteArray& bytes)
    {
        QString text;
        switch (value.Kind) {
        case rvDecimal:
            text = value.Text;
            break;
        case rvInteger:
            text = QString::number(value.Integer);
            break;
        case rvFloat:
            if (!std::isfinite(value.Float))
                return false;
            text = FloatText(value.Float);
            break;
        default:
            return false;
        }
        int whole = 0;
        int fraction = 0;
        if (!ParseDecimal(text, whole, fraction) || fraction > column.Scale ||
            whole > column.Precision - column.Scale)
            return false;
        bytes = text.toLatin1();
        return true;
    }

    static bool TextOf(const TRowValue& value, QByteArray& bytes)
    {
        switch (value.Kind) {
        case rvText:
            return TextBytes(value.Text, bytes);
        case rvEmptyText:
            return true;
        case rvBoolean:
            bytes = value.Integer != 0 ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
            return true;
        case rvDateTime:
            // The quoted date-time the statement states, where it has the plain form.
            if (!value.Stated.Plain)
                return false;
            bytes = StatedText(value.Stated);
            return true;
        default:
            return false;
        }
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
