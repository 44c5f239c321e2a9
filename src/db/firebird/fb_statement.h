#pragma once
// A prepared statement: its result columns read into canonical values, its parameters bound from
// them, every type exactly.

#include "db/field.h"
#include "db/firebird/fb_session.h"

#include <QVariant>
#include <memory>
#include <vector>

class TFbStatement : public TFbStatementOwner {
public:
    /// Prepares `sql` within `transaction`.
    TFbStatement(TFbSession& session, const QString& sql, TFbHandle transaction);
    ~TFbStatement() override;
    TFbStatement(const TFbStatement&) = delete;
    TFbStatement& operator=(const TFbStatement&) = delete;

    void Release() override;

    /// True when the statement returns rows to fetch.
    bool ReturnsRows() const;
    /// True for a statement that changes the tables' definitions.
    bool ChangesMetadata() const;
    const std::vector<TFieldDef>& Fields() const;
    int ParamCount() const;
    /// Binds a canonical value (invalid for NULL) to parameter `index`; blobs are written within
    /// `transaction`. A value of another kind than the parameter's type is handed over as text, and the
    /// server converts it or refuses it.
    void SetParam(int index, const QVariant& value, TFbHandle transaction);
    void Execute(TFbHandle transaction);
    /// The next row, blobs read within `transaction`; false at the end (the cursor is then closed).
    bool Fetch(std::vector<QVariant>& row, TFbHandle transaction);
    /// Closes an open result, keeping the statement prepared.
    void CloseCursor();
    /// Rows the last execution inserted, updated or deleted.
    qint64 RowsChanged();

private:
    struct TData;
    std::unique_ptr<TData> FData;
};
