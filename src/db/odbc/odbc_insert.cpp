// Writing one row with bound parameters, each value in the C type of its field's canonical form.

#include "db/db_error.h"
#include "db/odbc/odbc_driver.h"

#include <cmath>
#include <deque>

#ifdef _WIN32
#include <windows.h> // sql.h needs its types
#endif
#include <sql.h>
#include <sqlext.h>

namespace {

/// Storage for one parameter; lives until the statement has run.
struct TParam {
    // CType decides which member Data() and BufferLength() hand to the driver. The defaults
    // describe an empty wide text, which is the same shape SetText produces for an empty value.
    SQLSMALLINT CType = SQL_C_WCHAR;
    SQLSMALLINT SqlType = SQL_WVARCHAR;
    SQLULEN ColumnSize = 1;
    SQLSMALLINT Decimals = 0;
    // The driver reads the Indicator through the pointer given to SQLBindParameter when the
    // statement runs, not when it is bound. It holds the byte length for text and bytes, 0 for the
    // fixed-size types, or SQL_NULL_DATA, which ParamFor sets last.
    SQLLEN Indicator = 0;
    QString Text;
    QByteArray Bytes;
    SQLINTEGER Int = 0;
    SQLBIGINT BigInt = 0;
    SQLDOUBLE Double = 0;
    unsigned char Bit = 0;
    SQL_DATE_STRUCT Date = {};
    SQL_TIME_STRUCT Time = {};
    SQL_TIMESTAMP_STRUCT Timestamp = {};

