// Refused rows are also written as data: the table's reject file loads back into an empty copy of
// the table with PostgreSQL's own import and gives exactly the refused rows, on both write paths and
// whichever target refused them; MySQL's LOAD DATA and SQLite's shell as the README writes them give
// them too, but for a NULL text (below); the rows a Firebird target refuses for their length or a
// missing value are counted and written there too.

#include "e2e_support.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QStringList kColumns = {QStringLiteral("ID"), QStringLiteral("T"), QStringLiteral("N"),
                              QStringLiteral("F"),  QStringLiteral("B"), QStringLiteral("D")};

QString TableDDL(const QString& name, const QString& check, const QString& binary,
                 const QString& dateTime = QStringLiteral("timestamp"))
{
    return QStringLiteral(
               "create table %1 (ID integer primary key, T varchar(100), N integer%2, F double precision, "
               "B %3, D %4)")
        .arg(name, check, binary, dateTime);
}

// The refused rows have a negative N; every awkward value a CSV file can meet is among them, also those
// the transfer's rules would change (blank text, empty bytes, dates beyond the limits, fractions of a
// second): the reject data holds what the source holds.
QStringList Rows(const QString& table, bool refusedOnly)
{
    const QStringList rows = {
        QStringLiteral("(1, 'gut', 1, 0.5, X'00', '2021-01-01 00:00:00')"),
        QStringLiteral("(2, 'a;b,c', -1, 0.1, X'00FF0A0D22', '2021-03-04 05:06:07')"),
        QStringLiteral("(3, 'Anführung \"x\" und ''y''', -2, -1e-300, NULL, NULL)"),
        QStringLiteral(
            "(4, 'Zeile' || char(10) || 'umbruch' || char(13) || char(10) || 'ende', -3, 1e308, X'0000', "
            "'1999-12-31 23:59:59')"),
        QStringLiteral("(5, '  Leerzeichen  ', -4, NULL, X'5C78', '2000-02-29 00:00:00')"),
        QStringLiteral("(6, '𝄞 Ωμέγα 中文 \\x41', -5, 123456789.125, X'DEADBEEF', '2030-06-05 12:00:00')"),
        QStringLiteral("(7, NULL, -6, 0, NULL, NULL)"),
        QStringLiteral("(8, 'NULL', -7, 2, X'01', NULL)"),
        QStringLiteral("(9, 'gut', 9, 9, X'09', NULL)"),
        QStringLiteral("(10, '   ', -8, 0.1, X'', '2090-01-01 12:00:00')"),
        QStringLiteral("(11, '', -9, 5e-324, X'10', '2021-06-15 13:45:30.123456')"),
    };
    QStringList statements;
    for (const QString& row : rows) {
        if (!refusedOnly || row.contains(QStringLiteral(", -")))
            statements << QStringLiteral("insert into %1 values %2").arg(table, row);
    }
    return statements;
}

/// The source: VNH_Rej with every kind of row, VNH_RejOnly with the ones a target refuses alone.
void FillRejectSource(const TE2EDatabase& source)
{
    source.Exec(QStringList{TableDDL(QStringLiteral("VNH_Rej"), {}, QStringLiteral("blob")),
                            TableDDL(QStringLiteral("VNH_RejOnly"), {}, QStringLiteral("blob"))} +
                Rows(QStringLiteral("VNH_Rej"), false) + Rows(QStringLiteral("VNH_RejOnly"), true));
}

// The target system, row by row.
class RejectData : public ::testing::TestWithParam<std::tuple<TE2ESystem, bool>> {};

