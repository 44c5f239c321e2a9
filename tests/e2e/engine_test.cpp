// The transfer engine on real databases, shown through a recording view: order of emptying and copying,
// error flag and log, key and skip columns, failed rows inside a transaction, the transaction buffer,
// tables that cannot be opened or are empty, cancel, errors that end the run, and an Access source.

#include "e2e_support.h"

#include "db/db_error.h"
#include "db/query.h"
#include "transfer/migration.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

/// Source always SQLite; the target is each available system, so that a system that spoils a
/// transaction on a failed statement is covered as well as one that does not.
class Engine : public ::testing::TestWithParam<TE2ESystem> {
protected:
    void SetUp() override
    {
        QString reason = UnavailableReason(GetParam());
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        Src = std::make_unique<TE2EDatabase>(esSQLite);
        Dst = std::make_unique<TE2EDatabase>(GetParam());
    }

    /// The same statements on both sides.
    void Both(const QStringList& statements)
    {
        // Runs the same statements on the source and then on the target, so both sides get
        // identical schemas. Rows meant to differ are inserted per side afterwards.
        Src->Exec(statements);
        Dst->Exec(statements);
    }

    // Hands both configuration files, the table lines and the temporary log directory to
    // StartTransfer. The optional beforeRun hook is passed through so a test can change the
    // migration before the transfer, for example its error directory or its source connection
    // file.
    TTransferSummary Run(TMigration& migration, const QStringList& tables,
                         const std::function<void()>& beforeRun = {})
    {
        return StartTransfer(migration, Src->ConfigFile(), Dst->ConfigFile(), tables, LogDir.path(),
                             beforeRun);
    }

    // Reads the target's ID column as strings, with ID given again as the ordering argument. A
    // NULL comes back as the text "NULL", as the later checks rely on.
    QStringList Ids(const QString& table)
    {
        return ColumnValues(*Dst->Connect(), table, QStringLiteral("ID"), QStringLiteral("ID"));
    }

    // The file where the engine writes the lines for failed rows and unopened tables. The tests
    // compare its bytes with Messages() joined by CRLF.
    QString LogPath() const { return LogDir.filePath(QStringLiteral("Transfer_Errors.log")); }

    std::unique_ptr<TE2EDatabase> Src;
    std::unique_ptr<TE2EDatabase> Dst;
    // A fresh directory for each test object, so no log from another test can be mistaken for this
    // run's.
    QTemporaryDir LogDir;
};

// Used only to put the collected messages or box texts into a failure message.
QString Join(const QStringList& list)
{
    return list.join(QStringLiteral(" | "));
}

// The target starts with parent 7 and a child pointing at it. Emptying the parent first would
// break that reference, and copying the child first would point at parents not yet written. Only
// the order Child-delete, Parent-delete, Parent, Child succeeds.
TEST_P(Engine, EmptiesLastLineFirstAndCopiesFirstLineFirst)
{
    // The foreign key makes any other order fail.
    Both(
        {QStringLiteral("create table VNH_Parent (ID integer primary key, S varchar(20))"),
         QStringLiteral(
             "create table VNH_Child (ID integer primary key, ParentID integer references VNH_Parent(ID))")});
    Src->Exec({QStringLiteral("insert into VNH_Parent values (1, 'a'), (2, 'b')"),
               QStringLiteral("insert into VNH_Child values (1, 1), (2, 2), (3, 1)")});
    // These rows differ from the source, so the final IDs 1,2 and 1,2,3 prove the target was
    // emptied rather than merged.
    Dst->Exec({QStringLiteral("insert into VNH_Parent values (7, 'alt')"),
               QStringLiteral("insert into VNH_Child values (7, 7)")});

    TFakeView view;
    TMigration migration(view);
    TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Parent"), QStringLiteral("VNH_Child")});

    EXPECT_EQ(summary.Outcome, toSuccess) << Join(migration.Messages()).toStdString();
    EXPECT_TRUE(view.PlainBoxes.isEmpty()) << Join(view.PlainBoxes).toStdString();
    const QStringList expectedOrder = {QStringLiteral("Lösche VNH_Child"),
                                       QStringLiteral("Lösche VNH_Parent"), QStringLiteral("VNH_Parent"),
                                       QStringLiteral("VNH_Child")};
    QStringList seen;
    // Other progress messages are dropped, so only the relative order of the four expected ones is
    // compared.
    for (const QString& message : view.Messages) {
        if (expectedOrder.contains(message))
            seen << message;
    }
    EXPECT_EQ(seen, expectedOrder);
    EXPECT_EQ(Ids(QStringLiteral("VNH_Parent")), (QStringList{"1", "2"}));
    EXPECT_EQ(Ids(QStringLiteral("VNH_Child")), (QStringList{"1", "2", "3"}));
}

