#include "db/odbc/odbc_slice_cursor.h"

#include "db/db_error.h"
#include "db/odbc/odbc_cursor.h"
#include "db/odbc/odbc_driver.h"

#include <QRegularExpression>
#include <algorithm>

#ifdef _WIN32
#include <windows.h> // sql.h needs its types
#endif
#include <sql.h>
#include <sqlext.h>

namespace {

// A slice holds about this much of the rows' values, whatever their width; the first one reads a
// few rows to learn it.
constexpr qint64 kSliceBytes = 4 << 20;
constexpr qint64 kFirstSliceRows = 100;
constexpr qint64 kMostSliceRows = 50000;

// Whole numbers and plain texts sort in the order the server compares them in; an ENUM sorts by its
// place in the list but compares as text, and a BIT is no number to bind.
bool SliceableKeyColumn(const TOdbcColumn& column)
{
    const QString type = column.TypeName.toLower();
    if (type.contains(QLatin1String("enum")) || type.contains(QLatin1String("set")) ||
        type == QLatin1String("bit"))
        return false;
    if (IsIntegerType(column.Def.DataType))
        return true;
    return IsTextType(column.Def.DataType) && column.Def.DataType != ftMemo &&
           column.Def.DataType != ftWideMemo && type.contains(QLatin1String("char"));
}

qint64 ValueBytes(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return 2 * qint64(value.toString().size()) + 16;
    case QMetaType::QByteArray:
        return qint64(value.toByteArray().size()) + 16;
    default:
        return 16;
    }
}

class TOdbcSliceCursor : public TCursor {
public:
    TOdbcSliceCursor(TOdbcDriver& driver, const TKeyedRead& read) : FDriver(driver), FRead(read) {}

    /// Opens the first slice; false when its key cannot be sliced.
    bool Start()
    {
        FSlice = OpenSlice(kFirstSliceRows);
        FFields = FSlice->Fields();
        for (const QString& name : FRead.Key) {
            const auto& columns = FSlice->Columns();
            const auto found = std::find_if(columns.begin(), columns.end(), [&](const TOdbcColumn& column) {
                return column.Def.Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0;
            });
            if (found == columns.end() || !SliceableKeyColumn(*found))
                return false;
            FKeyIndex.push_back(size_t(found - columns.begin()));
            FKeyIsNumber.push_back(IsIntegerType(found->Def.DataType));
        }
        return !FKeyIndex.empty();
    }

    const std::vector<TFieldDef>& Fields() const override { return FFields; }

    bool Fetch(std::vector<QVariant>& row) override
    {
        while (FSlice) {
            if (FSlice->Fetch(row)) {
                ++FSliceRows;
                ++FRows;
                for (const QVariant& value : row)
                    FSliceBytes += ValueBytes(value);
                FLastKey.clear();
                for (size_t index : FKeyIndex)
                    FLastKey.push_back(row[index]);
                return true;
            }
            FSlice.reset();
            if (FSliceRows < FLimit) {
                if (FSlices > 1)
                    CheckCount();
                return false;
            }
            // A full slice must end after the one before: otherwise the key's comparison does not
            // follow its order, and the same rows would come again.
            if (FLastKey == FSliceStart)
                throw EDatabaseError(
                    QStringLiteral("Der Schlüssel %1 ordnet die Zeilen anders, als er sie vergleicht")
                        .arg(FRead.Key.join(QStringLiteral(", "))));
            FSliceStart = FLastKey;
            const qint64 perRow = std::max<qint64>(1, FSliceBytes / std::max<qint64>(1, FSliceRows));
            FSlice = OpenSlice(std::clamp<qint64>(kSliceBytes / perRow, 1, kMostSliceRows));
        }
        return false;
    }

private:
    // The last key's value as a literal: whole numbers as they are, texts as UTF-8 bytes in hex with
    // their character set, which no quoting or escaping mode of the server can read otherwise.
    QString KeyLiteral(qsizetype key) const
    {
        const QVariant& value = FLastKey[size_t(key)];
        if (value.typeId() == QMetaType::LongLong)
            return QString::number(value.toLongLong());
        if (value.typeId() == QMetaType::ULongLong)
            return QString::number(value.toULongLong());
        // A whole number beyond the signed range comes as its decimal text.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
        if (FKeyIsNumber[size_t(key)] && value.typeId() == QMetaType::QString &&
            digits.match(value.toString()).hasMatch())
            return value.toString();
        if (!FKeyIsNumber[size_t(key)] && value.typeId() == QMetaType::QString) {
            const QByteArray bytes = value.toString().toUtf8();
            return bytes.isEmpty() ? QStringLiteral("_utf8mb4 ''")
                                   : QStringLiteral("_utf8mb4 X'%1'").arg(QString::fromLatin1(bytes.toHex()));
        }
        // A value the cursor could not read in its column's form (bytes that are not text): where the
        // next slice starts is not known.
        throw EDatabaseError(
            QStringLiteral("Der Schlüssel %1 hat einen Wert, nach dem nicht weitergelesen werden kann")
                .arg(FRead.Key.at(key)));
    }