TEST_P(RejectData, RefusedRowsLoadBackExactly)
{
    VNH_REQUIRE_POSTGRES();
    const auto [system, rowByRow] = GetParam();
    if (QString reason = UnavailableReason(system); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(system);
    TE2EDatabase back(esPostgreSQL);
    FillRejectSource(source);
    target.Exec(
        {TableDDL(QStringLiteral("VNH_Rej"), QStringLiteral(" constraint vnh_rej_n_check check (N >= 0)"),
                  IsFirebird(system) ? QStringLiteral("blob sub_type binary") : QStringLiteral("bytea"))});
    back.Exec({TableDDL(QStringLiteral("VNH_Back"), {}, QStringLiteral("bytea")) +
               QStringLiteral(";alter table VNH_Back add Fehlermeldung text")});
    QTemporaryDir logDir;
    TFakeView view;
    TMigration migration(view);
    migration.SetRowByRow(rowByRow);
    const TTransferSummary summary = StartTransfer(migration, source.ConfigFile(), target.ConfigFile(),
                                                   {QStringLiteral("VNH_Rej")}, logDir.path());
    EXPECT_EQ(summary.RowsCopied, 2);
    ASSERT_EQ(summary.RowsFailed, 9) << migration.Messages().join(u'\n').toStdString();

    const QString file = logDir.filePath(QStringLiteral("Transfer_Rejects_VNH_Rej.csv"));
    const TServerParams server = *TestPostgres();
    QProcess psql;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), server.Password);
    psql.setProcessEnvironment(environment);
    psql.setProcessChannelMode(QProcess::MergedChannels);
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), server.Host,
                QStringLiteral("-p"), QString::number(server.Port), QStringLiteral("-U"), server.User,
                QStringLiteral("-d"), back.Name(), QStringLiteral("-c"),
                QStringLiteral(
                    "\\copy VNH_Back (%1, Fehlermeldung) from '%2' with (format csv, header, delimiter ';')")
                    .arg(kColumns.join(QStringLiteral(", ")), file)});
    ASSERT_TRUE(psql.waitForFinished(30000));
    ASSERT_EQ(psql.exitCode(), 0) << psql.readAll().toStdString() << FileBytes(file).toStdString();

    auto src = source.Connect();
    auto dst = back.Connect();
    for (const QString& column : kColumns) {
        EXPECT_EQ(ColumnValues(*dst, QStringLiteral("VNH_Back"), column, QStringLiteral("ID")),
                  ColumnValues(*src, QStringLiteral("VNH_RejOnly"), column, QStringLiteral("ID")))
            << column.toStdString();
    }
    for (const QString& message : ColumnValues(*dst, QStringLiteral("VNH_Back"),
                                               QStringLiteral("Fehlermeldung"), QStringLiteral("ID")))
        EXPECT_TRUE(message.contains(QStringLiteral("vnh_rej_n_check"), Qt::CaseInsensitive))
            << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Paths, RejectData,
                         ::testing::Combine(::testing::Values(esPostgreSQL, esFirebird), ::testing::Bool()),
                         [](const auto& info) {
                             return SystemName(std::get<0>(info.param)).toStdString() +
                                    (std::get<1>(info.param) ? "RowByRow" : "Batches");
                         });

// A text longer than the Firebird column and a NULL for a NOT NULL column: both rows refused with the
// server's text, written to the reject file as the source holds them, and counted; the rows between
// them copied.
class FirebirdRejects : public ::testing::TestWithParam<std::tuple<TE2ESystem, bool>> {};

TEST_P(FirebirdRejects, TooLongAndMissingValuesAreRefusedRowsOfTheRejectFile)
{
    const auto [system, rowByRow] = GetParam();
    if (QString reason = UnavailableReason(system); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(system);
    source.Exec({QStringLiteral("create table VNH_Len (ID integer primary key, T varchar(40), N integer)"),
                 QStringLiteral("insert into VNH_Len values (1, 'kurz', 1)"),
                 QStringLiteral("insert into VNH_Len values (2, 'viel zu lang', 2)"),
                 QStringLiteral("insert into VNH_Len values (3, 'fünf', NULL)"),
                 QStringLiteral("insert into VNH_Len values (4, 'ÄÖÜßé', 4)"),
                 QStringLiteral("insert into VNH_Len values (5, 'ÄÖÜßéx', 5)")});
    // The length counts characters, not bytes: row 4 fits with its ten bytes of UTF-8.
    target.Exec({QStringLiteral(
        "create table VNH_Len (ID integer not null primary key, T varchar(5), N integer not null)")});
    QTemporaryDir logDir;
    TFakeView view;
    TMigration migration(view);
    migration.SetRowByRow(rowByRow);
    const TTransferSummary summary = StartTransfer(migration, source.ConfigFile(), target.ConfigFile(),
                                                   {QStringLiteral("VNH_Len")}, logDir.path());

    EXPECT_EQ(summary.Outcome, toSuccessWithFailedRows);
    EXPECT_EQ(summary.RowsCopied, 2);
    EXPECT_EQ(summary.RowsFailed, 3);
    ASSERT_EQ(summary.TableResults.size(), 1);
    EXPECT_EQ(summary.TableResults.at(0).Copied, 2);
    EXPECT_EQ(summary.TableResults.at(0).Failed, 3);
    EXPECT_EQ(
        ColumnValues(*target.Connect(), QStringLiteral("VNH_Len"), QStringLiteral("T"), QStringLiteral("ID")),
        QStringList({"kurz", "ÄÖÜßé"}));

    const QStringList lines =
        QString::fromUtf8(FileBytes(logDir.filePath(QStringLiteral("Transfer_Rejects_VNH_Len.csv"))))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("\"ID\";\"T\";\"N\";\"Fehlermeldung\""));
    const struct {
        const char* Row;
        const char* Message;
    } expected[] = {{"2;\"viel zu lang\";2;", "string right truncation"},
                    {"3;\"fünf\";;", "N"},
                    {"5;\"ÄÖÜßéx\";5;", "string right truncation"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].Row);
        const QString line = lines.at(i + 1);
        EXPECT_TRUE(line.startsWith(QString::fromUtf8(expected[i].Row), Qt::CaseInsensitive))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromUtf8(expected[i].Message))) << line.toStdString();
    }
    // The server's words for the missing value.
    EXPECT_TRUE(lines.at(2).contains(QStringLiteral("validation error for column"), Qt::CaseInsensitive))
        << lines.at(2).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Targets, FirebirdRejects,
                         ::testing::Combine(::testing::Values(esFirebird, esFirebirdFile), ::testing::Bool()),
                         [](const auto& info) {
                             return SystemName(std::get<0>(info.param)).toStdString() +
                                    (std::get<1>(info.param) ? "RowByRow" : "Batches");
                         });

