#pragma once
// The typed value a MySQL statement's literal stands for, so that one table of literal rows feeds
// both the statements (and the writer that joins them) and the writers that take typed values.

#include "db/row_value.h"

#include <QString>
#include <charconv>
#include <string>
#include <vector>

/// "" leaves the column out; a quoted text is the text (with '' and \\ and \0 undone, '' itself the
/// empty text), X'…' and 0x… bytes, digits a whole number, a number with an exponent a double, any
/// other number a decimal; what has no typed form (N'…', an expression) stays a literal.
inline TRowValue TypedFromLiteral(const QString& literal)
{
    if (literal.isEmpty())
        return {};
    if (literal == u"NULL")
        return TRowValue::Null();
    if (literal.size() >= 2 && literal.front() == u'\'' && literal.back() == u'\'') {
        const QString inner = literal.sliced(1, literal.size() - 2);
        if (inner.isEmpty()) {
            TRowValue empty;
            empty.Kind = rvEmptyText;
            return empty;
        }
        QString text;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if ((inner[i] == u'\'' || inner[i] == u'\\') && i + 1 < inner.size()) {
                const QChar next = inner[++i];
                text += next == u'0' && inner[i - 1] == u'\\' ? QChar(0) : next;
            } else {
                text += inner[i];
            }
        }
        return TRowValue::OfText(text);
    }
    if (literal.startsWith(u"X'") && literal.endsWith(u'\''))
        return TRowValue::OfBytes(QByteArray::fromHex(literal.sliced(2, literal.size() - 3).toLatin1()));
    if (literal.startsWith(u"0x"))
        return TRowValue::OfBytes(QByteArray::fromHex(literal.sliced(2).toLatin1()));
    const std::string chars = literal.toStdString();
    qint64 integer = 0;
    const char* end = chars.data() + chars.size();
    if (const auto [ptr, error] = std::from_chars(chars.data(), end, integer);
        error == std::errc() && ptr == end)
        return TRowValue::OfInteger(integer);
    if (literal.contains(u'E', Qt::CaseInsensitive)) {
        double number = 0;
        if (const auto [ptr, error] = std::from_chars(chars.data(), end, number);
            error == std::errc() && ptr == end)
            return TRowValue::OfFloat(number);
    }
    bool number = !literal.isEmpty();
    for (QChar ch : literal)
        number = number && (ch.isDigit() || ch == u'-' || ch == u'.');
    if (number)
        return TRowValue::OfText(literal, rvDecimal);
    return TRowValue::OfText(literal, rvLiteral);
}

inline std::vector<TRowValue> TypedFromLiterals(const QStringList& literals)
{
    std::vector<TRowValue> values;
    for (const QString& literal : literals)
        values.push_back(TypedFromLiteral(literal));
    return values;
}
