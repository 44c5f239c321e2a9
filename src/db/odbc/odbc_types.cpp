/*
 * Maps an ODBC column description to a field definition and the kind of getter used to read it.
 * OdbcColumnFor lets the MDBTools type names decide first, falls back to the SQL type code in
 * GenericColumn, then narrows Oracle's whole-number decimals and fills in name, type name,
 * required and default. Texts without a known length, or longer than kMaxStringSize, become memos,
 * and unknown types are read as wide text. The remaining functions recognise the database system
 * from its reported name and bring decimal and GUID text into one form.
 */
#include "db/odbc/odbc_types.h"

#include <QRegularExpression>

#ifdef _WIN32
#include <windows.h> // sql.h needs its types
#endif
#include <sql.h>
#include <sqlext.h>

namespace {

// SQL Server's time(n), which its drivers report with a type of their own.
constexpr int kSqlServerTime2 = -154;

// Text longer than this (or of unknown length) is a memo.
constexpr qint64 kMaxStringSize = 65535 / 2;

// The name is trimmed and compared whole, without case.
bool IsMoneyTypeName(const QString& typeName)
{
    static const QStringList names = {QStringLiteral("MONEY"), QStringLiteral("SMALLMONEY"),
                                      QStringLiteral("CURRENCY")};
    return names.contains(typeName.trimmed(), Qt::CaseInsensitive);
}

TOdbcColumn TextColumn(TFieldType type, qint64 size)
{
    TOdbcColumn column;
    column.Get = gkText;
    // kMaxStringSize is 32767 after integer division, so a VARCHAR of 40000 and a size of 0 both
    // become memos.
    bool memo = type == ftMemo || type == ftWideMemo || size <= 0 || size > kMaxStringSize;
    if (memo) {
        // Narrow kinds become ftMemo and wide kinds ftWideMemo, so an oversized ftWideString
        // becomes ftWideMemo with size 0.
        column.Def.DataType =
            (type == ftString || type == ftFixedChar || type == ftMemo) ? ftMemo : ftWideMemo;
        column.Def.Size = 0;
    } else {
        column.Def.DataType = type;
        column.Def.Size = int(size);
    }
    return column;
}

TOdbcColumn Column(TFieldType type, TOdbcGetKind get, int size = 0, int scale = 0)
{
    TOdbcColumn column;
    column.Def.DataType = type;
    column.Def.Size = size;
    column.Def.Scale = scale;
    column.Get = get;
    return column;
}

TOdbcColumn ExactColumn(const TOdbcColumnInfo& info)
{
    if (IsMoneyTypeName(info.TypeName))
        return Column(ftCurrency, gkDecimal, 19, 4);
    // The precision is clamped to the range 0 to 1000. DECIMAL(10,2) becomes ftBCD 10,2.
    // DECIMAL(20,2), a scale above 4, or an unknown precision of 0 become ftFMTBcd.
    int precision = int(qBound(qint64(0), info.Size, qint64(1000)));
    int scale = qMax(0, info.Decimals);
    TFieldType type = (precision > 0 && precision <= 18 && scale <= 4) ? ftBCD : ftFMTBcd;
    return Column(type, gkDecimal, precision, scale);
}

// MDBTools reports Access types oddly; its type names are reliable.
bool MdbToolsFixUp(const TOdbcColumnInfo& info, bool wideAccessFile, TOdbcColumn& column)
{
    const QString name = info.TypeName.trimmed().toUpper();
    if (name == QStringLiteral("TEXT")) {
        // In a wide file the reported size is halved: 510 gives 255 characters.
        qint64 size = wideAccessFile ? info.Size / 2 : info.Size;
        column = TextColumn(ftString, size);
    } else if (name == QStringLiteral("MEMO")) {
        column = TextColumn(ftMemo, 0);
    } else if (name == QStringLiteral("NUMERIC")) {
        // The reported size is the storage size; the precision is not reported at all.
        column = Column(ftFMTBcd, gkDecimal, 0, 0);
    } else if (name == QStringLiteral("REPID")) {
        column = Column(ftGuid, gkGuid, 38);
    } else if (name == QStringLiteral("MONEY")) {
        column = Column(ftCurrency, gkDecimal, 19, 4);
    } else {
        // False leaves the column to GenericColumn.
        return false;
    }
    return true;
}

TOdbcColumn GenericColumn(const TOdbcColumnInfo& info)
{
    switch (info.SqlType) {
    case SQL_CHAR:
        return TextColumn(ftFixedChar, info.Size);
    case SQL_VARCHAR:
        return TextColumn(ftString, info.Size);
    case SQL_LONGVARCHAR:
        return TextColumn(ftMemo, 0);
    case SQL_WCHAR:
        return TextColumn(ftFixedWideChar, info.Size);
    case SQL_WVARCHAR:
        return TextColumn(ftWideString, info.Size);
    case SQL_WLONGVARCHAR:
        return TextColumn(ftWideMemo, 0);
    case SQL_TINYINT:
        return Column(info.Unsigned ? ftByte : ftShortint, gkInteger);
    case SQL_SMALLINT:
        return Column(info.Unsigned ? ftWord : ftSmallint, gkInteger);
    case SQL_INTEGER:
        // Auto-increment is checked first, so an unsigned auto-increment column is still
        // ftAutoInc. Other unsigned integers are read as bigints, because they can exceed the
        // signed 32-bit range.
        if (info.AutoIncrement)
            return Column(ftAutoInc, gkInteger);
        return info.Unsigned ? Column(ftLongWord, gkBigInt) : Column(ftInteger, gkInteger);
    case SQL_BIGINT:
        return Column(ftLargeint, info.Unsigned ? gkUnsignedBigInt : gkBigInt);
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return Column(ftFloat, gkDouble);
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return ExactColumn(info);
    case SQL_BIT:
        return Column(ftBoolean, gkBit);
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return Column(ftDate, gkDate);
    case SQL_TYPE_TIME:
    case kSqlServerTime2:
    case SQL_TIME:
        // The reported digits of the fraction are kept as the scale, clamped to the range 0 to 9.
        return Column(ftTime, gkTime, 0, qBound(0, info.Decimals, 9));
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        // The digits of a second the column holds, as the driver reports them.
        return Column(ftDateTime, gkTimestamp, 0, qBound(0, info.Decimals, 9));
    case SQL_GUID:
        return Column(ftGuid, gkGuid, 38);
    case SQL_BINARY:
        // The size is clamped into the int range.
        return Column(ftBytes, gkBinary, int(qBound(qint64(0), info.Size, qint64(INT_MAX))));
    case SQL_VARBINARY:
        // An unknown size, or one above 65535, makes the column a blob.
        if (info.Size <= 0 || info.Size > 65535)
            return Column(ftBlob, gkBinary);
        return Column(ftVarBytes, gkBinary, int(info.Size));
    case SQL_LONGVARBINARY:
        return Column(ftBlob, gkBinary);
    default:
        // Types without a counterpart (XML, intervals, driver-specific ones) are read as text.
        return TextColumn(ftWideMemo, 0);
    }
}

} // namespace

