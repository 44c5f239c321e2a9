/*
 * Queues rows for one table and writes them through prepared INSERT statements, one execution per
 * row. Add turns each row's listed values into parameters and records a shape, one byte per
 * column, marking which columns are bound. Send runs all queued rows inside a single
 * RunInTransaction call, using for each row the statement prepared for its shape, and records the
 * index of a row that throws. Statements stay cached by shape for the object's lifetime, and queue
 * slots are reused between batches.
 */
#include "db/firebird/fb_bulk.h"

#include "db/firebird/fb_session.h"
#include "db/firebird/fb_statement.h"

#include <QHash>

namespace {

class TFbBulkInsert : public TBulkInsert {
public:
    TBulkForm Form() const override { return bkPrepared; }
    TFbBulkInsert(std::shared_ptr<TFbSession> session, QString table, QStringList columns)
        : FSession(std::move(session)), FTable(std::move(table)), FColumns(std::move(columns))
    {}

    bool Add(const std::vector<TRowValue>& values) override
    {
        // A row must give one value per column; otherwise nothing is queued.
        if (values.size() != static_cast<size_t>(FColumns.size()))
            return false;
        TQueued row;
        // Every column starts out left out, e.g. columns A, B, C with B not listed give the shape
        // ?-?.
        row.Shape.fill('-', FColumns.size());
        for (size_t c = 0; c < values.size(); ++c) {
            const TRowValue& value = values[c];
            // An unlisted column is not named in the INSERT.
            if (!value.Listed())
                continue;
            QVariant bound;
            // A kind that cannot be bound rejects the whole row and leaves the queue as it was.
            if (!BoundValue(value, bound))
                return false;
            row.Shape[static_cast<qsizetype>(c)] = '?';
            row.Values.push_back(std::move(bound));
        }
        // A row with no listed value is not queued.
        if (row.Values.empty())
            return false;
        // Slots past the current count are reused rather than freed after each batch.
        if (FCount == FRows.size())
            FRows.emplace_back();
        FRows[FCount++] = std::move(row);
        return true;
    }

    int Count() const override { return static_cast<int>(FCount); }

    void Send() override
    {
        FFailedRow = -1;
        const size_t count = FCount;
        // The count is zeroed before sending, so after a failure Count is 0 and FailedRow tells
        // which row of the batch threw.
        FCount = 0;
        FSession->RunInTransaction([&](TFbHandle transaction) {
            for (size_t k = 0; k < count; ++k) {
                TQueued& row = FRows[k];
                TFbStatement& statement = Statement(row.Shape, transaction);
                try {
                    for (size_t i = 0; i < row.Values.size(); ++i)
                        statement.SetParam(static_cast<int>(i), row.Values[i], transaction);
                    statement.Execute(transaction);
                } catch (...) {
                    // This is the index within this batch; the exception still propagates to the
                    // caller.
                    FFailedRow = static_cast<int>(k);
                    throw;
                }
                // Parameters of a row already executed are dropped, but the slot stays for reuse.
                row.Values.clear();
            }
            return qint64(0);
        });
    }

    void Finish() override {}

    int FailedRow() const override { return FFailedRow; }

    void Clear() override { FCount = 0; }

private:
    struct TQueued {
        QByteArray Shape; // per column: '?' bound, '-' left out
        std::vector<QVariant> Values;
    };

    // The value the row's statement states, as a parameter; false for a kind that goes by its
    // statement instead.
    static bool BoundValue(const TRowValue& value, QVariant& bound)
    {
        switch (value.Kind) {
        case rvNull:
            bound = QVariant();
            return true;
        case rvInteger:
            bound = qlonglong(value.Integer);
            return true;
        case rvBoolean:
            // TRUE or FALSE into a Boolean column, else the text '1' or '0' as the statement has it.
            if (value.Column == ftBoolean)
                bound = value.Integer != 0;
            else
                bound = value.Integer != 0 ? QStringLiteral("1") : QStringLiteral("0");
            return true;
        case rvFloat:
            bound = value.Float;
            return true;
        case rvDecimal: {
            TFbDecimal decimal;
            // Decimal text becomes a TFbDecimal when ParseFbDecimal accepts it; otherwise it is
            // bound as text.
            if (ParseFbDecimal(value.Text, decimal))
                bound = QVariant::fromValue(decimal);
            else
                bound = value.Text;
            return true;
        }
        case rvText:
            // The server reads the text as it reads the statement's literal.
            bound = value.Text;
            return true;
        case rvTextBytes:
            bound = QVariant::fromValue(TTextBytes{value.Bytes});
            return true;
        case rvBytes:
            bound = value.Bytes;
            return true;
        case rvDateTime:
            // Only a plain stated date/time can be bound, as its text; any other makes Add fail.
            if (!value.Stated.Plain)
                return false;
            bound = QString::fromLatin1(StatedText(value.Stated));
            return true;
        default:
            return false;
        }
    }

    TFbStatement& Statement(const QByteArray& shape, TFbHandle transaction)
    {
        // There is one prepared statement per shape, kept across batches.
        auto found = FStatements.find(shape);
        if (found != FStatements.end())
            return *found->second;
        QStringList names;
        QStringList marks;
        // Only bound columns are named, in column order: shape ?-? over A, B, C gives insert into
        // T (A,C) values (?,?). Table and column names go in as given.
        for (qsizetype c = 0; c < shape.size(); ++c) {
            if (shape[c] == '?') {
                names.append(FColumns[c]);
                marks.append(QStringLiteral("?"));
            }
        }
        const QString sql =
            QStringLiteral("insert into %1 (%2) values (%3)").arg(FTable, names.join(u','), marks.join(u','));
        // The statement is prepared within the transaction of its first use.
        auto statement = std::make_unique<TFbStatement>(*FSession, sql, transaction);
        TFbStatement& result = *statement;
        FStatements.emplace(shape, std::move(statement));
        return result;
    }

    std::shared_ptr<TFbSession> FSession;
    QString FTable;
    QStringList FColumns;
    std::vector<TQueued> FRows;
    size_t FCount = 0;
    int FFailedRow = -1;
    std::map<QByteArray, std::unique_ptr<TFbStatement>> FStatements;
};

} // namespace

std::unique_ptr<TBulkInsert> OpenFirebirdBulkInsert(std::shared_ptr<TFbSession> session, const QString& table,
                                                    const QStringList& columns)
{
    // No session, or a detached one, gives no bulk insert object.
    if (!session || !session->Attached())
        return nullptr;
    return std::make_unique<TFbBulkInsert>(std::move(session), table, columns);
}