    // Returns the address of the member that matches CType. Any C type not listed falls to
    // Timestamp; in this file that is only SQL_C_TYPE_TIMESTAMP. The pointer is into this object,
    // so the object must keep its address until the statement has run.
    SQLPOINTER Data()
    {
        switch (CType) {
        case SQL_C_WCHAR:
            return Text.data();
        case SQL_C_CHAR:
        case SQL_C_BINARY:
            return Bytes.data();
        case SQL_C_SLONG:
            return &Int;
        case SQL_C_SBIGINT:
            return &BigInt;
        case SQL_C_DOUBLE:
            return &Double;
        case SQL_C_BIT:
            return &Bit;
        case SQL_C_TYPE_DATE:
            return &Date;
        case SQL_C_TYPE_TIME:
            return &Time;
        default:
            return &Timestamp;
        }
    }
    // Only the variable-length buffers report a size; for fixed-size C types the driver knows the
    // size, so 0 is passed. A wide text of 5 characters gives 10 bytes.
    SQLLEN BufferLength() const
    {
        switch (CType) {
        case SQL_C_WCHAR:
            return SQLLEN(Text.size() * sizeof(SQLWCHAR));
        case SQL_C_CHAR:
        case SQL_C_BINARY:
            return SQLLEN(Bytes.size());
        default:
            return 0;
        }
    }
};

// `utf8`: the text goes as UTF-8 bytes. The MySQL driver miscounts UTF-16 (see TOdbcCursor::ReadText):
// it takes the bound length for that many characters of its count, so it read on past the value's end
// and stored NULs and whatever followed in memory.
void SetText(TParam& param, const QString& text, SQLSMALLINT sqlType, bool utf8)
{
    param.CType = SQL_C_WCHAR;
    param.Text = text;
    param.SqlType = sqlType;
    // Long text goes as a long type: drivers cap the ordinary ones (4000 characters on SQL Server).
    if (text.size() > 4000 && sqlType != SQL_WLONGVARCHAR && sqlType != SQL_GUID)
        param.SqlType = SQL_WLONGVARCHAR;
    // ColumnSize counts characters, not bytes, so the UTF-8 branch below leaves it unchanged. An
    // empty or null text still declares 1.
    param.ColumnSize = SQLULEN(qMax<qsizetype>(1, text.size()));
    // The length is in UTF-16 bytes: "abc" gives 6.
    param.Indicator = SQLLEN(text.size() * sizeof(SQLWCHAR));
    // Text is cleared so that only Bytes carries the value, and Data() points there once CType is
    // SQL_C_CHAR. The indicator is recounted in UTF-8 bytes: "ä" is 1 character but 2 bytes.
    if (utf8) {
        param.CType = SQL_C_CHAR;
        param.Text.clear();
        param.Bytes = text.toUtf8();
        param.Indicator = SQLLEN(param.Bytes.size());
    }
}

// Sends the canonical decimal text as narrow characters. Decimals counts the characters after the
// point, and ColumnSize counts every digit. For "-123.45" that gives Decimals 2, ColumnSize 5 and
// Indicator 7.
void SetDecimal(TParam& param, const QString& text)
{
    param.CType = SQL_C_CHAR;
    param.SqlType = SQL_DECIMAL;
    param.Bytes = text.toLatin1();
    qsizetype point = text.indexOf(u'.');
    int digits = 0;
    for (QChar c : text)
        digits += c.isDigit() ? 1 : 0;
    param.Decimals = SQLSMALLINT(point < 0 ? 0 : text.size() - point - 1);
    param.ColumnSize = SQLULEN(qMax(1, digits));
    param.Indicator = SQLLEN(param.Bytes.size());
}

// Splits the value into a date and the microseconds of its day, then fills the date, time or
// timestamp structure that matches the field type. The fraction of a second is kept apart from the
// QTime.
void SetDateTime(TParam& param, TFieldType type, TDateTime value)
{
    QDate date;
    qint64 usecOfDay = 0;
    SplitDateTimeUsec(value, date, usecOfDay);
    // Dividing before multiplying drops the fraction, so the QTime holds whole seconds only. For
    // usecOfDay 45296123456 the time is 12:34:56 and usec is 123456.
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(usecOfDay / 1000000 * 1000));
    const qint64 usec = usecOfDay % 1000000;
    if (type == ftDate) {
        param.CType = SQL_C_TYPE_DATE;
        param.SqlType = SQL_TYPE_DATE;
        param.Date = {SQLSMALLINT(date.year()), SQLUSMALLINT(date.month()), SQLUSMALLINT(date.day())};
        param.ColumnSize = 10;
    } else if (type == ftTime && usec != 0) {
        // The time structure has no fraction of a second, and a driver refuses to convert one into a
        // time: the time goes as text, which the server reads into its time column.
        param.CType = SQL_C_CHAR;
        param.SqlType = SQL_VARCHAR;
        // rightJustified pads the fraction to six digits: 12:34:56 with usec 5000 gives
        // "12:34:56.005000".
        param.Bytes = time.toString(QStringLiteral("HH:mm:ss")).toLatin1() + '.' +
                      QByteArray::number(usec).rightJustified(6, '0');
        param.ColumnSize = static_cast<SQLULEN>(param.Bytes.size());
        param.Decimals = 0;
        param.Indicator = param.Bytes.size();
        return;
    } else if (type == ftTime) {
        param.CType = SQL_C_TYPE_TIME;
        param.SqlType = SQL_TYPE_TIME;
        param.Time = {SQLUSMALLINT(time.hour()), SQLUSMALLINT(time.minute()), SQLUSMALLINT(time.second())};
        param.ColumnSize = 8;
    } else {
        param.CType = SQL_C_TYPE_TIMESTAMP;
        param.SqlType = SQL_TYPE_TIMESTAMP;
        // The timestamp's fraction field is in nanoseconds, hence the factor 1000: 123456
        // microseconds become 123456000.
        param.Timestamp = {SQLSMALLINT(date.year()),    SQLUSMALLINT(date.month()),
                           SQLUSMALLINT(date.day()),    SQLUSMALLINT(time.hour()),
                           SQLUSMALLINT(time.minute()), SQLUSMALLINT(time.second()),
                           SQLUINTEGER(usec) * 1000u};
        // Milliseconds, the precision every server's date-time type accepts, unless the value has
        // microseconds (which the caller gives only to a column that holds them).
        param.ColumnSize = usec % 1000 == 0 ? 23 : 26;
        // A size of 23 is "yyyy-mm-dd hh:mm:ss.fff"; a size of 26 adds three more digits of the
        // fraction.
        param.Decimals = usec % 1000 == 0 ? 3 : 6;
    }
    // The structures have a fixed size, so no length is given. A null value gets its indicator
    // replaced afterwards in ParamFor.
    param.Indicator = 0;
}