TOdbcDbms OdbcDbmsFromName(const QString& dbmsName)
{
    const QString name = dbmsName.toUpper();
    // The first match wins, so a name containing both "MDBTOOLS" and "ACCESS" gives odMdbTools.
    if (name.contains(QStringLiteral("MDBTOOLS")))
        return odMdbTools;
    if (name.contains(QStringLiteral("ACCESS")))
        return odAccess;
    if (name.contains(QStringLiteral("SQL SERVER")))
        return odSqlServer;
    if (name.contains(QStringLiteral("ORACLE")))
        return odOracle;
    if (name.contains(QStringLiteral("MARIADB")) || name.contains(QStringLiteral("MYSQL")))
        return odMySql;
    if (name.contains(QStringLiteral("POSTGRES")))
        return odPostgres;
    return odOther;
}

TOdbcColumn OdbcColumnFor(const TOdbcColumnInfo& info, TOdbcDbms dbms, bool wideAccessFile)
{
    TOdbcColumn column;
    // The Oracle narrowing below applies to either result: a decimal of scale 0 and precision 1 to
    // 9 becomes ftInteger, and precision 10 to 18 becomes ftLargeint. NUMBER(5) gives ftInteger,
    // NUMBER(12) gives ftLargeint, and NUMBER(20) stays a decimal.
    if (!(dbms == odMdbTools && MdbToolsFixUp(info, wideAccessFile, column)))
        column = GenericColumn(info);
    // Oracle has no integer types: its integers are NUMBER(p) columns.
    if (dbms == odOracle && column.Get == gkDecimal && column.Def.Scale == 0 && column.Def.Size > 0 &&
        column.Def.Size <= 18)
        column = column.Def.Size <= 9 ? Column(ftInteger, gkInteger) : Column(ftLargeint, gkBigInt);
    column.Def.Name = info.Name;
    column.TypeName = info.TypeName;
    // MDBTools marks almost every column as NOT NULL, so its answer says nothing.
    column.Def.Required = dbms != odMdbTools && !info.Nullable;
    // Only auto-increment columns are marked as having a default.
    column.Def.HasDefault = info.AutoIncrement;
    return column;
}

// " +,5 " becomes "0.5" and "-.25" becomes "-0.25". The text is not checked for being a number.
QString CanonicalDecimal(QString text)
{
    text = text.trimmed();
    text.replace(u',', u'.');
    if (text.startsWith(u'+'))
        text.remove(0, 1);
    if (text.startsWith(u'.'))
        text.prepend(u'0');
    else if (text.startsWith(QStringLiteral("-.")))
        text.insert(1, u'0');
    return text;
}

// A GUID with or without braces comes back upper-case inside braces, 38 characters, the size given
// to gkGuid columns. Text that does not match is returned unchanged and untrimmed.
QString CanonicalGuid(const QString& text)
{
    static const QRegularExpression guid(QStringLiteral(
        "^\\{?([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})\\}?$"));
    QRegularExpressionMatch match = guid.match(text.trimmed());
    if (!match.hasMatch())
        return text;
    return u'{' + match.captured(1).toUpper() + u'}';
}
