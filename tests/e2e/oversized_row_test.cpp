// A row larger than the target server takes in one statement (MariaDB's max_allowed_packet): sent,
// it would make the server drop the session and end the run. It is a failed row whose message names
// its size and the server's limit, and the rows after it are copied, by statements and in batches.

#include "e2e_support.h"
#include "fault_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Selects how the program writes the rows: in batches by default, one statement per row with
// --row-by-row, or the record copy that the table-list entry asks for.
enum TPath { tpBatches, tpRowByRow, tpRecordCopy };

class OversizedRow : public ::testing::TestWithParam<TPath> {};

TEST_P(OversizedRow, IsAFailedRowAndTheRunGoesOn)
{
    if (TransferProgramPath().isEmpty() || !QFileInfo::exists(TransferProgramPath()))
        GTEST_SKIP() << "the program VNH_Transfer is not built";
    if (const QString reason = UnavailableReason(esMySQL); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TE2EDatabase dst(esMySQL);
    dst.Exec({QStringLiteral("create table VNH_Big (ID integer primary key, T longtext)")});
    const std::unique_ptr<TConnection> connection = dst.Connect();
    // Asks the target server for its packet limit, so the oversized rows are sized against the
    // server the test actually runs on rather than a fixed number.
    TQuery packet(*connection);
    packet.SetSQL(QStringLiteral("select @@max_allowed_packet"));
    packet.Open();
    const qint64 limit = packet.Fields(0).AsLargeInt();
    ASSERT_GT(limit, 0);

    // Two rows a megabyte beyond the limit, between rows that fit.
    TE2EDatabase src(esSQLite);
    // hex() turns each zero byte into two characters, so the text is about limit + 1 MiB long;
    // with a limit of 4194304, zeroblob(2621440) gives 5242880 characters, and substr keeps
    // exactly 4194304 + 1048576 = 5242880.
    const QString big =
        QStringLiteral("substr(hex(zeroblob(%1)), 1, %2)").arg(limit / 2 + (1 << 19)).arg(limit + (1 << 20));
    src.Exec({QStringLiteral("create table VNH_Big (ID integer primary key, T text)"),
              QStringLiteral("insert into VNH_Big values (1, 'a')"),
              QStringLiteral("insert into VNH_Big select 2, ") + big,
              QStringLiteral("insert into VNH_Big values (3, 'c')"),
              QStringLiteral("insert into VNH_Big select 4, ") + big,
              QStringLiteral("insert into VNH_Big values (5, 'e')")});

    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("tables.txt"));
    // The record-copy path is chosen by the extra fields of the table-list entry, not by a
    // command-line option.
    WriteListFile(list, {GetParam() == tpRecordCopy ? QStringLiteral("VNH_Big;+;;;BLOB")
                                                    : QStringLiteral("VNH_Big;+")});
    QStringList arguments{QStringLiteral("--source"),  src.ConfigFile(),
                          QStringLiteral("--target"),  dst.ConfigFile(),
                          QStringLiteral("--tables"),  list,
                          QStringLiteral("--log-dir"), dir.path(),
                          QStringLiteral("--yes")};
    if (GetParam() == tpRowByRow)
        arguments << QStringLiteral("--row-by-row");
    QProcess process;
    StartProgram(process, arguments);
    // The long timeout leaves room for two rows of several megabytes to be read and refused.
    const int exitCode = FinishProgram(process, 300000);
    const QString output = QString::fromUtf8(process.readAll());

    // Exit code 2 with three copied rows shows that rows 2 and 4 were refused without the session
    // being lost, and that rows 3 and 5 after them still arrived.
    EXPECT_EQ(exitCode, 2) << output.toStdString();
    EXPECT_EQ(PrintedRowsCopied(output), 3) << output.toStdString();
    EXPECT_EQ(
        ColumnValues(*dst.Connect(), QStringLiteral("VNH_Big"), QStringLiteral("ID"), QStringLiteral("ID")),
        (QStringList{"1", "3", "5"}));
    // Windows-1252, as every character fits.
    const QString log = QString::fromLatin1(FileBytes(dir.filePath(QStringLiteral("Transfer_Errors.log"))));
    const QString line = QStringLiteral("VNH_Big: Die Zeile ist zu groß für den Server: ");
    // One message for each of the two oversized rows; the limit in the next check is the value
    // read from the server above.
    EXPECT_EQ(log.count(line), 2) << log.left(2000).toStdString();
    EXPECT_EQ(log.count(QStringLiteral("max_allowed_packet erlaubt höchstens %1 Bytes").arg(limit)), 2)
        << log.left(2000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Paths, OversizedRow, ::testing::Values(tpBatches, tpRowByRow, tpRecordCopy),
                         [](const auto& info) {
                             return info.param == tpBatches    ? "Batches"
                                    : info.param == tpRowByRow ? "RowByRow"
                                                               : "RecordCopy";
                         });

} // namespace
