#pragma once
// A prepared statement: its result columns read into canonical values, its parameters bound from
// them, every type exactly.

#include "db/field.h"
#include "db/firebird/fb_session.h"

#include <QVariant>
#include <memory>
#include <vector>

/// An exact decimal as the statement's own literal holds it: digits and the places after the point.
struct TFbDecimal {
    qint64 Digits = 0;
    int Places = 0;
};
Q_DECLARE_METATYPE(TFbDecimal)

/// The decimal text ("-", digits, "." and digits) as a scaled integer; false when it has more than
/// 18 digits, which a literal of the same text does not hold exactly either.
bool ParseFbDecimal(QStringView text, TFbDecimal& decimal);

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