// Trace: VNH_Flag loses IDs 2 and 4 (I = 3 breaks the check), and VNH_Still loses ID 1. VNH_Leer
// with ID skipped loses its second row, which has no value left. That gives RowsFailed 2 + 1 + 1 =
// 4. Only the tables whose flag is exactly "+" count toward ErrCnt, giving 2 + 1 = 3.
TEST_P(Engine, FailedRowsAreCountedAndLoggedOnlyWithTheErrorFlag)
{
    Src->Exec({QStringLiteral("create table VNH_Flag (ID integer primary key, I integer)"),
               QStringLiteral("create table VNH_Still (ID integer primary key, I integer)"),
               QStringLiteral("create table VNH_Leer (ID integer, S varchar(20))"),
               QStringLiteral("insert into VNH_Flag values (1, 1), (2, 3), (3, 2), (4, 3), (5, 5)"),
               QStringLiteral("insert into VNH_Still values (1, 3), (2, 2)"),
               QStringLiteral("insert into VNH_Leer values (1, 'x'), (2, NULL)")});
    Dst->Exec({QStringLiteral("create table VNH_Flag (ID integer primary key, I integer check (I <> 3))"),
               QStringLiteral("create table VNH_Still (ID integer primary key, I integer check (I <> 3))"),
               QStringLiteral("create table VNH_Leer (ID integer, S varchar(20))")});

    TFakeView view;
    TMigration migration(view);
    // "+ " is not the flag; on VNH_Leer the key column is skipped, so its second row has no value left.
    TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Flag;+"), QStringLiteral("VNH_Still;+ "),
                                               QStringLiteral("VNH_Leer;+;#;ID")});

    EXPECT_EQ(summary.Outcome, toSuccessWithFailedRows);
    EXPECT_EQ(summary.RowsFailed, 4);
    EXPECT_EQ(migration.ErrCnt(), 3);
    EXPECT_EQ(view.ErrorCount, QStringLiteral("3"));
    // The view's error count starts empty and then shows each new count in turn.
    EXPECT_EQ(view.ErrorCounts, (QStringList{"", "1", "2", "3"}));

    const QStringList& lines = migration.Messages();
    ASSERT_EQ(lines.size(), 3) << Join(lines).toStdString();
    // "VNH_Flag: " is ten characters, so a longer line proves the database's own error text
    // follows the table name.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("VNH_Flag: ")) && lines[0].size() > 10)
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("VNH_Flag: ")) && lines[1].size() > 10)
        << lines[1].toStdString();
    // The failed VNH_Leer row is logged with nothing after the prefix.
    EXPECT_EQ(lines[2], QStringLiteral("VNH_Leer: "));
    // The log holds exactly the collected lines, each ending in CRLF, including the last one.
    EXPECT_EQ(QString::fromUtf8(FileBytes(LogPath())),
              lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

    EXPECT_EQ(Ids(QStringLiteral("VNH_Flag")), (QStringList{"1", "3", "5"}));
    EXPECT_EQ(Ids(QStringLiteral("VNH_Still")), QStringList{"2"});
    EXPECT_EQ(
        ColumnValues(*Dst->Connect(), QStringLiteral("VNH_Leer"), QStringLiteral("S"), QStringLiteral("S")),
        QStringList{"x"});
    // Only the row with S = 'x' arrived, and its ID is NULL because that column was skipped.
    EXPECT_EQ(
        ColumnValues(*Dst->Connect(), QStringLiteral("VNH_Leer"), QStringLiteral("ID"), QStringLiteral("S")),
        QStringList{"NULL"});
}

