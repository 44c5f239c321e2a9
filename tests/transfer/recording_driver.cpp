/*
 * Implements the recording provider. TRecordingDriver appends every statement, query, insert,
 * commit and rollback to the shared TRecording's Sent list, and answers from its Answers, where
 * the first matching pattern wins. A scripted error is raised as EDatabaseError with SQLSTATE
 * HY000 and the answer's broken-connection flag. Otherwise a query gets the scripted rows through
 * a TRecordedCursor. OpenRecording registers a driver factory under a provider name and opens the
 * connection on it.
 */
#include "recording_driver.h"

#include "db/db_error.h"
#include "db/driver.h"

namespace {

class TRecordedCursor : public TCursor {
public:
    explicit TRecordedCursor(std::vector<std::vector<QVariant>> rows) : FRows(std::move(rows))
    {
        const size_t columns = FRows.empty() ? 0 : FRows.front().size();
        for (size_t c = 0; c < columns; ++c) {
            const QVariant& value = FRows.front()[c];
            // Column types come from the first row only: LongLong gives ftLargeint, Double gives
            // ftFloat, and anything else gives ftWideString. With no rows the cursor has no
            // columns.
            const TFieldType type = value.typeId() == QMetaType::LongLong ? ftLargeint
                                    : value.typeId() == QMetaType::Double ? ftFloat
                                                                          : ftWideString;
            // Columns are named c0, c1 and so on, by position.
            FFields.push_back({QStringLiteral("c%1").arg(c), type});
        }
    }
    const std::vector<TFieldDef>& Fields() const override { return FFields; }
    bool Fetch(std::vector<QVariant>& row) override
    {
        if (FNext >= FRows.size())
            return false;
        // Hands out a copy of the next row and advances; returns false once every row has been
        // given.
        row = FRows[FNext++];
        return true;
    }

private:
    std::vector<std::vector<QVariant>> FRows;
    std::vector<TFieldDef> FFields;
    size_t FNext = 0;
};

class TRecordingDriver : public TDriver {
public:
    explicit TRecordingDriver(std::shared_ptr<TRecording> recording) : FRecording(std::move(recording)) {}

    void Open(const TConnectParams&) override { FOpen = true; }
    void Close() override { FOpen = false; }
    bool IsOpen() const override { return FOpen; }
    void StartTransaction() override {}
    void Commit() override { FRecording->Sent << QStringLiteral("commit"); }
    void Rollback() override { FRecording->Sent << QStringLiteral("rollback"); }
    void SetSavepoint(const QString&) override {}
    void RollbackToSavepoint(const QString&) override {}
    void ReleaseSavepoint(const QString&) override {}
    // Only writing is reported as supported.
    bool HasFeature(TDbFeature feature) const override { return feature == dfWritable; }
    qint64 Execute(const QString& sql) override
    {
        Answer(sql);
        return 0;
    }
    std::unique_ptr<TCursor> OpenCursor(const QString& sql) override
    {
        return std::make_unique<TRecordedCursor>(Answer(sql));
    }
    // Only the table is recorded, as "insert into <table>", so patterns can match inserts but not
    // their values.
    void InsertRow(const QString& table, const std::vector<const TField*>&) override
    {
        Answer(QStringLiteral("insert into ") + table);
    }

private:
    std::vector<std::vector<QVariant>> Answer(const QString& sql)
    {
        FRecording->Sent << sql;
        for (const TRecording::TAnswer& answer : FRecording->Answers) {
            if (!answer.Pattern.match(sql).hasMatch())
                continue;
            if (!answer.Error.isEmpty())
                throw EDatabaseError(answer.Error, QStringLiteral("HY000"), 0, answer.ConnectionBroken);
            return answer.Rows;
        }
        // SQL that no answer matches succeeds with no rows.
        return {};
    }

    std::shared_ptr<TRecording> FRecording;
    bool FOpen = false;
};

} // namespace

void OpenRecording(TConnection& connection, const std::shared_ptr<TRecording>& recording)
{
    // Each recording has a provider name of its own, so that tests do not share one.
    const QString name = QStringLiteral("Recording-%1").arg(reinterpret_cast<quintptr>(recording.get()));
    // The factory holds the shared_ptr, so the recording lives as long as the registration does.
    RegisterDriver(name, [recording] { return std::make_unique<TRecordingDriver>(recording); });
    connection.ProviderName = name;
    connection.Open();
}
