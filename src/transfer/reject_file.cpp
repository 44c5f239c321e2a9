#include "transfer/reject_file.h"

#include "db/date_time.h"
#include "transfer/sql_dialect.h"

#include <QDir>
#include <QRegularExpression>

#include <stdexcept>

namespace {

QByteArray Quoted(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

QByteArray Hex(const QByteArray& bytes)
{
    return "\\x" + bytes.toHex();
}

QByteArray DateTimeText(const TRowValue& value)
{
    QDate date;
    QTime time;
    bool withTime = true;
    if (value.Stated.Plain) {
        date = value.Stated.Date;
        time = value.Stated.Time;
        withTime = value.Stated.WithTime;
    } else {
        const QDateTime moment = DateTimeToQDateTime(value.Float);
        date = moment.date();
        time = moment.time();
    }
    QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (withTime)
        text += time.toString(time.msec() != 0 ? QStringLiteral(" HH:mm:ss.zzz") : QStringLiteral(" HH:mm:ss"));
    return text.toLatin1();
}

[[noreturn]] void Fail(const QFile& file)
{
    throw std::runtime_error(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                 .arg(file.fileName(), file.errorString())
                                 .toStdString());
}

} // namespace

QByteArray RejectField(const TRowValue& value)
{
    switch (value.Kind) {
    case rvOmitted:
    case rvNull:
        return {};
    case rvInteger:
    case rvBoolean:
        return QByteArray::number(value.Integer);
    case rvFloat:
        return FloatLiteral(value.Float).toLatin1();
    case rvDecimal:
        return value.Text.toLatin1();
    case rvText:
    case rvLiteral:
        return Quoted(value.Text);
    case rvEmptyText:
        return Quoted(QString());
    case rvTextBytes:
    case rvBytes:
        return Hex(value.Bytes);
    case rvDateTime:
        return DateTimeText(value);
    case rvTime:
        return DateTimeToQTime(value.Float).toString(QStringLiteral("HH:mm:ss")).toLatin1();
    }
    return {};
}

QString TRejectFile::PathFor(const QString& folder, const QString& table)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString name = table;
    name.replace(unsafe, QStringLiteral("_"));
    return QDir(folder).filePath(QStringLiteral("Transfer_Rejects_%1.csv").arg(name));
}

TRejectFile::TRejectFile(const QString& folder, const QString& table, const QStringList& columns, qint64 keepBytes)
    : FFile(PathFor(folder, table))
{
    if (!FFile.open(QIODevice::ReadWrite))
        Fail(FFile);
    if (FFile.size() > keepBytes && !FFile.resize(keepBytes))
        Fail(FFile);
    FFile.seek(FFile.size());
    if (FFile.size() == 0) {
        QByteArrayList header;
        for (const QString& column : columns)
            header << Quoted(column);
        header << Quoted(QStringLiteral("Fehlermeldung"));
        FPending = header.join(';') + "\r\n";
    }
}

void TRejectFile::Add(const std::vector<TRowValue>& values, const QString& message)
{
    for (const TRowValue& value : values) {
        FPending += RejectField(value);
        FPending += ';';
    }
    FPending += Quoted(message);
    FPending += "\r\n";
}

qint64 TRejectFile::Flush()
{
    if (!FPending.isEmpty()) {
        if (FFile.write(FPending) != FPending.size() || !FFile.flush())
            Fail(FFile);
        FPending.clear();
    }
    return FFile.size();
}
