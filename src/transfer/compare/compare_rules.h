#pragma once
// Which of the transfer's value rules explains a target value that differs from its source value.

#include "config/product_tables.h"
#include "db/date_time.h"
#include "db/field.h"
#include "transfer/compare/canonical_value.h"

#include <QByteArray>
#include <QString>

/// What the rules depend on besides the values: how the table was copied and from where.
struct TRuleContext {
    bool AccessSource = false; // columns the product's table does not carry from Access arrive as NULL
    const TProductTable* Product = &ProductTable(QString()); // the product's rules for the table
    bool BlobMode = false; // the record copy: texts trimmed and cut, other date limits
    bool RichEdit = false; // rich text is written as its plain text
    TDateTime MinDate = 0; // the limits dates are set to by the statement builder
    TDateTime MaxDate = 0;
    bool TargetKeepsNegativeZero = false; // the target system's float columns keep -0
};

/// One compared column: its name, its kind and both sides' descriptions.
struct TCompareColumn {
    QString Name;
    TCompareKind Kind = ckText;
    TFieldDef Source;
    TFieldDef Target;
};

/// The rule that turns the source value into the target value (both canonical, see
/// CanonicalValue), as a short German text; "" when no rule explains the difference.
QString RuleFor(const TRuleContext& context, const TCompareColumn& column, const QByteArray& source,
                const QByteArray& target);
