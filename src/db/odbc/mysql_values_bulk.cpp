// Several rows per round trip for MySQL targets: a batch's rows joined into multi-row INSERT
// statements. A refused row takes back its whole statement; a message about a value names the
// statement's row ("... at row 3"), other refusals leave the caller to find the row.
// A value is carried only in a form the server stores exactly as the literal of the row's statement
// (a text as a text, a number as a number where the column is numeric; any other row goes by its
// statement), and written in literals the server reads the same under every sql_mode: digits,
// numbers with an exponent, hexadecimal strings for texts with anything beyond plain ASCII and for
// bytes, NULL and DEFAULT.

#include "db/odbc/mysql_values_bulk.h"

#include "db/background_batch.h"
#include "db/db_error.h"
#include "db/odbc/odbc_driver.h"

#include <QRegularExpression>
#include <QStringEncoder>
#include <algorithm>

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>

namespace {

enum TCellKind : unsigned char { ckDefault, ckNull, ckInteger, ckDouble, ckBytes };

// A value as the writer carries it, decided before it becomes a literal.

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
bool IsAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void EncodeUtf8(QStringView text, QByteArray& out)
{
    out.resize(text.size() * 3);
    QStringEncoder encoder(QStringEncoder::Utf8);
    char* end = encoder.appendToBuffer(out.data(), text);
    out.resize(end - out.constData());
}

// A text as UTF-8; false for a lone surrogate, which UTF-8 cannot carry.
bool TextBytes(const QString& text, QByteArray& utf8)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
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

bool IntegerOf(const TRowValue& value, qint64& number)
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

bool DoubleOf(const TRowValue& value, double& number)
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
bool DecimalOf(const TRowValue& value, const TValuesColumn& column, QByteArray& bytes)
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

bool TextOf(const TRowValue& value, QByteArray& bytes)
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

// The value as a cell of its column's kind, or false where the server would store the row's
// statement's literal otherwise.
bool Cell(const TRowValue& value, const TValuesColumn& column, TCell& cell)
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

// Plain ASCII between quotes reads the same under every sql_mode and character set; only a
// backslash is an escape in some modes and not in others.
bool QuotesAsItIs(const QByteArray& bytes)
{
    for (const char ch : bytes) {
        if (ch < 0x20 || ch > 0x7E || ch == '\\')
            return false;
    }
    return true;
}

void AppendHex(const QByteArray& bytes, QByteArray& out)
{
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype at = out.size();
    out.resize(at + 2 * bytes.size());
    char* put = out.data() + at;
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        *put++ = digits[byte >> 4];
        *put++ = digits[byte & 15];
    }
}

// The cell as a literal the server reads the same under every sql_mode.
void AppendLiteral(const TCell& cell, TValuesColumnKind kind, QByteArray& out)
{
    switch (cell.Kind) {
    case ckDefault:
        out += "DEFAULT";
        return;
    case ckNull:
        out += "NULL";
        return;
    case ckInteger: {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, cell.Integer);
        out.append(buffer, result.ptr - buffer);
        return;
    }
    case ckDouble: {
        // With an exponent the digits are a double, read as the nearest one; the shortest digits
        // that read back as this double are that double. The server keeps no sign on a zero.
        if (cell.Double == 0) {
            out += "0e0";
            return;
        }
        char buffer[32];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, cell.Double, std::chars_format::scientific);
        out.append(buffer, result.ptr - buffer);
        return;
    }
    case ckBytes:
        if (kind == akDecimal) {
            out += cell.Bytes; // a decimal number's text, unquoted as in the statement
        } else if (kind == akBinary) {
            out += "X'";
            AppendHex(cell.Bytes, out);
            out += '\'';
        } else if (QuotesAsItIs(cell.Bytes)) {
            out += '\'';
            for (const char ch : cell.Bytes) {
                if (ch == '\'')
                    out += '\'';
                out += ch;
            }
            out += '\'';
        } else {
            // The text's UTF-8 bytes, named as such whatever the session's character set.
            out += "_utf8mb4 X'";
            AppendHex(cell.Bytes, out);
            out += '\'';
        }
        return;
    }
}

class TMySqlValuesInsert : public TBulkInsert {
public:
    TBulkForm Form() const override { return bkTypedValuesLists; }
    TMySqlValuesInsert(TOdbcDriver& driver, const QString& table, const QStringList& columns,
                       std::vector<TValuesColumn> types, bool strict, qsizetype maxBytes)
        : FDriver(driver), FTypes(std::move(types)), FStrict(strict), FMaxBytes(maxBytes),
          FCells(FTypes.size())
    {
        FHead = (QStringLiteral("insert into ") + table + QStringLiteral(" (") + columns.join(u',') +
                 QStringLiteral(") values "))
                    .toUtf8();
    }