// MySQL reads a quoted "" and an empty unquoted field alike, as an empty text: a number, date-time or
// bytes field is never an empty text, so there an empty field is NULL exactly; a text column gets the
// empty text for both, which is what the README says of it.
TEST(RejectDataMySql, LoadDataGivesTheRefusedRowsButANullTextAsEmpty)
{
    const std::optional<TServerParams> server = TestMariaDb();
    if (!server)
        GTEST_SKIP() << "no MariaDB test server (VNH_TEST_MYSQL_*)";
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esMySQL);
    const QString dateTime = QStringLiteral("datetime(6)");
    FillRejectSource(source);
    target.Exec({TableDDL(QStringLiteral("VNH_Rej"), QStringLiteral(" check (N >= 0)"),
                          QStringLiteral("longblob"), dateTime),
                 TableDDL(QStringLiteral("VNH_Back"), {}, QStringLiteral("longblob"), dateTime),
                 QStringLiteral("alter table VNH_Back add Fehlermeldung text")});
    QTemporaryDir logDir;
    TFakeView view;
    TMigration migration(view);
    const TTransferSummary summary = StartTransfer(migration, source.ConfigFile(), target.ConfigFile(),
                                                   {QStringLiteral("VNH_Rej")}, logDir.path());
    ASSERT_EQ(summary.RowsFailed, 9) << migration.Messages().join(u'\n').toStdString();

    const QString file = logDir.filePath(QStringLiteral("Transfer_Rejects_VNH_Rej.csv"));
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MYSQL_PWD"), server->Password);
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--local-infile=1"), QStringLiteral("-h"), server->Host,
                  QStringLiteral("-P"), QString::number(server->Port), QStringLiteral("-u"), server->User,
                  target.Name(), QStringLiteral("-e"),
                  QStringLiteral("load data local infile '%1' into table VNH_Back character set utf8mb4 "
                                 "fields terminated by ';' optionally enclosed by '\"' escaped by '' "
                                 "lines terminated by '\\r\\n' ignore 1 lines "
                                 "(ID, T, @N, @F, @B, @D, Fehlermeldung) "
                                 "set N = nullif(@N, ''), F = nullif(@F, ''), "
                                 "B = if(@B = '', null, unhex(substr(@B, 3))), D = nullif(@D, '')")
                      .arg(file)});
    ASSERT_TRUE(client.waitForFinished(30000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAll().toStdString() << FileBytes(file).toStdString();

    auto src = source.Connect();
    auto dst = target.Connect();
    for (const QString& column : kColumns) {
        QStringList expected =
            ColumnValues(*src, QStringLiteral("VNH_RejOnly"), column, QStringLiteral("ID"));
        const QStringList ids =
            ColumnValues(*src, QStringLiteral("VNH_RejOnly"), QStringLiteral("ID"), QStringLiteral("ID"));
        if (column == QStringLiteral("T"))
            expected[ids.indexOf(QStringLiteral("7"))] =
                ColumnValues(*src, QStringLiteral("VNH_RejOnly"), QStringLiteral("T"), QStringLiteral("ID"))
                    .at(ids.indexOf(QStringLiteral("11")));
        EXPECT_EQ(ColumnValues(*dst, QStringLiteral("VNH_Back"), column, QStringLiteral("ID")), expected)
            << column.toStdString();
    }
    for (const QString& message : ColumnValues(*dst, QStringLiteral("VNH_Back"),
                                               QStringLiteral("Fehlermeldung"), QStringLiteral("ID")))
        EXPECT_FALSE(message.isEmpty() || message == QStringLiteral("NULL"));
}

// Runs the sqlite3 shell on a database with a script on its standard input, in `folder`; false (with
// what the shell said in `output`) when a line of the script failed.
bool RunSqliteShell(const QString& database, const QString& script, const QString& folder, QString& output)
{
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), database});
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    const bool finished = shell.waitForFinished(30000);
    output = QString::fromUtf8(shell.readAll());
    if (!finished)
        output += QStringLiteral("sqlite3 did not finish: %1").arg(shell.errorString());
    return finished && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// The shell reads the file into a table of texts, which an insert gives the column types; the
