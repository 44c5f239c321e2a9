/*
 * Moves each sequence that a target table's columns draw from past the column's highest value,
 * using the database system's statement templates in `forms`. Placeholders such as {table} are
 * filled from one hash of values that grows as the work goes on. The catalog query runs first, in
 * its own transaction, and lists each column with its sequence, an identity mark and a clause.
 * Then each column gets a transaction of its own in which its maximum and the sequence's last
 * value are read and, where needed, the advance statements are run. Database errors become
 * outcomes, except a broken connection, which is rethrown.
 */
#include "transfer/sequence_sync.h"

#include "db/connection.h"
#include "db/database_system.h"
#include "db/db_error.h"
#include "db/query.h"
#include "transfer/transaction_guard.h"

#include <QHash>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Doubles single quotes, so a'b becomes 'a''b'.
QString TextLiteral(const QString& text)
{
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

// The name the catalog keeps for a table named so in statements.
QString CatalogName(const QString& table, bool foldsToUpper)
{
    // A quoted name keeps its case and has its doubled quotes undone: "My""T" gives My"T. An
    // unquoted name is folded the way the catalog stores it.
    if (table.size() >= 2 && table.startsWith(u'"') && table.endsWith(u'"'))
        return table.mid(1, table.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return foldsToUpper ? table.toUpper() : table.toLower();
}

// A key with no placeholder in the text is ignored, and a placeholder with no key stays as
// written.
QString Fill(QString text, const QHash<QString, QString>& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        text.replace(u'{' + it.key() + u'}', it.value());
    return text;
}

// A whole number from a query's value, whatever type the system gives it in; a fraction is rounded
// up, as a sequence has to go past it.
std::optional<qint64> WholeNumber(const QVariant& value)
{
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // A double is taken directly only when it holds a whole number. So 2.5 falls through to the
    // text path and becomes 3.
    if (ok && (value.typeId() != QMetaType::Double || value.toDouble() == static_cast<double>(number)))
        return number;
    const double real = value.toString().toDouble(&ok);
    // The 9.2e18 bound keeps the rounded value within the range of qint64.
    if (!ok || !std::isfinite(real) || std::fabs(real) >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(std::ceil(real));
}

// Returns nullopt when the query gives no row, and also when the first field is not valid.
std::optional<qint64> OneNumber(TConnection& connection, const QString& sql)
{
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    const std::optional<qint64> number =
        query.Eof() ? std::nullopt : WholeNumber(query.Fields(0).AsVariant());
    query.Close();
    return number;
}

void Run(TConnection& connection, const QString& sql)
{
    // A statement that does not start with select is executed as a command. A select is opened and
    // read through all its rows before it is closed.
    if (!sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive)) {
        connection.ExecSQL(sql);
        return;
    }
    TQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    while (!query.Eof())
        query.Next();
    query.Close();
}

void Failed(TSequenceOutcome& outcome, const EDatabaseError& error)
{
    // A broken connection is rethrown, since every later statement on it would fail as well.
    if (error.ConnectionBroken())
        throw error;
    outcome.Moved = false;
    outcome.Error = error.Message();
    outcome.SqlState = error.SqlState();
}

} // namespace

std::vector<TSequenceOutcome> AdvanceSequences(TConnection& target, const TSequenceForms& forms,
                                               const QString& table)
{
    std::vector<TSequenceOutcome> outcomes;
    // Without known forms nothing is queried, and the result is empty.
    if (!forms.Known())
        return outcomes;
    QHash<QString, QString> values{
        {QStringLiteral("table"), table},
        {QStringLiteral("tableText"), TextLiteral(table)},
        {QStringLiteral("tableName"), TextLiteral(CatalogName(table, forms.FoldsToUpper))}};
    struct TDraw {
        QString Column;
        QString Sequence;
        bool Identity = false;
        QString Clause;
    };
    std::vector<TDraw> draws;
    // The whole catalog is read and committed before any sequence is moved.
    try {
        TTransactionGuard transaction(target);
        TQuery catalog(target);
        catalog.SetSQL(Fill(forms.Catalog, values));
        catalog.Open();
        for (; !catalog.Eof(); catalog.Next())
            draws.push_back({catalog.Fields(0).AsString(), catalog.Fields(1).AsString(),
                             catalog.Fields(2).AsString() == QLatin1String("I"),
                             catalog.Fields(3).AsString()});
        catalog.Close();
        transaction.Commit();
    } catch (const EDatabaseError& e) {
        TSequenceOutcome outcome;
        Failed(outcome, e);
        outcomes.push_back(outcome);
        return outcomes;
    }

    for (const TDraw& draw : draws) {
        TSequenceOutcome outcome;
        outcome.Column = draw.Column;
        outcome.Sequence = draw.Sequence;
        values.insert(QStringLiteral("column"), draw.Column);
        values.insert(QStringLiteral("sequence"), draw.Sequence);
        values.insert(QStringLiteral("sequenceText"), TextLiteral(draw.Sequence));
        values.insert(QStringLiteral("clause"), draw.Clause);
        try {
            TTransactionGuard transaction(target);
            const std::optional<qint64> highest =
                OneNumber(target, Fill(QStringLiteral("select max({column}) from {table}"), values));
            // The continue skips push_back, so an empty column gives no outcome at all.
            if (!highest)
                continue; // no values: whatever the sequence gives is free
            outcome.Highest = *highest;
            const std::optional<qint64> last = OneNumber(target, Fill(forms.LastValue, values));
            if (!last)
                throw EDatabaseError(QStringLiteral("Die Sequenz gibt keinen Wert an"));
            // A sequence already at or past the maximum gives an outcome with Moved false and an
            // empty Error.
            if (*last >= *highest) {
                transaction.Commit();
                outcomes.push_back(outcome);
                continue;
            }
            qint64 delta = 0;
            // At the maximum qint64 there is no next value. The subtraction can also overflow, for
            // example when highest is near the maximum and last is negative.
            if (*highest == std::numeric_limits<qint64>::max() ||
                __builtin_sub_overflow(*highest, *last, &delta))
                throw EDatabaseError(
                    QStringLiteral("Die Sequenz kann nicht über %1 hinaus gesetzt werden").arg(*highest));
            values.insert(QStringLiteral("highest"), QString::number(*highest));
            // For example, highest 120 and last 100 give next 121 and delta 20.
            values.insert(QStringLiteral("next"), QString::number(*highest + 1));
            values.insert(QStringLiteral("delta"), QString::number(delta));
            // Identity columns use AdvanceIdentity when the system supplies it; otherwise they use
            // Advance.
            const QStringList& statements =
                draw.Identity && !forms.AdvanceIdentity.isEmpty() ? forms.AdvanceIdentity : forms.Advance;
            for (const QString& statement : statements)
                Run(target, Fill(statement, values));
            transaction.Commit();
            outcome.Moved = true;
        } catch (const EDatabaseError& e) {
            Failed(outcome, e);
        }
        outcomes.push_back(outcome);
    }
    return outcomes;
}

QString SequenceMovedText(const QString& table, const TSequenceOutcome& outcome)
{
    // Highest goes through a second arg call because the first call takes only strings.
    return QStringLiteral("Sequenz %1 von %2.%3 hinter den höchsten Wert %4 gesetzt")
        .arg(outcome.Sequence, table, outcome.Column)
        .arg(outcome.Highest);
}

QString SequenceFailedText(const TSequenceOutcome& outcome)
{
    // An empty Column marks the single outcome of a failed catalog query.
    if (outcome.Column.isEmpty())
        return QStringLiteral("Sequenzen nicht nachgeführt: ") + outcome.Error;
    return QStringLiteral("Sequenz %1 von Spalte %2 nicht nachgeführt: %3")
        .arg(outcome.Sequence, outcome.Column, outcome.Error);
}