    ~TMySqlValuesInsert() override { FBatch.Wait(); }

    bool Add(const std::vector<TRowValue>& values) override
    {
        if (values.size() != FTypes.size())
            return false;
        bool any = false;
        for (size_t c = 0; c < values.size(); ++c) {
            TCell& cell = FCells[c];
            if (!Cell(values[c], FTypes[c], cell))
                return false;
            // Outside strict mode a statement of several rows stores a NULL for a NOT NULL column
            // as the type's zero, where the row's own statement is refused.
            if (cell.Kind == ckNull && FTypes[c].NotNull && !FStrict)
                return false;
            any = any || cell.Kind != ckDefault;
        }
        if (!any)
            return false;
        FRow.resize(0);
        FRow += '(';
        for (size_t c = 0; c < values.size(); ++c) {
            if (c > 0)
                FRow += ',';
            AppendLiteral(FCells[c], FTypes[c].Kind, FRow);
        }
        FRow += ')';
        // A row too long for a statement of its own goes by its statement.
        if (FHead.size() + FRow.size() > FMaxBytes)
            return false;
        if (FStatements.empty() || FStatements.back().Sql.size() + 1 + FRow.size() > FMaxBytes) {
            FStatements.push_back({FHead, FCount});
            FStatements.back().Sql.reserve(qMin(FMaxBytes, qsizetype(1) << 20));
        } else {
            FStatements.back().Sql += ',';
        }
        FStatements.back().Sql += FRow;
        ++FCount;
        return true;
    }

    int Count() const override { return FCount; }

    // The statements run on a thread of their own, so that the next rows are joined meanwhile.
    void Send() override
    {
        FBatch.Wait();
        FFailedRow = -1;
        FSending.clear();
        FSending.swap(FStatements);
        FSendingRows = FCount;
        FCount = 0;
        FBatch.Start([this] {
            for (const TStatement& statement : FSending)
                Execute(statement);
        });
    }

    void Finish() override
    {
        FBatch.Wait();
        FSending.clear();
        FBatch.RaiseFault();
    }

    int FailedRow() const override { return FFailedRow; }

    void Clear() override
    {
        FStatements.clear();
        FCount = 0;
    }

private:
    struct TStatement {
        QByteArray Sql;
        int FirstRow = 0; // the position of its first row in the batch
    };

    void Execute(const TStatement& statement)
    {
        try {
            if (IsAscii(statement.Sql))
                FDriver.Execute(QString::fromLatin1(statement.Sql));
            else
                FDriver.ExecuteUtf8(QString::fromUtf8(statement.Sql));
        } catch (const EDatabaseError& e) {
            // Messages about a value name its row of the statement ("… at row 3").
            static const QRegularExpression atRow(QStringLiteral(" at row (\\d+)$"));
            const QRegularExpressionMatch match = atRow.match(e.Message());
            const int row = match.hasMatch() ? match.captured(1).toInt() : 0;
            const size_t next = static_cast<size_t>(&statement - FSending.data()) + 1;
            const int rows =
                (next < FSending.size() ? FSending[next].FirstRow : FSendingRows) - statement.FirstRow;
            if (row >= 1 && row <= rows)
                FFailedRow = statement.FirstRow + row - 1;
            throw;
        }
    }

    TOdbcDriver& FDriver;
    std::vector<TValuesColumn> FTypes;
    bool FStrict;
    qsizetype FMaxBytes;
    QByteArray FHead;
    std::vector<TCell> FCells; // the row being added
    QByteArray FRow;
    std::vector<TStatement> FStatements;
    int FCount = 0;
    std::vector<TStatement> FSending; // the statements of the Send not yet finished, of FSendingRows rows
    int FSendingRows = 0;
    int FFailedRow = -1;
    TBackgroundBatch FBatch;
};

} // namespace

bool ValuesColumnOf(const QString& dataType, int precision, int scale, TValuesColumn& column)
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

std::unique_ptr<TBulkInsert> MakeMySqlValuesInsert(TOdbcDriver& driver, const QString& table,
                                                   const QStringList& columns,
                                                   std::vector<TValuesColumn> types, bool strict,
                                                   qsizetype maxBytes)
{
    return std::make_unique<TMySqlValuesInsert>(driver, table, columns, std::move(types), strict, maxBytes);
}