// bytes are decoded there first, by unhex where the shell has it and else by an update per value
// that the shell writes itself.
struct TSqliteBytesStep {
    const char* Name;
    bool NeedsUnhex;
    const char* Script;
};

const TSqliteBytesStep kSqliteBytesSteps[] = {
    {"Unhex", true, "update Rejects_T set B = unhex(substr(B, 3)) where B <> '';\n"},
    {"Literals", false,
     ".mode list\n"
     ".once Rejects_T.sql\n"
     "select format('update Rejects_T set B = x''%s'' where rowid = %d;', substr(B, 3), rowid)\n"
     "  from Rejects_T where B <> '';\n"
     ".read Rejects_T.sql\n"},
};

void PrintTo(const TSqliteBytesStep& step, std::ostream* out)
{
    *out << step.Name;
}

class RejectDataSqlite : public ::testing::TestWithParam<TSqliteBytesStep> {};

// Every value arrives with the source's type and bytes, compared inside SQLite (a 2 is not a 2.0,
// a text not a blob); a NULL text alone becomes the empty text, as the README says.
TEST_P(RejectDataSqlite, ShellImportGivesTheRefusedRowsButANullTextAsEmpty)
{
    const TSqliteBytesStep step = GetParam();
    TE2EDatabase source(esSQLite);
    TE2EDatabase target(esSQLite);
    TE2EDatabase back(esSQLite);
    QString output;
    if (step.NeedsUnhex) {
        ASSERT_TRUE(RunSqliteShell(
            back.File(), QStringLiteral("select count(*) from pragma_function_list where name = 'unhex';"),
            QDir::tempPath(), output))
            << output.toStdString();
        if (output.trimmed() == QStringLiteral("0"))
            GTEST_SKIP() << "this sqlite3 has no unhex (SQLite before 3.41)";
    }
    FillRejectSource(source);
    target.Exec(
        {TableDDL(QStringLiteral("VNH_Rej"), QStringLiteral(" constraint vnh_rej_n_check check (N >= 0)"),
                  QStringLiteral("blob"))});
    back.Exec({TableDDL(QStringLiteral("VNH_Back"), {}, QStringLiteral("blob")),
               QStringLiteral("alter table VNH_Back add Fehlermeldung text")});
    QTemporaryDir logDir;
    TFakeView view;
    TMigration migration(view);
    const TTransferSummary summary = StartTransfer(migration, source.ConfigFile(), target.ConfigFile(),
                                                   {QStringLiteral("VNH_Rej")}, logDir.path());
    ASSERT_EQ(summary.RowsFailed, 9) << migration.Messages().join(u'\n').toStdString();

    const QString columns = kColumns.join(QStringLiteral(", "));
    const QString load =
        QStringLiteral(".mode csv\n"
                       ".separator \";\" \"\\n\"\n"
                       ".import --schema temp Transfer_Rejects_VNH_Rej.csv Rejects_T\n") +
        QString::fromUtf8(step.Script) +
        QStringLiteral(
            "insert into VNH_Back (%1, Fehlermeldung)\n"
            "  select ID, T, nullif(N, ''), nullif(F, ''), nullif(B, ''), nullif(D, ''), Fehlermeldung\n"
            "  from Rejects_T;\n")
            .arg(columns);
    ASSERT_TRUE(RunSqliteShell(back.File(), load, logDir.path(), output))
        << output.toStdString()
        << FileBytes(logDir.filePath(QStringLiteral("Transfer_Rejects_VNH_Rej.csv"))).toStdString();

    QStringList differences;
    for (const QString& column : kColumns) {
        differences << QStringLiteral(
                           "select format('%1 %s: %s %s / %s %s', s.ID, typeof(s.%1), quote(s.%1), "
                           "typeof(b.%1), quote(b.%1)) from s.VNH_RejOnly s left join VNH_Back b using (ID) "
                           "where typeof(b.%1) <> typeof(s.%1) or b.%1 is not s.%1")
                           .arg(column);
    }
    const QString compare =
        QStringLiteral(".mode list\nattach '%1' as s;\n").arg(source.File()) +
        differences.join(QStringLiteral("\nunion all\n")) +
        QStringLiteral(
            ";\nselect 'rows ' || count(*) from VNH_Back;\n"
            "select 'messages ' || count(*) from VNH_Back where Fehlermeldung like '%vnh_rej_n_check%';\n");
    ASSERT_TRUE(RunSqliteShell(back.File(), compare, logDir.path(), output)) << output.toStdString();
    EXPECT_EQ(output.toStdString(), "T 7: null NULL / text ''\nrows 9\nmessages 9\n");
}

INSTANTIATE_TEST_SUITE_P(BytesSteps, RejectDataSqlite, ::testing::ValuesIn(kSqliteBytesSteps),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
