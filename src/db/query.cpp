/*
 * Wraps a connection's driver cursor as a forward-only result set. Open builds one field per
 * column the cursor reports and loads the first row; Next then reads on until a fetch fails, at
 * which point the cursor is released. Append saves the current values and clears the fields for a
 * new row. Post inserts the assigned fields into the table named in the SQL, and Cancel restores
 * the saved values instead. The query attaches to its connection when built and detaches when
 * destroyed, unless the connection went first.
 */
#include "db/query.h"

#include "db/connection.h"
#include "db/db_error.h"
#include "db/driver.h"

#include <QRegularExpression>

TQuery::TQuery(TConnection& connection) : FConnection(connection)
{
    // Registration with the connection goes with the FConnectionGone check in the destructor,
    // which skips detaching from a connection destroyed first.
    FConnection.AttachQuery(this);
}

TQuery::~TQuery()
{
    Close();
    if (!FConnectionGone)
        FConnection.DetachQuery(this);
}

QString TKeyedRead::OrderBy() const
{
    QString clause;
    // Key entries are joined in order: keys a and b give " order by a, b", as KeyInStatement
    // writes each one; an empty key adds nothing.
    for (qsizetype i = 0; i < Key.size(); ++i)
        clause += (i == 0 ? QStringLiteral(" order by ") : QStringLiteral(", ")) + KeyInStatement(i);
    return clause;
}

QString TKeyedRead::Sql() const
{
    QString sql = Select;
    if (!Condition.isEmpty())
        sql += QStringLiteral(" where ") + Condition;
    return sql + OrderBy();
}

void TQuery::SetSQL(const QString& sql)
{
    Close();
    FSQL = sql;
    // A plain SQL text drops any keyed read, so Open uses OpenCursor rather than OpenKeyedCursor.
    FKeyedRead.reset();
}

void TQuery::SetKeyedRead(const TKeyedRead& read)
{
    Close();
    FSQL = read.Sql();
    FKeyedRead = std::make_unique<TKeyedRead>(read);
}

void TQuery::Open()
{
    if (Active())
        return;
    if (FConnectionGone)
        throw EDatabaseError(QStringLiteral("Die Verbindung der Abfrage besteht nicht mehr"));
    TDriver& driver = FConnection.Driver();
    std::unique_ptr<TCursor> cursor =
        FKeyedRead ? driver.OpenKeyedCursor(*FKeyedRead) : driver.OpenCursor(FSQL);
    // Fields are built in a local vector first, so a failure here leaves FFields as it was.
    std::vector<std::unique_ptr<TField>> fields;
    for (const TFieldDef& def : cursor->Fields())
        fields.push_back(std::make_unique<TField>(def));
    FFields = std::move(fields);
    FRow.assign(FFields.size(), QVariant());
    FCursor = std::move(cursor);
    FState = dsBrowse;
    FEof = false;
    // If the first fetch raises, Close drops the cursor and fields, so the query ends inactive
    // rather than half open.
    try {
        LoadRow();
    } catch (...) {
        Close();
        throw;
    }
}

void TQuery::Close()
{
    FCursor.reset();
    FFields.clear();
    FRow.clear();
    FSavedRow.clear();
    FState = dsInactive;
    FEof = true;
}

void TQuery::ReleaseRows()
{
    FCursor.reset();
    FEof = true;
    for (auto& field : FFields)
        field->LoadValue(QVariant());
    FRow.assign(FFields.size(), QVariant());
}

void TQuery::LoadRow()
{
    if (!FCursor || !FCursor->Fetch(FRow)) {
        // Past the last row the fields keep the last row's values; the cursor is given back at once so
        // the session holds no open statement for a result that is read to its end.
        FEof = true;
        FCursor.reset();
        return;
    }
    // The loop is bounded by both sizes, in case the fetched row and the field list differ in
    // length.
    for (size_t i = 0; i < FFields.size() && i < FRow.size(); ++i) {
        FFields[i]->LoadValue(std::move(FRow[i])); // the next fetch fills the row anew
        FFields[i]->ResetAssigned();
    }
}