// Chooses the C type and SQL type from the field's data type and stores the value in the matching
// member. A null field is still bound with a typed placeholder (0, "0", an empty text or a zero
// date), so the parameter keeps its type, and then SQL_NULL_DATA marks it null.
TParam ParamFor(const TField& field, TOdbcDbms dbms, bool utf8Text)
{
    TParam param;
    const TFieldType type = field.DataType();
    const QVariant value = field.AsVariant();
    const bool isNull = field.IsNull();

    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftByte:
    case ftShortint:
        param.CType = SQL_C_SLONG;
        param.SqlType = SQL_INTEGER;
        param.ColumnSize = 10;
        // Every small integer kind goes as a signed 32-bit value. ftLongWord is bound as a bigint
        // below, because its values can exceed the signed 32-bit range.
        param.Int = isNull ? 0 : SQLINTEGER(value.toLongLong());
        break;
    case ftLargeint:
    case ftLongWord:
        param.CType = SQL_C_SBIGINT;
        param.SqlType = SQL_BIGINT;
        param.ColumnSize = 19;
        param.BigInt = isNull ? 0 : SQLBIGINT(value.toLongLong());
        break;
    case ftFloat:
    case ftSingle:
    case ftExtended:
        param.CType = SQL_C_DOUBLE;
        param.SqlType = SQL_DOUBLE;
        param.ColumnSize = 15;
        param.Double = isNull ? 0 : value.toDouble();
        break;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        // A null decimal still passes "0", so SetDecimal computes a valid size and scale; the
        // indicator set at the end makes it null.
        SetDecimal(param, isNull ? QStringLiteral("0") : value.toString());
        break;
    case ftBoolean:
        param.CType = SQL_C_BIT;
        param.SqlType = SQL_BIT;
        param.Bit = !isNull && value.toBool() ? 1 : 0;
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        // A null date-time passes 0.0 only to obtain a typed structure; the value is never sent.
        SetDateTime(param, type, isNull ? 0.0 : value.toDouble());
        break;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
        param.CType = SQL_C_BINARY;
        param.Bytes = isNull ? QByteArray() : value.toByteArray();
        // Blobs and graphics always go as long binary. Other byte fields go as long binary only
        // above 8000 bytes: 9000 bytes becomes SQL_LONGVARBINARY, 100 bytes stays SQL_VARBINARY.
        param.SqlType = (type == ftBlob || type == ftGraphic || param.Bytes.size() > 8000) ? SQL_LONGVARBINARY
                                                                                           : SQL_VARBINARY;
        param.ColumnSize = SQLULEN(qMax<qsizetype>(1, param.Bytes.size()));
        param.Indicator = SQLLEN(param.Bytes.size());
        break;
    case ftGuid:
        // Servers with a GUID type take it by that type; the others store GUIDs as text.
        SetText(param, isNull ? QString() : value.toString(),
                (dbms == odSqlServer || dbms == odPostgres || dbms == odAccess) ? SQL_GUID : SQL_WVARCHAR,
                utf8Text);
        // SetText never turns SQL_GUID into a long type, so this check still sees the GUID type
        // and replaces the text length with 36.
        if (param.SqlType == SQL_GUID)
            param.ColumnSize = 36;
        break;
    case ftMemo:
    case ftWideMemo:
        SetText(param, isNull ? QString() : value.toString(), SQL_WLONGVARCHAR, utf8Text);
        break;
    case ftFixedChar:
    case ftFixedWideChar:
        SetText(param, isNull ? QString() : value.toString(), SQL_WCHAR, utf8Text);
        break;
    default:
        SetText(param, isNull ? QString() : value.toString(), SQL_WVARCHAR, utf8Text);
        break;
    }
    // Overrides any length the setters computed, so a null never sends its placeholder.
    if (isNull)
        param.Indicator = SQL_NULL_DATA;
    return param;
}

} // namespace

// Builds an insert with one "?" per field in the order given, binds field i as parameter i + 1,
// and runs the statement directly. Any failing bind or execute raises through ThrowOdbcError.
void TOdbcDriver::InsertRow(const QString& table, const std::vector<const TField*>& fields)
{
    QString columns;
    QString marks;
    for (const TField* field : fields) {
        QString name = field->FieldName();
        // A quote character inside the name is doubled: with FQuote set to a double quote, a"b
        // becomes "a""b". When FQuote is empty, names go unquoted.
        if (!FQuote.isEmpty())
            name = FQuote + name.replace(FQuote, FQuote + FQuote) + FQuote;
        columns += (columns.isEmpty() ? QString() : QStringLiteral(", ")) + name;
        marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
    }
    // With no fields, MySQL takes "() values ()" and the others take "default values". The table
    // name is inserted as given in both forms.
    QString sql = fields.empty()
                      ? (FDbms == odMySql ? QStringLiteral("insert into %1 () values ()")
                                          : QStringLiteral("insert into %1 default values"))
                            .arg(table)
                      : QStringLiteral("insert into %1 (%2) values (%3)").arg(table, columns, marks);

    TOdbcHandlePtr statement = NewStatement();
    // The params are destroyed only when the function returns, after SQLExecDirectW has read every
    // bound buffer.
    std::deque<TParam> params; // a deque keeps the addresses the driver holds
    for (size_t i = 0; i < fields.size(); ++i) {
        // Data() and &Indicator are taken from the element already in the deque, not from the
        // temporary ParamFor returned.
        TParam& param = params.emplace_back(ParamFor(*fields[i], FDbms, FUtf8Text));
        SQLRETURN rc = SQLBindParameter(statement.get(), SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, param.CType,
                                        param.SqlType, param.ColumnSize, param.Decimals, param.Data(),
                                        param.BufferLength(), &param.Indicator);
        if (!SQL_SUCCEEDED(rc))
            ThrowOdbcError(SQL_HANDLE_STMT, statement.get(), QStringLiteral("SQLBindParameter"), rc);
    }
    // SQL_NTS relies on the terminating null QString keeps after its data.
    SQLRETURN rc = SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS);
    // SQL_NO_DATA is not treated as a failure, so a statement that reports no data does not raise.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        ThrowOdbcError(SQL_HANDLE_STMT, statement.get(), QStringLiteral("SQLExecDirect"), rc);
}
