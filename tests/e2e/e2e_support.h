#pragma once
// Sample tables, a recording view and a row-by-row table comparison for the transfer runs end to
// end; the databases themselves come from support/test_database.h.

#include "db/connection.h"
#include "support/test_database.h"
#include "transfer/migration.h"
#include "transfer/transfer_view.h"

#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

/// The column set of the sample table in the dialect of a system: integer key, int, varchar, text
/// with NULLs, double, numeric, timestamp, date, boolean, bigint.
QString SampleTableDDL(TE2ESystem system, const QString& table);
/// Fills the sample table with `rows` rows of known values (keys 1..rows), NULLs and awkward text
/// included, through appended records.
void FillSampleTable(TConnection& connection, const QString& table, int rows);

/// Differences between a source and a target table, compared row by row in key order (or as sorted
/// sets without key) over the source's columns that the target also has; values compared in a
/// canonical text form that does not depend on the system. Empty when the tables are equal.
QStringList CompareTables(TConnection& src, TConnection& dst, const QString& table, const QString& keyColumn);
/// The values of one column in key order, canonical text ("NULL" for NULL).
QStringList ColumnValues(TConnection& connection, const QString& table, const QString& column,
                         const QString& keyColumn);

/// A view without widgets that records what the engine shows and lets a test act on every
/// processing of pending events.
class TFakeView : public ITransferView {
public:
    void SetButtons(bool testEnabled, bool startEnabled, bool cancelEnabled) override
    {
        Buttons.push_back({testEnabled, startEnabled, cancelEnabled});
    }
    void SetMessage(const QString& text) override
    {
        Message = text;
        Messages << text;
        if (OnMessage)
            OnMessage(text);
    }
    void SetErrorCount(const QString& text) override
    {
        ErrorCount = text;
        ErrorCounts << text;
    }
    void SetProgressMax(int maximum) override { ProgressMax = maximum; }
    void SetProgress(int position) override { Position = position; }
    int Progress() const override { return Position; }
    void Repaint() override {}
    void ProcessEvents() override
    {
        if (OnProcessEvents)
            OnProcessEvents();
    }
    int TransactionBuffer() override { return Buffer; }
    void PlainBox(const QString& text) override { PlainBoxes << text; }
    void InformationBox(const QString& text) override { InformationBoxes << text; }
    void ErrorBox(const QString& text) override { ErrorBoxes << text; }
    void TableStarted(const QString& table, int) override
    {
        StartedTables << table;
        Course << QStringLiteral("+") + table;
    }
    void TableFinished(const QString& table, qint64, qint64, double) override
    {
        Course << QStringLiteral("-") + table;
    }
    void Detail(const QString& text) override { Details << text; }

    std::vector<std::array<bool, 3>> Buttons;
    QString Message;
    QStringList Messages;
    QString ErrorCount;
    QStringList ErrorCounts;
    int ProgressMax = 0;
    int Position = 0;
    int Buffer = 100;
    QStringList PlainBoxes;
    QStringList InformationBoxes;
    QStringList ErrorBoxes;
    QStringList StartedTables;
    QStringList Course; // "+table" when a table starts, "-table" when it is finished
    QStringList Details;
    std::function<void()> OnProcessEvents;
    std::function<void(const QString&)> OnMessage;
};

/// Tests both connections (raising when one fails), then empties the target tables and runs the
/// transfer as the start button does. `beforeRun` may change the migration after the test.
TTransferSummary StartTransfer(TMigration& migration, const QString& srcConfig, const QString& dstConfig,
                               const QStringList& tables, const QString& logDir,
                               const std::function<void()>& beforeRun = {});

/// Reads a whole file as bytes ("" when missing).
QByteArray FileBytes(const QString& fileName);
