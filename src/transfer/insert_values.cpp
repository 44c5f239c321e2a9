#include "transfer/insert_values.h"

#include "db/database_system.h"
#include "db/field.h"
#include "db/query.h"
#include "transfer/table_list.h"
#include "transfer/value_rules.h"

#include <cmath>
#include <utility>

namespace {

bool IsBlank(QStringView text)
{
    for (QChar ch : text) {
        if (ch.unicode() > 32)
            return false;
    }
    return true;
}

// Whether a source value counts as empty and so leaves its column to the target's default: NULL, a
// text of blanks and control characters only, or no bytes.
bool IsEmptySourceValue(const TField& field)
{
    if (field.IsNull())
        return true;
    const TFieldType type = field.DataType();
    const QVariant& value = field.AsVariant();
    // Bytes are data, not text: a blob of zero bytes is still a value. So are text bytes that are not
    // valid UTF-8, which are never blank.
    if (IsBinaryType(type) || value.typeId() == QMetaType::QByteArray || IsTextBytes(value))
        return field.AsBytes().isEmpty();
    // A column without a type holds numbers as numbers.
    if (type == ftUnknown && value.typeId() != QMetaType::QString)
        return false;
    // Kinds whose text form is never blank are decided without making the text.
    switch (type) {
    case ftFloat:
    case ftExtended:
    case ftSingle:
    case ftBoolean:
        return false;
    default:
        break;
    }
    if (IsDateTimeType(type) && std::fabs(field.AsVariant().toDouble()) < 1e7)
        return false;
    if (IsIntegerType(type) && field.AsVariant().typeId() == QMetaType::LongLong)
        return false;
    return IsBlank(field.AsString());
}

// A value as the source holds it, without converting it: texts quoted, bytes in hex.
QString ValueAsRead(const TField& field)
{
    const QVariant& value = field.AsVariant();
    if (!value.isValid())
        return QStringLiteral("NULL");
    if (IsTextBytes(value) || value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("X'") + QString::fromLatin1(field.AsBytes().toHex().toUpper()) + u'\'';
    // A NUL would cut the log line where it is read as a C string.
    if (value.typeId() == QMetaType::QString && !value.toString().contains(QChar(0)))
        return u'\'' + value.toString() + u'\'';
    if (value.typeId() == QMetaType::QString)
        return QStringLiteral("X'") + QString::fromLatin1(value.toString().toUtf8().toHex().toUpper()) +
               u'\'';
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 17);
    return value.toString();
}

} // namespace

TInsertValues::TInsertValues(const TSQLUpdIns& builder, QSet<QString> keepBlankColumns,
                             QStringList nulledSourceColumns)
    : FBuilder(builder), FKeepBlankColumns(std::move(keepBlankColumns)),
      FNulledSourceColumns(std::move(nulledSourceColumns))
{}

bool TInsertValues::NulledSourceColumn(const QString& fieldName) const
{
    return FNulledSourceColumns.contains(fieldName, Qt::CaseInsensitive);
}

QString TInsertValues::UnreadableValueMessage(const std::function<const TField*(const QString&)>& findField,
                                              const QString& keyColumns, int rowNumber, const TField& field,
                                              const QString& reason)
{
    QString row = QStringLiteral("Zeile %1").arg(rowNumber);
    if (keyColumns != QStringLiteral("#")) {
        QStringList keys;
        for (const QString& item : keyColumns.split(u',')) {
            if (const TField* key = findField(item.trimmed()))
                keys << key->FieldName() + u'=' + ValueAsRead(*key);
        }
        if (!keys.isEmpty())
            row += QStringLiteral(" (") + keys.join(QStringLiteral(", ")) + u')';
    }
    return QStringLiteral("%1, Spalte %2, Wert %3: %4")
        .arg(row, field.FieldName(), ValueAsRead(field), reason);
}

// Every row written by a statement is asked about here, whichever way its batch goes.
const TField* TInsertValues::InsertTarget(const TField& field, TQuery& dst, const QString& skipList) const
{
    const QString name = field.FieldName();
    const TField* target = dst.FindField(name);
    if (!target || IsOnColumnList(skipList, name) || NulledSourceColumn(name))
        return nullptr;
    return target;
}

TRowValue TInsertValues::InsertRowValue(const TField& field, const TField& target) const
{
    if (IsEmptySourceValue(field)) {
        // A column that would refuse NULL and has no default of its own gets the text as it stands.
        if (!field.IsNull() && field.AsVariant().typeId() == QMetaType::QString &&
            FKeepBlankColumns.contains(target.FieldName().toLower())) {
            QString text = field.AsString();
            if (!text.isEmpty())
                return TRowValue::OfText(std::move(text));
            TRowValue empty;
            empty.Kind = rvEmptyText;
            return empty;
        }
        return {};
    }
    if (field.DataType() == ftDateTime && LeftToTargetByDateFilter(true, field.AsDateTime()))
        return {};
    // Some systems keep truth values in small integer columns (MySQL's BOOLEAN is TINYINT(1)). A
    // boolean target reads the quoted number as its truth value; any other number it refuses.
    if (target.DataType() == ftBoolean && IsIntegerType(field.DataType())) {
        // A target whose Booleans take only TRUE and FALSE gets 0 and 1 as those.
        const qint64 number = field.AsLargeInt();
        if (DatabaseSystem(FBuilder.DBProvider()).Literals.BooleanWords && (number == 0 || number == 1)) {
            TRowValue value = TRowValue::OfInteger(number, rvBoolean);
            value.Column = ftBoolean;
            return value;
        }
        return TRowValue::OfText(field.AsString());
    }
    return FBuilder.ValueListRowValue(field, target.DataType(), target.Def().Scale);
}

bool TInsertValues::AppendInsertValue(const TField& field, const TField& target, QString& out) const
{
    const TRowValue value = InsertRowValue(field, target);
    if (!value.Listed())
        return false;
    FBuilder.AppendValueListLiteral(value, out);
    return true;
}
