/*
 * Looks for the transfer rule that explains why a source value and a target value, given as
 * canonical forms from CanonicalValue, differ, and returns its name or an empty text when none
 * applies. RuleFor tries the checks in a fixed order: columns not carried from Access, empty
 * source values, non-finite numbers, negative zero, and then either the date rules or the text
 * rules by the column's kind. The date and text rules read the canonical forms back as dates or
 * text and redo the transfer's changes to see whether the target results.
 */
#include "transfer/compare/compare_rules.h"

#include "transfer/db_utils.h"
#include "transfer/rtf_to_text.h"
#include "transfer/value_rules.h"

#include <algorithm>

namespace {

bool IsBlank(QStringView text)
{
    // Every code unit up to 32, control characters included, counts as blank, and an empty text is
    // blank.
    return std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() <= 32; });
}

QString TrimmedControls(const QString& text)
{
    // Uses the same threshold as IsBlank at both ends.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

// The text a canonical value stands for: text as it is, a value that did not read as its kind
// without its "?".
QString TextOf(const QByteArray& canonical, TCompareKind kind)
{
    // Only a non-text kind marks unread text with "?", so a text value starting with "?" keeps it.
    if (!IsTextKind(kind) && canonical.startsWith('?'))
        return QString::fromUtf8(canonical.sliced(1));
    return QString::fromUtf8(canonical);
}

// Empty means NULL, zero bytes ("0x"), or a text or unread value made only of blanks. For example,
// " " in a number column has the form "? ", which is blank.
bool IsEmptySource(const TCompareColumn& column, const QByteArray& source)
{
    if (source.isNull())
        return true;
    if (column.Kind == ckBytes)
        return source == "0x";
    if (IsTextKind(column.Kind) || source.startsWith('?'))
        return IsBlank(TextOf(source, column.Kind));
    return false;
}

std::optional<TDateTime> DateOfCanonical(const QByteArray& canonical)
{
    if (canonical.isNull() || canonical.startsWith('?'))
        return std::nullopt;
    // Canonical dates are ASCII, so Latin-1 reads them exactly. A date-only form is taken at
    // midnight.
    const QString text = QString::fromLatin1(canonical);
    QDateTime value = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!value.isValid())
        value = QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    if (!value.isValid())
        return std::nullopt;
    return QDateTimeToDateTime(value);
}

QString DateText(TDateTime value)
{
    return DateTimeToQDateTime(value).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Applies only to date-time source columns. In blob mode, only a NULL target for a value outside
// RecordCopyDateLimits is explained. Otherwise the date filter is tried first, then clamping to
// the context's limits, and then cutting the clamped value to the target's second digits; each is
// explained only when its result's form equals the target.
QString DateRule(const TRuleContext& context, const TCompareColumn& column, const QByteArray& source,
                 const QByteArray& target)
{
    if (!IsDateTimeType(column.Source.DataType))
        return {};
    const std::optional<TDateTime> value = DateOfCanonical(source);
    if (!value)
        return {};
    if (context.BlobMode) {
        const TDateLimits& limits = RecordCopyDateLimits();
        if (target.isNull() && !limits.Contains(*value))
            return QStringLiteral("Datum außerhalb %1 bis %2: nicht übernommen")
                .arg(DateText(limits.Lower), DateText(limits.Upper));
        return {};
    }
    if (LeftToTargetByDateFilter(column.Source.DataType == ftDateTime, *value))
        return QStringLiteral("Datum außerhalb %1 bis %2: Vorgabe des Ziels")
            .arg(DateText(DateFilterLimits().Lower), DateText(DateFilterLimits().Upper));
    const TDateTime limited = std::clamp(*value, context.MinDate, context.MaxDate);
    if (limited != *value && CanonicalValue(QVariant(limited), column.Kind) == target)
        return QStringLiteral("Datum auf die Grenze %1 gesetzt").arg(DateText(limited));
    const TDateTime cut = CutToSecondDigits(limited, column.Target.Scale);
    if (cut != limited && CanonicalValue(QVariant(cut), column.Kind) == target)
        return QStringLiteral("Sekundenbruchteile auf die %1 Stellen der Zielspalte gekürzt")
            .arg(column.Target.Scale);
    return {};
}

// RTF is converted first, and a conversion that throws explains nothing. Each step's name is
// chained with ", ", so the rule names every change applied up to the matching one. Truncation is
// explained when the source is longer than the target size, the target is exactly that size, and
// the source starts with the target.
QString TextRule(const TRuleContext& context, const TCompareColumn& column, const QByteArray& source,
                 const QByteArray& target)
{
    if (!IsTextKind(column.Kind) || target.isNull())
        return {};
    QString text = TextOf(source, column.Kind);
    const QString result = TextOf(target, column.Kind);
    QString rule;
    if (context.RichEdit && IsRichText(text)) {
        try {
            text = RichTextToPlainText(text);
        } catch (...) {
            return {};
        }
        rule = QStringLiteral("RTF als Text");
        if (result == text)
            return rule;
    }
    const auto withRule = [&rule](const QString& another) {
        return rule.isEmpty() ? another : rule + QStringLiteral(", ") + another;
    };
    if (context.BlobMode) {
        const QString trimmed = TrimmedControls(text);
        if (trimmed != text) {
            rule = withRule(QStringLiteral("Leer- und Steuerzeichen am Rand entfernt"));
            text = trimmed;
            if (result == text)
                return rule;
        }
    }
    const int size = column.Target.Size;
    if (size > 0 && text.size() > size && result.size() == size && text.startsWith(result))
        return withRule(QStringLiteral("auf die Zielgröße von %1 Zeichen gekürzt").arg(size));
    return {};
}

} // namespace

QString RuleFor(const TRuleContext& context, const TCompareColumn& column, const QByteArray& source,
                const QByteArray& target)
{
    // `Product` is used only when AccessSource is set, so it must be present then.
    if (context.AccessSource && context.Product->NotCarriedFromAccessColumn(column.Name))
        return context.Product->Name + QStringLiteral(" aus Access: Messdatum nicht übernommen");
    // A non-empty-form source that became NULL gets its own rule; any other target of an empty
    // source counts as the target's default.
    if (IsEmptySource(column, source)) {
        if (!source.isNull() && target.isNull())
            return column.Kind == ckBytes ? QStringLiteral("leere Bytes als NULL")
                                          : QStringLiteral("leerer Text als NULL");
        return QStringLiteral("leerer Wert: Vorgabe des Ziels");
    }
    // These are the canonical forms AppendDouble gives non-finite doubles.
    if (column.Kind == ckNumber && target.isNull() &&
        (source == "NaN" || source == "Inf" || source == "-Inf"))
        return QStringLiteral("keine endliche Zahl: NULL");
    // If the target is a float type that keeps negative zero, no rule applies and the pair stays a
    // difference.
    if (column.Kind == ckNumber && source == "-0" && target == "0") {
        const TFieldType type = column.Target.DataType;
        const bool keeps =
            context.TargetKeepsNegativeZero && (type == ftFloat || type == ftSingle || type == ftExtended);
        return keeps ? QString() : QStringLiteral("-0 als 0: das Ziel hält keine negative Null");
    }
    if (column.Kind == ckDate || column.Kind == ckDateTime)
        return DateRule(context, column, source, target);
    return TextRule(context, column, source, target);
}
