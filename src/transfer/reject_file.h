#pragma once
// The refused rows of one table as data that can be corrected and loaded again:
// "Transfer_Rejects_<table>.csv" beside the error log. UTF-8 CSV (RFC 4180 quoting, ";" between the
// fields) with a header line: the columns the rows' statements list, then "Fehlermeldung" with the
// database's text. Each row holds its values as the source holds them, before any rule of the
// transfer changed them, so that nothing of it is lost.
// Text is always quoted, so that "" is the empty text and an empty unquoted field is NULL; bytes, and
// text bytes that are not UTF-8, are written as \x and hex digits; numbers (doubles to the last
// bit), truth values (1/0) and date-times ('yyyy-mm-dd hh:mm:ss[.zzz|.zzzzzz]') unquoted. A PostgreSQL target
// reads the file back with COPY … (columns…, message column) FROM … WITH (FORMAT csv, HEADER, DELIMITER ';').

#include "db/field_type.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

class TRejectFile {
public:
    /// Opens the table's file in `folder`, keeping its first `keepBytes` bytes (a resumed run's
    /// earlier rows) and dropping the rest; a header is written when the file is new or empty.
    TRejectFile(const QString& folder, const QString& table, const QStringList& columns,
                qint64 keepBytes = 0);

    static QString PathFor(const QString& folder, const QString& table);

    /// One refused row as the source holds it: per column its value (invalid: NULL) and the source
    /// field's type, and the database's text.
    void Add(const std::vector<QVariant>& values, const std::vector<TFieldType>& types,
             const QString& message);
    /// Hands what was added to the system, so that it survives the program; returns the file's size.
    /// Raises std::runtime_error when the file cannot be written.
    qint64 Flush();

private:
    QFile FFile;
    QByteArray FPending;
};

/// A source value of a field of `type` as a field of the file.
QByteArray RejectField(const QVariant& value, TFieldType type);
