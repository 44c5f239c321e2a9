/*
 * Drives the comparison of a transfer run table by table, writing each result to a report that
 * Start opens and Finish closes. AttachToRun hooks AfterCopy into the migration so each table is
 * compared right after its copy; CompareAll instead walks the migration's checked tables without
 * copying. FLinesDone counts the list lines handled so far. CompareLine uses it to find a line's
 * settings, and Finish uses it to mark the unreached lines as not checked. Each table, compared or
 * not, goes to the report and to OnTable.
 */
#include "transfer/compare/transfer_compare.h"

#include "transfer/compare/refused_rows.h"
#include "transfer/migration.h"
#include "transfer/sql_upd_ins.h"
#include "transfer/table_list.h"
#include "transfer/table_precheck.h"
#include "transfer/transfer_view.h"

#include <algorithm>

TTransferCompare::TTransferCompare(TMigration& migration) : FMigration(migration) {}

bool TTransferCompare::Start(QString& error)
{
    FLinesDone = 0;
    FAbortedBefore = false;
    return FReport.Open(TCompareReport::PathIn(FMigration.ErrDir()), error);
}

void TTransferCompare::AttachToRun()
{
    FMigration.SetAfterTable([this](const QString& line, bool copied) { AfterCopy(line, copied); });
}

void TTransferCompare::AfterCopy(const QString& line, bool copied)
{
    // Incremented before the compare, so CompareLine searches with this line's count, 1 for the
    // first line.
    ++FLinesDone;
    if (FAbortedBefore)
        NotChecked(line, QStringLiteral("nach dem Abbruch nicht kopiert"));
    else if (!copied)
        NotChecked(line, QStringLiteral("beim Kopieren nicht geöffnet (siehe Transfer_Errors.log)"));
    else
        CompareLine(line);
    // Read after this line's work, so an abort during this copy or compare marks the later lines,
    // not this one, as not copied.
    FAbortedBefore = FMigration.Aborted();
}

void TTransferCompare::CompareAll()
{
    const std::vector<TTableCheck>& checks = FMigration.CheckTables();
    for (const TTableCheck& check : checks) {
        // The count grows for every check, aborted or not, and Finish starts its not-copied lines
        // after it.
        ++FLinesDone;
        if (FMigration.Aborted())
            NotChecked(check.Settings.TableName, QStringLiteral("nach dem Abbruch nicht verglichen"));
        else if (!check.Problem.isEmpty())
            NotChecked(check.Settings.TableName, check.Problem);
        else
            CompareTableOf(check.Settings);
    }
}

void TTransferCompare::CompareLine(const QString& line)
{
    // The run checked every line before emptying; its table settings say what to read.
    const std::vector<TTableCheck>& checks = FMigration.Checks();
    const auto found = std::find_if(checks.begin(), checks.end(), [&](const TTableCheck& check) {
        return check.Settings.LineNumber == FLinesDone;
    });
    // Without a check for this line number, the line text is parsed again with the target's
    // system.
    CompareTableOf(found != checks.end() ? found->Settings
                                         : ParseTableLine(line, FMigration.DstConnector().System()));
}

void TTransferCompare::CompareTableOf(const TTableSettings& settings)
{
    if (OnTableStarted)
        OnTableStarted(settings.TableName);
    TCompareSetup setup;
    setup.Source = &FMigration.SrcConnector().System();
    setup.Target = &FMigration.DstConnector().System();
    setup.RichEdit = FMigration.Builder().RichEdit();
    setup.MinDate = FMigration.Builder().MinDate();
    setup.MaxDate = FMigration.Builder().MaxDate();
    setup.RefusedRows = FMigration.RefusedRows().Take(settings.TableName);
    // The window's cancel button and Ctrl-C reach the migration through pending events.
    setup.Cancelled = [this] {
        FMigration.View().ProcessEvents();
        return FMigration.Aborted();
    };
    const TTableComparison result =
        CompareTable(FMigration.SrcConnection(), FMigration.DstConnection(), settings, setup,
                     [this](const TCompareDifference& difference) { FReport.AddDifference(difference); });
    FReport.AddTable(result);
    if (OnTable)
        OnTable(result);
}

void TTransferCompare::NotChecked(const QString& line, const QString& reason)
{
    TTableComparison result;
    result.Table = TableNameOfLine(line);
    result.Reason = reason;
    FReport.AddTable(result);
    if (OnTable)
        OnTable(result);
}

bool TTransferCompare::Finish(QString& error)
{
    const QStringList lines = FMigration.TableList();
    // Lines before FLinesDone were already compared or reported, so only the rest are added here.
    for (qsizetype i = FLinesDone; i < lines.size(); ++i)
        NotChecked(lines.at(i), QStringLiteral("nicht kopiert"));
    FLinesDone = lines.size();
    // Clearing the hook stops later copies from calling AfterCopy on this object.
    FMigration.SetAfterTable({});
    return FReport.Close(error);
}
