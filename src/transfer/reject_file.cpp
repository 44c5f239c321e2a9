/*
 * Writes one table's refused rows as a semicolon-separated CSV file. The constructor opens the
 * file, cuts it to `keepBytes` and queues a header when it ends up empty. Add turns each value
 * into a field through RejectField and appends the row to a byte buffer. Flush writes that buffer
 * in one piece and returns the file's size, which a later constructor can take as `keepBytes`.
 * Every failure to write or resize raises std::runtime_error through Fail.
 */
#include "transfer/reject_file.h"

#include "db/date_time.h"
#include "db/field.h"
#include "db/value_text.h"
#include "transfer/sql_dialect.h"

#include <QDir>
#include <QRegularExpression>

#include <stdexcept>

namespace {

// Doubles each quote in the UTF-8 text and wraps it in quotes: a"b becomes "a""b". The empty text
// thus becomes "", unlike the empty field written for NULL.
QByteArray Quoted(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

// For example, the bytes 0x01 0xAB become \x01ab.
QByteArray Hex(const QByteArray& bytes)
{
    return "\\x" + bytes.toHex();
}

[[noreturn]] void Fail(const QFile& file)
{
    throw std::runtime_error(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                 .arg(file.fileName(), file.errorString())
                                 .toStdString());
}

} // namespace

QByteArray RejectField(const QVariant& value, TFieldType type)
{
    if (!value.isValid())
        return {};
    // Text bytes keep their raw bytes, written as hex, instead of being turned into text.
    if (IsTextBytes(value))
        return Hex(value.value<TTextBytes>().Bytes);
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return Hex(value.toByteArray());
    case QMetaType::Bool:
        return value.toBool() ? "1" : "0";
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toString().toLatin1();
    case QMetaType::Double:
    case QMetaType::Float:
        // A date-time held as a double is written as date text for its field type; any other
        // double goes through FloatLiteral.
        if (IsDateTimeType(type))
            return DateTimeToText(value.toDouble(), type).toLatin1();
        return FloatLiteral(value.toDouble()).toLatin1();
    default:
        break;
    }
    // An exact number stands as its digits; any other text is quoted as it is.
    const QString text = value.toString();
    if (IsExactNumericType(type) && IsDecimalNumberText(text))
        return text.toLatin1();
    return Quoted(text);
}

QString TRejectFile::PathFor(const QString& folder, const QString& table)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString name = table;
    name.replace(unsafe, QStringLiteral("_"));
    return QDir(folder).filePath(QStringLiteral("Transfer_Rejects_%1.csv").arg(name));
}

TRejectFile::TRejectFile(const QString& folder, const QString& table, const QStringList& columns,
                         qint64 keepBytes)
    : FFile(PathFor(folder, table))
{
    // ReadWrite creates a missing file and, unlike a plain WriteOnly, does not truncate an
    // existing one, so the kept rows survive until the resize below.
    if (!FFile.open(QIODevice::ReadWrite))
        Fail(FFile);
    // With the default keepBytes of 0 an existing file is emptied; a larger value drops only what
    // follows that offset.
    if (FFile.size() > keepBytes && !FFile.resize(keepBytes))
        Fail(FFile);
    // New rows go after what was kept.
    FFile.seek(FFile.size());
    // The header is queued only for an empty file, so a resumed file keeps its single header; it
    // reaches the disk with the first Flush.
    if (FFile.size() == 0) {
        QByteArrayList header;
        for (const QString& column : columns)
            header << Quoted(column);
        header << Quoted(QStringLiteral("Fehlermeldung"));
        FPending = header.join(';') + "\r\n";
    }
}

void TRejectFile::Add(const std::vector<QVariant>& values, const std::vector<TFieldType>& types,
                      const QString& message)
{
    for (size_t c = 0; c < values.size(); ++c) {
        // A value without a type is written as ftUnknown. Each field is followed by ';' and the
        // message comes last, matching the header's column order.
        FPending += RejectField(values[c], c < types.size() ? types[c] : ftUnknown);
        FPending += ';';
    }
    FPending += Quoted(message);
    FPending += "\r\n";
}

qint64 TRejectFile::Flush()
{
    // With nothing pending, nothing is written and only the current size is returned.
    if (!FPending.isEmpty()) {
        if (FFile.write(FPending) != FPending.size() || !FFile.flush())
            Fail(FFile);
        FPending.clear();
    }
    return FFile.size();
}