// Three lines cannot be opened: VNH_Missing exists nowhere, VNH_BadKey names the key column Nope,
// which its table lacks, and VNH_SourceOnly is missing on the target. The two others, VNH_Key and
// VNH_Last, give summary.Tables = 2.
TEST_P(Engine, TablesThatCannotBeOpenedAreLoggedOnceAndTheRunGoesOn)
{
    Both({QStringLiteral("create table VNH_Key (ID integer primary key, K1 integer, K2 integer)"),
          QStringLiteral("create table VNH_BadKey (ID integer primary key, K1 integer)"),
          QStringLiteral("create table VNH_Last (ID integer primary key)")});
    Src->Exec({QStringLiteral("create table VNH_SourceOnly (ID integer primary key)"),
               QStringLiteral("insert into VNH_SourceOnly values (1)"),
               QStringLiteral("insert into VNH_Key values (1, -1, -1), (2, 5, -1), (3, NULL, 8)"),
               QStringLiteral("insert into VNH_BadKey values (1, -1)"),
               QStringLiteral("insert into VNH_Last values (1), (2)")});
    Dst->Exec({QStringLiteral("insert into VNH_BadKey values (7, -1)")});

    TFakeView view;
    TMigration migration(view);
    // Key columns only narrow what the target query selects; with them the appended records still land.
    TTransferSummary summary =
        Run(migration, {QStringLiteral("VNH_Missing;+"), QStringLiteral("VNH_Key;;K1,K2;;BLOB"),
                        QStringLiteral("VNH_BadKey;;K1,Nope"), QStringLiteral("VNH_SourceOnly"),
                        QStringLiteral("VNH_Last")});

    const QStringList& lines = migration.Messages();
    ASSERT_EQ(lines.size(), 3) << Join(lines).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("VNH_Missing: "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("VNH_BadKey: "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("VNH_SourceOnly: "))) << lines[2].toStdString();
    // The log is written for unopened tables even though ErrCnt stays 0. Compare the test below
    // where nothing fails and the log is left alone.
    EXPECT_TRUE(QFileInfo::exists(LogPath()));
    // VNH_Missing carries the flag, yet a table that cannot be opened adds nothing to the
    // failed-row count.
    EXPECT_EQ(migration.ErrCnt(), 0);
    EXPECT_TRUE(view.ErrorCount.isEmpty());
    // Found before emptying: no DELETE is sent for them, so none fails.
    EXPECT_TRUE(view.PlainBoxes.isEmpty()) << Join(view.PlainBoxes).toStdString();
    EXPECT_EQ(summary.TablesNotOpened, 3);

    // Source keys -1, 5 and NULL all arrive, and CompareTables returning nothing means the target
    // copy equals the source row for row.
    EXPECT_EQ(Ids(QStringLiteral("VNH_Key")), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(
        CompareTables(*Src->Connect(), *Dst->Connect(), QStringLiteral("VNH_Key"), QStringLiteral("ID"))
            .isEmpty());
    // Not emptied: a table that cannot be filled keeps what it held.
    EXPECT_EQ(Ids(QStringLiteral("VNH_BadKey")), QStringList{"7"});
    EXPECT_EQ(Ids(QStringLiteral("VNH_Last")), (QStringList{"1", "2"}));
    EXPECT_EQ(summary.Tables, 2);
}

TEST_P(Engine, SkipListLeavesOutWholeNamesOnlyForInsertStatements)
{
    // Both tables get the same schema and rows; only their table lines differ.
    for (const char* table : {"VNH_Skip", "VNH_SkipBlob"}) {
        Both({QStringLiteral("create table %1 (ID integer primary key, Memo varchar(20), Foto varchar(20), "
                             "MemoText varchar(20))")
                  .arg(table)});
        Src->Exec({QStringLiteral("insert into %1 values (1, 'm1', 'f1', 't1'), (2, 'm2', 'f2', 't2')")
                       .arg(table)});
    }

    TFakeView view;
    TMigration migration(view);
    // The skip list Memo,Foto is matched against whole column names, so MemoText is still copied.
    // The second line adds blob as a fifth field.
    TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Skip;;#;Memo,Foto"),
                                               QStringLiteral("VNH_SkipBlob;;#;Memo,Foto;blob")});

    EXPECT_EQ(summary.Outcome, toSuccess) << Join(migration.Messages()).toStdString();
    auto column = [&](const char* table, const char* name) {
        return ColumnValues(*Dst->Connect(), QString::fromLatin1(table), QString::fromLatin1(name),
                            QStringLiteral("ID"));
    };
    EXPECT_EQ(column("VNH_Skip", "Memo"), (QStringList{"NULL", "NULL"}));
    EXPECT_EQ(column("VNH_Skip", "Foto"), (QStringList{"NULL", "NULL"}));
    EXPECT_EQ(column("VNH_Skip", "MemoText"), (QStringList{"t1", "t2"}));
    // In blob mode the skip list has no effect, and the table arrives identical to the source.
    EXPECT_TRUE(
        CompareTables(*Src->Connect(), *Dst->Connect(), QStringLiteral("VNH_SkipBlob"), QStringLiteral("ID"))
            .isEmpty());
}

