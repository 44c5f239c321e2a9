#include "db/values_bulk.h"

#include "db/background_batch.h"

namespace {

class TValuesBulkInsert : public TBulkInsert {
public:
    TBulkForm Form() const override { return bkValuesLists; }
    TValuesBulkInsert(QString table, QStringList columns, TStatementRunner run, int maxRows,
                      qsizetype maxChars)
        : FRun(std::move(run)), FMaxRows(maxRows), FMaxChars(maxChars)
    {
        FHead = QStringLiteral("insert into ") + table + QStringLiteral(" (") + columns.join(u',') +
                QStringLiteral(") values ");
        FColumnCount = static_cast<size_t>(columns.size());
    }

    bool TakesLiterals() const override { return true; }

    // Every statement names all columns, so that rows leaving out different columns still share one
    // statement: a column the row leaves out gets DEFAULT, which fills it as leaving it out does.
    bool Add(const std::vector<TRowValue>& values) override
    {
        if (values.size() != FColumnCount)
            return false;
        bool any = false;
        qsizetype chars = 2 + 8 * static_cast<qsizetype>(values.size());
        for (const TRowValue& value : values) {
            if (value.Listed() && value.Kind != rvLiteral)
                return false;
            any = any || value.Listed();
            chars += value.Text.size();
        }
        if (!any)
            return false;
        // A row that would take a statement past its size begins the next one.
        if (FStatements.empty() || FRowsInLast >= FMaxRows ||
            (FRowsInLast > 0 && FStatements.back().size() + chars > FMaxChars)) {
            FStatements.push_back(FHead);
            FStatements.back().reserve(qMin(FMaxChars, qsizetype(1) << 20));
            FRowsInLast = 0;
        }
        QString& sql = FStatements.back();
        sql += FRowsInLast > 0 ? QStringLiteral(",(") : QStringLiteral("(");
        for (size_t c = 0; c < values.size(); ++c) {
            if (c > 0)
                sql += u',';
            if (values[c].Listed())
                sql += values[c].Text;
            else
                sql += QLatin1String("DEFAULT");
        }
        sql += u')';
        ++FRowsInLast;
        ++FCount;
        return true;
    }

    int Count() const override { return FCount; }

    ~TValuesBulkInsert() override { FBatch.Wait(); }

    // The statements run on a thread of their own, so that the next rows are joined meanwhile.
    void Send() override
    {
        FBatch.Wait();
        FSending.clear();
        FSending.swap(FStatements);
        FCount = 0;
        FRowsInLast = 0;
        FBatch.Start([this] {
            for (const QString& statement : FSending)
                FRun(statement);
        });
    }

    void Finish() override
    {
        FBatch.Wait();
        FSending.clear();
        FBatch.RaiseFault();
    }

    void Clear() override
    {
        FStatements.clear();
        FCount = 0;
        FRowsInLast = 0;
    }

private:
    TStatementRunner FRun;
    int FMaxRows;
    qsizetype FMaxChars;
    QString FHead;
    size_t FColumnCount = 0;
    std::vector<QString> FStatements;
    std::vector<QString> FSending; // the statements of the Send not yet finished
    int FRowsInLast = 0;
    int FCount = 0;
    TBackgroundBatch FBatch;
};

} // namespace

std::unique_ptr<TBulkInsert> MakeValuesBulkInsert(const QString& table, const QStringList& columns,
                                                  TStatementRunner run, int maxRows, qsizetype maxChars)
{
    return std::make_unique<TValuesBulkInsert>(table, columns, std::move(run), maxRows, maxChars);
}