void TQuery::Next()
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Die Abfrage ist nicht geöffnet"));
    // Moving on posts a pending new row first, so its values are neither lost nor kept unsent.
    if (FState == dsInsert || FState == dsEdit)
        Post();
    if (FEof)
        return;
    LoadRow();
}

TField& TQuery::Fields(int index)
{
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("Feldindex %1 liegt außerhalb des Bereichs (0 bis %2)")
                                 .arg(index)
                                 .arg(FieldCount() - 1));
    return *FFields[static_cast<size_t>(index)];
}

TField* TQuery::FindField(const QString& name)
{
    for (const auto& field : FFields) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    }
    return nullptr;
}

TField& TQuery::FieldByName(const QString& name)
{
    if (TField* field = FindField(name))
        return *field;
    throw EDatabaseError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
}

void TQuery::Append()
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Die Abfrage ist nicht geöffnet"));
    if (FState == dsInsert || FState == dsEdit)
        Post();
    // The values shown before Append are kept so that Cancel can put them back.
    FSavedRow.clear();
    for (const auto& field : FFields) {
        FSavedRow.push_back(field->AsVariant());
        field->LoadValue(QVariant());
        field->ResetAssigned();
    }
    FState = dsInsert;
}

void TQuery::Post()
{
    if (FState != dsInsert && FState != dsEdit)
        throw EDatabaseError(QStringLiteral("Die Abfrage ist nicht im Einfüge- oder Bearbeitungsmodus"));
    // Only fields assigned since Append go into the insert; the others are left out of the
    // statement.
    std::vector<const TField*> assigned;
    for (const auto& field : FFields) {
        if (field->Assigned())
            assigned.push_back(field.get());
    }
    // A failed insert leaves the row in insert state, as it was, for Cancel or another try.
    FConnection.Driver().InsertRow(TableName(), assigned);
    for (const auto& field : FFields)
        field->ResetAssigned();
    FSavedRow.clear();
    FState = dsBrowse;
}

void TQuery::Cancel()
{
    if (FState != dsInsert && FState != dsEdit)
        return;
    // A field with no saved value, such as after Append on an empty row, falls back to NULL.
    for (size_t i = 0; i < FFields.size(); ++i) {
        FFields[i]->LoadValue(i < FSavedRow.size() ? FSavedRow[i] : QVariant());
        FFields[i]->ResetAssigned();
    }
    FSavedRow.clear();
    FState = dsBrowse;
}

QString TQuery::TableName() const
{
    // "select * from <table> [where ...]"; the name may be quoted and carry a schema.
    static const QRegularExpression pattern(
        QStringLiteral(
            "^\\s*select\\s+\\*\\s+from\\s+((?:\"[^\"]*\"|\\[[^\\]]*\\]|`[^`]*`|[^\\s;,()\"\\[`.]+)"
            "(?:\\.(?:\"[^\"]*\"|\\[[^\\]]*\\]|`[^`]*`|[^\\s;,()\"\\[`.]+))*)"
            "(?:\\s+where\\b.*|\\s*;?\\s*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // For "select * from dbo.\"Orders\" where id > 1" the capture is dbo."Orders"; a column list,
    // a join or other trailing text fails the match and raises.
    QRegularExpressionMatch match = pattern.match(FSQL);
    if (!match.hasMatch())
        throw EDatabaseError(
            QStringLiteral("Die Tabelle zum Einfügen lässt sich aus der Abfrage \"%1\" nicht bestimmen")
                .arg(FSQL));
    return match.captured(1);
}

void TSQLStatement::Execute()
{
    // The affected row count comes from the connection and is kept for RowsAffected.
    FRowsAffected = FConnection->ExecSQLRows(FSQL);
}
