#pragma once
// Builds one INSERT statement per source row, the values written as literals of the target's dialect,
// and runs it through the transaction handler it is given.

#include "db/date_time.h"
#include "db/field_type.h"
#include "db/provider_type.h"
#include "db/row_value.h"

#include <QString>

class TConnection;
class TField;
class TTransactionHandler;

enum TSQLUpdateMode { uiInsert };

/// Collects the column names and value literals of one row and runs "insert into T (…) values (…)".
/// A value: each run holds its own, and a copy made before another thread starts may be read there
/// for the literal rules while the original builds statements.
class TSQLUpdIns {
public:
    TSQLUpdIns();

    QString TableName() const { return FTableName; }
    void SetTableName(const QString& value) { FTableName = value; }
    TSQLUpdateMode DefaultMode() const { return FDefMode; }
    void SetDefaultMode(TSQLUpdateMode value) { FDefMode = value; }
    TConnection* Connection() const { return FCon; }
    /// The target connection (not owned); its provider selects the literal forms.
    void SetConnection(TConnection& connection);
    QString ErrorMessage() const { return FErrMsg; }
    void SetErrorMessage(const QString& value) { FErrMsg = value; }
    /// The SQLSTATE of the last failure, where the database gave one.
    QString ErrorSqlState() const { return FErrSqlState; }
    /// Whether rich text is turned into plain text (a run switches it on, as the window's rich-edit
    /// control did).
    bool RichEdit() const { return FRichEdit; }
    void SetRichEdit(bool enabled) { FRichEdit = enabled; }

    TDBProviderType DBProvider() const { return FDBProvider; }
    /// Dates are held within these (StatementDateLimits).
    TDateTime MinDate() const { return FMinDate; }
    TDateTime MaxDate() const { return FMaxDate; }

    /// Adds the field's name and its value literal.
    void AddInsField(const TField& field);
    /// Adds a column and its value's literal as the value list takes it (AppendValueListLiteral).
    void AddInsValue(const QString& columnName, const TRowValue& value);
    /// Adds a column and a value text; an empty value or '' becomes NULL.
    void AddIns(const QString& columnName, const QString& valueText);
    /// Runs the statement of the collected lists through `handler`. False (and nothing sent) when no
    /// column was added, False with ErrorMessage when the statement fails; raises when the connection
    /// broke. The lists are empty afterwards in every case.
    bool Execute(TTransactionHandler& handler);
    /// Empties the lists; table, mode, connection and rich-text setting stay.
    void Reset();

    /// The field's value as its literal states it (below). `column` is the type of the target column
    /// where known: it chooses the date form where the target keeps dates as text. A value the reader
    /// kept as stored (a column without a type) keeps its own class. Raises when the value cannot be
    /// read or the target cannot take it unchanged. `digits` are the digits of a second the target
    /// column holds: a date-time or time keeps its fraction to those, cut.
    TRowValue FieldRowValue(const TField& field, TFieldType column = ftUnknown, int digits = 0) const;
    /// FieldRowValue as the value list takes it: an empty text is NULL.
    TRowValue ValueListRowValue(const TField& field, TFieldType column = ftUnknown, int digits = 0) const;
    /// The literal of a value in the target's dialect; "" for NULL.
    void AppendLiteral(const TRowValue& value, QString& out) const;
    /// The literal as it stands in the value list: "NULL" for NULL.
    void AppendValueListLiteral(const TRowValue& value, QString& out) const;
    /// The field's value as a literal of the target's dialect; "" when it has none (NULL).
    QString FieldValueToSQL(const TField& field, TFieldType column = ftUnknown) const;
    /// A value text as AddIns puts it into the value list: an empty text or '' becomes NULL.
    static QString ValueListText(const QString& valueText);
    /// ValueListText(FieldValueToSQL(field)) appended to `out`.
    void AppendValueListText(const TField& field, QString& out, TFieldType column = ftUnknown) const;
    /// A column name as AddIns puts it into the column list.
    QString ColumnListText(const QString& columnName) const;
    /// The statement for the collected lists.
    QString InsertStatement() const;
    QString FieldList() const { return FFldIns; }
    QString ValueList() const { return FValIns; }

private:
    /// A text field's value, rich text turned into plain text when that is switched on.
    QString TextValue(const TField& field) const;

    QString FFldIns;
    QString FValIns;
    QString FTableName;
    TConnection* FCon = nullptr;
    TSQLUpdateMode FDefMode = uiInsert;
    QString FErrMsg;
    QString FErrSqlState;
    TDBProviderType FDBProvider = dbpAccess;
    bool FRichEdit = false;
    TDateTime FMinDate;
    TDateTime FMaxDate;
};

/// Replaces the last occurrence of the user's decimal separator in `text` by `replacement`.
QString ReplaceDecimalSeparator(const QString& text, QChar replacement);