// The callback runs once per source row and counts the target from another connection. Trace: rows
// 1 and 2 are not yet visible (0, 0). Row 3 fails the check, and by its callback rows 1 and 2 are
// committed (2). Rows 4 to 6 stay invisible (2, 2, 2) until the end, when the table holds five
// rows.
TEST_P(Engine, AFailedRowCommitsTheRowsWrittenBeforeIt)
{
    Src->Exec(
        {QStringLiteral("create table VNH_Mitte (ID integer primary key, I integer)"),
         QStringLiteral("insert into VNH_Mitte values (1, 1), (2, 2), (3, 3), (4, 4), (5, 5), (6, 6)")});
    Dst->Exec({QStringLiteral("create table VNH_Mitte (ID integer primary key, I integer check (I <> 3))")});

    TFakeView view;
    TMigration migration(view);
    QList<qint64> committed;
    view.OnProcessEvents = [&] {
        if (view.Message == QStringLiteral("VNH_Mitte"))
            committed << Dst->Count(QStringLiteral("VNH_Mitte"));
    };
    TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Mitte")});

    EXPECT_EQ(summary.Outcome, toSuccessWithFailedRows);
    EXPECT_EQ(summary.RowsCopied, 5);
    EXPECT_EQ(summary.RowsFailed, 1);
    EXPECT_EQ(committed, (QList<qint64>{0, 0, 2, 2, 2, 2}));
    EXPECT_EQ(Ids(QStringLiteral("VNH_Mitte")), (QStringList{"1", "2", "4", "5", "6"}));
    // The table line has no "+", so the failed row is counted but neither collected nor written to
    // a log file.
    EXPECT_TRUE(migration.Messages().isEmpty()) << "no error flag, so nothing is logged";
    EXPECT_FALSE(QFileInfo::exists(LogPath()));
}