    // "k1 > v1 or (k1 = v1 and (k2 > v2))": the rows after the last key.
    QString AfterCondition() const
    {
        QString condition;
        for (qsizetype i = FRead.Key.size() - 1; i >= 0; --i) {
            const QString column = FRead.KeyInStatement(i);
            const QString greater = column + QStringLiteral(" > ") + KeyLiteral(i);
            condition = condition.isEmpty() ? greater
                                            : QStringLiteral("%1 or (%2 = %3 and (%4))")
                                                  .arg(greater, column, KeyLiteral(i), condition);
        }
        return condition;
    }

    std::unique_ptr<TOdbcCursor> OpenSlice(qint64 limit)
    {
        QStringList conditions;
        if (!FRead.Condition.isEmpty())
            conditions << u'(' + FRead.Condition + u')';
        if (!FLastKey.empty())
            conditions << u'(' + AfterCondition() + u')';
        QString sql = FRead.Select;
        if (!conditions.isEmpty())
            sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
        sql += FRead.OrderBy() + QStringLiteral(" limit %1").arg(limit);
        // Run directly: the rows of a prepared statement take the driver much longer to hand over.
        TOdbcHandlePtr statement = FDriver.NewStatementHandle();
        const SQLRETURN rc = SQLExecDirectW(
            statement.get(), const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(sql.utf16())), SQL_NTS);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            ThrowOdbcError(SQL_HANDLE_STMT, statement.get(), QStringLiteral("SQLExecDirect"), rc);
        ++FSlices;
        FLimit = limit;
        FSliceRows = 0;
        FSliceBytes = 0;
        return std::make_unique<TOdbcCursor>(FDriver, std::move(statement));
    }

    // Slices are statements of their own: a table changed while it was read, or a key that orders
    // otherwise than it compares, would show here as rows read more than once or not at all.
    void CheckCount()
    {
        QString sql = FRead.Select;
        if (!FRead.Condition.isEmpty())
            sql += QStringLiteral(" where ") + FRead.Condition;
        std::unique_ptr<TCursor> count =
            FDriver.OpenCursor(QStringLiteral("select count(*) from (%1) vnh_rows").arg(sql));
        std::vector<QVariant> row;
        if (!count->Fetch(row) || row.empty())
            return;
        const qint64 rows = row.front().toLongLong();
        if (rows != FRows)
            throw EDatabaseError(
                QStringLiteral("Die Tabelle wurde in Abschnitten nach ihrem Schlüssel gelesen und "
                               "hat %1 Zeilen, gelesen wurden %2: sie wurde während des Lesens "
                               "geändert, oder ihr Schlüssel ordnet anders, als er vergleicht")
                    .arg(rows)
                    .arg(FRows));
    }

    TOdbcDriver& FDriver;
    const TKeyedRead FRead;
    std::unique_ptr<TOdbcCursor> FSlice;
    std::vector<TFieldDef> FFields;
    std::vector<size_t> FKeyIndex;
    std::vector<bool> FKeyIsNumber;
    std::vector<QVariant> FLastKey;
    std::vector<QVariant> FSliceStart; // the last key before the current slice
    qint64 FLimit = 0;
    qint64 FSliceRows = 0;
    qint64 FSliceBytes = 0;
    qint64 FRows = 0;
    int FSlices = 0;
};

} // namespace

std::unique_ptr<TCursor> OpenOdbcSliceCursor(TOdbcDriver& driver, const TKeyedRead& read)
{
    if (read.Key.isEmpty())
        return nullptr;
    auto cursor = std::make_unique<TOdbcSliceCursor>(driver, read);
    if (!cursor->Start())
        return nullptr;
    return cursor;
}