TEST_P(Engine, TransactionBufferCommitsAfterMoreWritesThanItsValue)
{
    Both({QStringLiteral("create table VNH_Puffer (ID integer primary key)")});
    Src->Exec({QStringLiteral("insert into VNH_Puffer values (1), (2), (3), (4), (5), (6)")});
    // A commit happens once the writes since the last one exceed Buffer. With 1, every second row
    // commits: 0,2,2,4,4,6. With 2, every third row commits: 0,0,3,3,3,6. With 100 nothing is
    // visible during the copy, and all six rows appear only after the run.
    const struct {
        int Buffer;
        QList<qint64> Committed; // rows another connection sees after each row
    } cases[] = {{1, {0, 2, 2, 4, 4, 6}}, {2, {0, 0, 3, 3, 3, 6}}, {100, {0, 0, 0, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Buffer);
        TFakeView view;
        view.Buffer = c.Buffer;
        TMigration migration(view);
        QList<qint64> committed;
        view.OnProcessEvents = [&] {
            if (view.Message == QStringLiteral("VNH_Puffer"))
                committed << Dst->Count(QStringLiteral("VNH_Puffer"));
        };
        TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Puffer")});
        EXPECT_EQ(summary.Outcome, toSuccess);
        EXPECT_EQ(committed, c.Committed);
        // Whatever the buffer, all six rows are committed once the run ends.
        EXPECT_EQ(Dst->Count(QStringLiteral("VNH_Puffer")), 6);
    }
}

// The empty source table still causes row 9 to be deleted from the target. It is announced as a
// message but never started as a table, and no transaction is left open when VNH_Voll begins.
TEST_P(Engine, AnEmptySourceTableStartsNoTransaction)
{
    Both({QStringLiteral("create table VNH_Leer0 (ID integer primary key)"),
          QStringLiteral("create table VNH_Voll (ID integer primary key)")});
    Src->Exec({QStringLiteral("insert into VNH_Voll values (1), (2)")});
    Dst->Exec({QStringLiteral("insert into VNH_Leer0 values (9)")});

    TFakeView view;
    TMigration migration(view);
    // Starts as true so the check at the end also fails if the "VNH_Voll" message never arrives.
    bool inTransactionAtNextTable = true;
    view.OnMessage = [&](const QString& text) {
        if (text == QStringLiteral("VNH_Voll"))
            inTransactionAtNextTable = migration.DstConnection().InTransaction();
    };
    TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Leer0;+"), QStringLiteral("VNH_Voll")});

    EXPECT_EQ(summary.Outcome, toSuccess);
    EXPECT_FALSE(inTransactionAtNextTable);
    EXPECT_EQ(view.StartedTables, QStringList{"VNH_Voll"});
    EXPECT_TRUE(view.Messages.contains(QStringLiteral("VNH_Leer0")));
    EXPECT_EQ(Dst->Count(QStringLiteral("VNH_Leer0")), 0);
    EXPECT_EQ(Ids(QStringLiteral("VNH_Voll")), (QStringList{"1", "2"}));
}

TEST_P(Engine, CancelCommitsTheCurrentTableAndStillOpensTheLaterOnes)
{
    for (const char* table : {"VNH_A", "VNH_B", "VNH_C"})
        Both({QStringLiteral("create table %1 (ID integer primary key)").arg(table)});
    Src->Exec({QStringLiteral("insert into VNH_A values (1), (2), (3)"),
               QStringLiteral("insert into VNH_B values (1), (2), (3), (4), (5), (6), (7), (8), (9), (10)"),
               QStringLiteral("insert into VNH_C values (1), (2), (3)")});

    TFakeView view;
    TMigration migration(view);
    int rowsOfB = 0;
    // Aborts from inside the callback for VNH_B's fourth row, so rows 5 to 10 must never be
    // reached.
    view.OnProcessEvents = [&] {
        if (view.Message == QStringLiteral("VNH_B") && ++rowsOfB == 4)
            migration.Abort();
    };
    TTransferSummary summary =
        Run(migration, {QStringLiteral("VNH_A"), QStringLiteral("VNH_B"), QStringLiteral("VNH_C")});

    EXPECT_EQ(summary.Outcome, toCancelled);
    EXPECT_EQ(view.InformationBoxes, QStringList{"Abbruch durch Benutzer"});
    // VNH_A finished before the cancel and keeps all three rows. VNH_B keeps its first four rows,
    // which shows the current table is committed, not rolled back.
    EXPECT_EQ(Dst->Count(QStringLiteral("VNH_A")), 3);
    EXPECT_EQ(Ids(QStringLiteral("VNH_B")), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(Dst->Count(QStringLiteral("VNH_C")), 0);
    // VNH_C is still started after the cancel but receives no rows.
    EXPECT_EQ(view.StartedTables, (QStringList{"VNH_A", "VNH_B", "VNH_C"}));
    EXPECT_EQ(rowsOfB, 4) << "no row is copied after the cancel";
    ASSERT_FALSE(view.Buttons.empty());
    // The first and last recorded button states are exact opposites: one for the running transfer,
    // one for after it.
    EXPECT_EQ(view.Buttons.front(), (std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(view.Buttons.back(), (std::array<bool, 3>{true, true, false}));
}

TEST_P(Engine, NoLogWhenNothingFailedAndAnOldLogStaysUntouched)
{
    Both({QStringLiteral("create table VNH_Ok (ID integer primary key)")});
    Src->Exec({QStringLiteral("insert into VNH_Ok values (1)")});
    {
        // Seeds an old log with known bytes and a fixed modification time, so any rewrite,
        // truncation or touch by the engine would show.
        QFile old(LogPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("alt\r\n");
        old.close();
        // Reopened because setFileTime acts on an open file.
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            old.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QFileDevice::FileModificationTime));
    }

    TFakeView view;
    TMigration migration(view);
    TTransferSummary summary = Run(migration, {QStringLiteral("VNH_Ok;+")});

    EXPECT_EQ(summary.Outcome, toSuccess);
    EXPECT_EQ(view.InformationBoxes, QStringList{"Migration beendet"});
    // With the flag set but no row failing, the engine neither writes to nor touches the existing
    // log.
    EXPECT_EQ(FileBytes(LogPath()), QByteArray("alt\r\n"));
    EXPECT_EQ(QFileInfo(LogPath()).lastModified(), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
}

// Two ways the run can end in toFailed: an engine error on a table, and a log directory that does
// not exist. Both show one error box and no information box, and leave the buttons as after a run.
TEST_P(Engine, AnErrorThatEndsTheRunIsLoggedShownAndReportedAsFailure)
{
    Src->Exec({QStringLiteral("create table VNH_Flag (ID integer primary key, I integer)"),
               QStringLiteral("insert into VNH_Flag values (1, 1), (2, 3), (3, 2)"),
               // "VNH_MSStamm" without its column "ID" cannot be copied.
               QStringLiteral("create table VNH_MSStamm (KennNr varchar(20))"),
               QStringLiteral("insert into VNH_MSStamm values ('K-1')")});
    Dst->Exec({QStringLiteral("create table VNH_Flag (ID integer primary key, I integer check (I <> 3))"),
               QStringLiteral("create table VNH_MSStamm (KennNr varchar(20))")});
    const QString missingDir = LogDir.filePath(QStringLiteral("fehlt"));
    const struct {
        const char* Name;
        QStringList Tables;
        QString ErrDir;
    } cases[] = {
        {"engine error", {QStringLiteral("VNH_Flag;+"), QStringLiteral("VNH_MSStamm")}, LogDir.path()},
        {"log directory missing", {QStringLiteral("VNH_Flag;+")}, missingDir},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts without the log the previous case may have written.
        QFile::remove(LogPath());
        TFakeView view;
        TMigration migration(view);
        // The hook points the error directory at c.ErrDir, which is how the missing-folder case
        // gets away from LogDir.
        TTransferSummary summary = Run(migration, c.Tables, [&] { migration.SetErrDir(c.ErrDir); });

        EXPECT_EQ(summary.Outcome, toFailed);
        EXPECT_FALSE(summary.Error.isEmpty());
        EXPECT_TRUE(view.InformationBoxes.isEmpty());
        ASSERT_EQ(view.ErrorBoxes.size(), 1);
        EXPECT_TRUE(view.ErrorBoxes[0].contains(summary.Error)) << view.ErrorBoxes[0].toStdString();
        ASSERT_FALSE(view.Buttons.empty());
        EXPECT_EQ(view.Buttons.back(), (std::array<bool, 3>{true, true, false}));
        // value(0) yields an empty string when nothing was collected, so the checks below fail
        // instead of reading past the list.
        const QString failedRow = migration.Messages().value(0);
        if (c.ErrDir == missingDir) {
            // Nowhere to keep the run's state: it stops before the first table, naming the file, and
            // the box carries the collected lines instead of the log.
            EXPECT_TRUE(failedRow.startsWith(QStringLiteral("Die Datei %1/Transfer_State").arg(missingDir)))
                << failedRow.toStdString();
            EXPECT_TRUE(view.ErrorBoxes[0].contains(failedRow)) << view.ErrorBoxes[0].toStdString();
            // VNH_Flag holds no rows at the end of this case.
            EXPECT_EQ(Ids(QStringLiteral("VNH_Flag")), QStringList());
        } else {
            EXPECT_TRUE(failedRow.startsWith(QStringLiteral("VNH_Flag: "))) << failedRow.toStdString();
            // Row 2 fails the check, is logged because of the flag, and rows 1 and 3 remain. The
            // later error on VNH_MSStamm does not undo them.
            EXPECT_EQ(Ids(QStringLiteral("VNH_Flag")), (QStringList{"1", "3"}));
            EXPECT_TRUE(summary.Error.contains(QStringLiteral("ID"))) << summary.Error.toStdString();
            EXPECT_TRUE(view.ErrorBoxes[0].contains(LogPath())) << view.ErrorBoxes[0].toStdString();
            const QString log = QString::fromUtf8(FileBytes(LogPath()));
            // The failed-row line comes first in the log, and the line for the error that ended
            // the run follows with the same text as summary.Error.
            EXPECT_TRUE(log.startsWith(failedRow + QStringLiteral("\r\n"))) << log.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("VNH_MSStamm: ") + summary.Error)) << log.toStdString();
        }
    }
}

// Run once as a plain line and once in blob mode. In both, the two date columns arrive as NULL
// while KennNr and Wert arrive as in the source, and the source dates are left as they were.
TEST_P(Engine, AnAccessSourceIsOnlyReadAndItsMeasurementDatesArriveEmpty)
{
    Both({QStringLiteral("create table VNH_MSStamm (ID integer primary key, KennNr varchar(20), "
                         "LetzteMessung timestamp, LetzteBeprobung timestamp, Wert integer)")});
    Src->Exec({QStringLiteral(
        "insert into VNH_MSStamm values (0, 'K-0', '2001-02-03 04:05:06', "
        "'2002-03-04 05:06:07', 7), (1, 'K-1', '2003-04-05 06:07:08', '2004-05-06 07:08:09', 8)")});
    const QStringList sourceDates = ColumnValues(*Src->Connect(), QStringLiteral("VNH_MSStamm"),
                                                 QStringLiteral("LetzteMessung"), QStringLiteral("ID"));
    ASSERT_EQ(sourceDates.size(), 2);
    // The source dates are really set, so NULLs in the target come from the engine and not from
    // the data.
    ASSERT_NE(sourceDates[0], QStringLiteral("NULL"));

    for (const char* line : {"VNH_MSStamm", "VNH_MSStamm;;#;;BLOB"}) {
        SCOPED_TRACE(line);
        TFakeView view;
        TMigration migration(view);
        // The source is an SQLite file that calls itself an Access database.
        TTransferSummary summary = Run(migration, {QString::fromLatin1(line)}, [&] {
            // Replaces the source configuration with one declaring the MSACCESS format, pointing
            // at the same SQLite file. The next check confirms the connector took that format.
            migration.SrcConnector().SetConnectionFile(Src->ConfigFileAs(QStringLiteral("MSACCESS")));
        });
        ASSERT_EQ(migration.SrcConnector().DBFormat(), QStringLiteral("MSACCESS"));

        EXPECT_EQ(summary.Outcome, toSuccess) << Join(migration.Messages()).toStdString();
        // Only the row whose ID is 0 produces a plain box, and its text is that row's KennNr.
        EXPECT_EQ(view.PlainBoxes, QStringList{"K-0"}) << "a row whose ID is 0 shows its KennNr";
        for (const char* column : {"LetzteMessung", "LetzteBeprobung"}) {
            EXPECT_EQ(ColumnValues(*Dst->Connect(), QStringLiteral("VNH_MSStamm"),
                                   QString::fromLatin1(column), QStringLiteral("ID")),
                      (QStringList{"NULL", "NULL"}));
        }
        EXPECT_EQ(ColumnValues(*Dst->Connect(), QStringLiteral("VNH_MSStamm"), QStringLiteral("KennNr"),
                               QStringLiteral("ID")),
                  (QStringList{"K-0", "K-1"}));
        EXPECT_EQ(ColumnValues(*Dst->Connect(), QStringLiteral("VNH_MSStamm"), QStringLiteral("Wert"),
                               QStringLiteral("ID")),
                  (QStringList{"7", "8"}));
        EXPECT_EQ(ColumnValues(*Src->Connect(), QStringLiteral("VNH_MSStamm"),
                               QStringLiteral("LetzteMessung"), QStringLiteral("ID")),
                  sourceDates);
    }
}

// Each test runs once with an SQLite target and once with a PostgreSQL target, named after the
// system. A system that is not available is skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(Targets, Engine, ::testing::Values(esSQLite, esPostgreSQL),
                         [](const ::testing::TestParamInfo<TE2ESystem>& info) {
                             return SystemName(info.param).toStdString();
                         });

} // namespace
