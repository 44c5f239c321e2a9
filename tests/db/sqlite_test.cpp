/*
 * Exercises the SQLite provider through TConnection and TQuery. It covers how declared column
 * types map to field types, how Open behaves for missing, encrypted and non-database files, and
 * how values of any storage class are read in the column's declared type. It also covers inserts
 * through a query, transactions, a destroyed connection and text that is not UTF-8. The fixture
 * gives each test a fresh temporary directory and a database path that does not exist yet. Tests
 * that need the file open it with the create option, and OpenError turns a failed Open into its
 * message so it can be checked.
 */
#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "db/sqlite/sqlite_decltype.h"
#include "db/sqlite/sqlite_values.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Only the declared-type text is parsed, with no database involved. Size and Scale are checked
// with the type. For example, "NUMERIC(30, 10)" gives 30 and 10, a length too large for an int is
// held at INT_MAX, and VARCHAR with no length or a malformed one falls back to a wide memo.
TEST(SQLiteDeclType, DeclaredTypesMapToFieldTypes)
{
    struct Case {
        const char* Declared;
        TFieldType Type;
        int Size;
        int Scale;
    } cases[] = {
        {"INTEGER", ftLargeint, 0, 0},
        {"int", ftInteger, 0, 0},
        {"BIGINT", ftLargeint, 0, 0},
        {"unsigned big int", ftLargeint, 0, 0},
        {"SMALLINT", ftSmallint, 0, 0},
        {"TINYINT", ftSmallint, 0, 0},
        {"int unsigned", ftInteger, 0, 0},
        {"REAL", ftFloat, 0, 0},
        {"double precision", ftFloat, 0, 0},
        {"FLOAT", ftFloat, 0, 0},
        {"NUMERIC(30, 10)", ftFMTBcd, 30, 10},
        {"decimal(10)", ftFMTBcd, 10, 0},
        {"MONEY", ftCurrency, 19, 4},
        {"TEXT", ftWideMemo, 0, 0},
        {"CLOB", ftWideMemo, 0, 0},
        {"VARCHAR(40)", ftWideString, 40, 0},
        {"nvarchar (12)", ftWideString, 12, 0},
        {"character varying(5)", ftWideString, 5, 0},
        {"VARCHAR", ftWideMemo, 0, 0},
        {"CHAR(3)", ftFixedWideChar, 3, 0},
        {"NCHAR(99999999999999999999)", ftFixedWideChar, INT_MAX, 0},
        {"BLOB", ftBlob, 0, 0},
        {"BINARY(16)", ftBytes, 16, 0},
        {"VARBINARY(100)", ftVarBytes, 100, 0},
        {"DATE", ftDate, 0, 0},
        {"TIME", ftTime, 0, 0},
        {"DATETIME", ftDateTime, 0, 0},
        {"timestamp", ftDateTime, 0, 0},
        {"BOOLEAN", ftBoolean, 0, 0},
        {"bit", ftBoolean, 0, 0},
        {"GUID", ftGuid, 38, 0},
        {"uuid", ftGuid, 38, 0},
        // Names outside the list follow the database's affinity rules.
        {"MYINTEGRAL", ftLargeint, 0, 0},
        {"LONGCHAR(7)", ftWideString, 7, 0},
        {"FLOATING POINT", ftLargeint, 0, 0}, // "INT" comes first in those rules
        {"DOUBLE UNSIGNED", ftFloat, 0, 0},
        {"anything", ftWideMemo, 0, 0},
        {"", ftUnknown, 0, 0},
        {"VARCHAR(-3)", ftWideMemo, 0, 0},
        {"VARCHAR(", ftWideMemo, 0, 0},
    };
    for (const Case& c : cases) {
        TFieldDef def = SQLiteFieldDefFromDeclType(QString::fromLatin1(c.Declared));
        // Comparing the type names rather than the enum values makes a failure print readable
        // names.
        EXPECT_EQ(FieldTypeName(def.DataType).toStdString(), FieldTypeName(c.Type).toStdString())
            << c.Declared;
        EXPECT_EQ(def.Size, c.Size) << c.Declared;
        EXPECT_EQ(def.Scale, c.Scale) << c.Declared;
    }
}

namespace {

class SQLiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the path is set here. No file is created, so every test starts without a database
        // file.
        FPath = FDir.filePath(QStringLiteral("vnh.sqlite"));
        FConn.ProviderName = QStringLiteral("SQLite");
        FConn.Database = FPath;
    }

    void OpenCreating()
    {
        // Without this option, opening a path with no file fails, as the first test shows.
        FConn.SetSpecificOption(QStringLiteral("SQLite.CreateDatabase"), QStringLiteral("True"));
        FConn.Open();
    }

    // The "<opened>" result makes an expected-message comparison fail visibly when Open succeeds,
    // instead of ending the test with an exception.
    QString OpenError()
    {
        try {
            FConn.Open();
        } catch (const EDatabaseError& e) {
            return e.Message();
        }
        return QStringLiteral("<opened>");
    }

    QTemporaryDir FDir;
    QString FPath;
    TConnection FConn;
};

} // namespace

TEST_F(SQLiteTest, MissingFileIsAnErrorUnlessCreatingIsAsked)
{
    // Without the create option the open fails with a message naming the path, and no file is left
    // behind.
    QString message = OpenError();
    EXPECT_TRUE(message.contains(FPath)) << message.toStdString();
    EXPECT_FALSE(QFile::exists(FPath));
    OpenCreating();
    EXPECT_TRUE(FConn.Connected());
    EXPECT_TRUE(QFile::exists(FPath));
}

// A non-empty key together with an algorithm is refused on Open, and the connection stays closed.
// Clearing the key lets the same file open.
TEST_F(SQLiteTest, EncryptionKeyFailsCleanlyAndAnEmptyKeyOpens)
{
    OpenCreating();
    FConn.Close();
    FConn.SetSpecificOption(QStringLiteral("SQLite.EncryptionAlgorithm"), QStringLiteral("leBlowfish"));
    FConn.SetSpecificOption(QStringLiteral("SQLite.EncryptionKey"), QStringLiteral("Schluessel1!"));
    EXPECT_TRUE(OpenError().contains(QStringLiteral("verschlüsselte SQLite-Datenbanken")));
    EXPECT_FALSE(FConn.Connected());
    FConn.SetSpecificOption(QStringLiteral("SQLite.EncryptionKey"), QString());
    FConn.Open();
    EXPECT_TRUE(FConn.Connected());
}

TEST_F(SQLiteTest, FileThatIsNoDatabaseFailsOnOpening)
{
    QFile file(FPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' cannot be read as a database. The failure comes from Open itself, with
    // SQLite's own message text.
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_EQ(OpenError(), QStringLiteral("file is not a database"));
    EXPECT_FALSE(FConn.Connected());
}

// Each column holds values in mixed forms. ts holds ISO text with milliseconds, a Julian day, Unix
// seconds and text with a zone offset. flag holds text such as 'false' and 'T', and other holds
// text and a real in an INT column.
TEST_F(SQLiteTest, StoredValuesOfEveryFormReadInTheColumnsType)
{
    OpenCreating();
    FConn.ExecSQL(QStringLiteral(
        "create table v (id integer, ts datetime, n int, amount numeric(10,2), flag boolean, other int);"
        "insert into v values (1, '2024-01-01T12:00:00.250', 1099511627776, 1.5, 1, 'abc');"
        "insert into v values (2, julianday('2024-01-01 12:00:00'), -5, 7, 'false', 1.5);"
        "insert into v values (3, 1704110400, 0, '0.10', 0, null);"
        "insert into v values (4, '2024-01-01 12:00:00+02:00', null, null, 'T', null);"));
    TQuery query(FConn);
    query.SetSQL(
        QStringLiteral("select v.*, count(*) over () as anzahl, 'x' || id as label from v order by id"));
    query.Open();
    // The window count and the concatenation have no declared type. Their field types follow the
    // expression: the integer count gives ftLargeint and the label gives a text type.
    EXPECT_EQ(query.FieldByName(QStringLiteral("anzahl")).DataType(), ftLargeint);
    EXPECT_TRUE(IsTextType(query.FieldByName(QStringLiteral("label")).DataType()));

    TField& ts = query.FieldByName(QStringLiteral("ts"));
    TField& n = query.FieldByName(QStringLiteral("n"));
    TField& amount = query.FieldByName(QStringLiteral("amount"));
    TField& flag = query.FieldByName(QStringLiteral("flag"));
    TField& other = query.FieldByName(QStringLiteral("other"));
    // An INT column keeps a value beyond 32 bits; only the 32-bit reading refuses it.
    EXPECT_EQ(n.AsLargeInt(), 1099511627776LL);
    // 1099511627776 is 2 to the 40th, so the 64-bit reading returns it while the 32-bit reading
    // throws.
    EXPECT_THROW(n.AsInteger(), EDatabaseError);
    EXPECT_EQ(ts.AsString(), QStringLiteral("2024-01-01 12:00:00.250"));
    EXPECT_EQ(amount.AsString(), QStringLiteral("1.50"));
    EXPECT_TRUE(flag.AsBoolean());
    EXPECT_EQ(other.AsString(), QStringLiteral("abc")); // kept as stored, not lost
    query.Next();
    // Rows 2 and 3 store the same instant as a Julian day and as Unix seconds, and both read back
    // as the same timestamp text.
    EXPECT_EQ(ts.AsString(), QStringLiteral("2024-01-01 12:00:00")); // Julian day
    EXPECT_EQ(amount.AsString(), QStringLiteral("7.00"));
    EXPECT_FALSE(flag.AsBoolean());
    EXPECT_EQ(other.AsFloat(), 1.5);
    query.Next();
    EXPECT_EQ(ts.AsString(), QStringLiteral("2024-01-01 12:00:00")); // seconds since 1970
    EXPECT_EQ(amount.AsString(), QStringLiteral("0.10"));
    query.Next();
    // The +02:00 is dropped rather than converted, so the clock time stays 12:00:00.
    EXPECT_EQ(ts.AsString(), QStringLiteral("2024-01-01 12:00:00")); // the offset is not applied
    EXPECT_TRUE(flag.AsBoolean());
    EXPECT_TRUE(n.IsNull());
}

TEST_F(SQLiteTest, PostFindsTheTableOfTheQuery)
{
    OpenCreating();
    FConn.ExecSQL(QStringLiteral("create table \"vnh tab\" (id int, txt text)"));
    TQuery query(FConn);
    // The WHERE matches no rows, and the table name is quoted and contains a space. Post still has
    // to find the table from this SQL.
    query.SetSQL(QStringLiteral("SELECT * FROM \"vnh tab\" WHERE id = -1 and txt = 'x'"));
    query.Open();
    query.Append();
    query.Fields(0).SetAsInteger(1);
    query.Post();
    query.Append(); // nothing assigned: the columns take their defaults
    query.Post();
    // Post on this query is expected to fail. Cancel then discards the pending row, so the count
    // below stays at the two rows posted above.
    query.SetSQL(QStringLiteral("select id from \"vnh tab\""));
    query.Open();
    query.Append();
    query.Fields(0).SetAsInteger(2);
    EXPECT_THROW(query.Post(), EDatabaseError);
    query.Cancel();
    query.SetSQL(QStringLiteral("select count(*) from \"vnh tab\""));
    query.Open();
    EXPECT_EQ(query.Fields(0).AsInteger(), 2);
    // An unknown name gives nullptr from FindField. FieldByName, and an index past the single
    // column, throw instead.
    EXPECT_EQ(query.FindField(QStringLiteral("nichts")), nullptr);
    EXPECT_THROW(query.FieldByName(QStringLiteral("nichts")), EDatabaseError);
    EXPECT_THROW(query.Fields(5), EDatabaseError);
}

// A reader left open must not block Rollback or Commit. After Commit, no transaction remains.
TEST_F(SQLiteTest, RollbackWhileAQueryIsOpen)
{
    OpenCreating();
    FConn.ExecSQL(
        QStringLiteral("create table t (id int); insert into t values (1); insert into t values (2)"));
    TQuery reader(FConn);
    reader.SetSQL(QStringLiteral("select * from t"));
    reader.Open();
    FConn.StartTransaction();
    FConn.ExecSQL(QStringLiteral("insert into t values (3)"));
    FConn.Rollback();
    FConn.StartTransaction();
    FConn.ExecSQL(QStringLiteral("insert into t values (4)"));
    FConn.Commit();
    EXPECT_FALSE(FConn.InTransaction());
}

TEST_F(SQLiteTest, QueryMayOutliveItsConnection)
{
    auto conn = std::make_unique<TConnection>();
    conn->ProviderName = QStringLiteral("SQLite");
    conn->Database = QStringLiteral(":memory:");
    conn->Open();
    TQuery query(*conn);
    query.SetSQL(QStringLiteral("select 1 as eins"));
    query.Open();
    // Destroying the connection deactivates the query. A later Open on that query throws
    // EDatabaseError.
    conn.reset();
    EXPECT_FALSE(query.Active());
    EXPECT_THROW(query.Open(), EDatabaseError);
}

// v has no declared type and b is declared blob. Each value reads in its stored class: integer as
// qlonglong, real as double, text as QString, blob as QByteArray. So b still yields 'abc' as text
// and 7 as an integer.
TEST_F(SQLiteTest, ColumnsWithoutAffinityKeepEachValuesStorageClass)
{
    OpenCreating();
    FConn.ExecSQL(QStringLiteral(
        "create table u (id integer primary key, v, b blob);"
        "insert into u values (1, 42, 'abc'), (2, 4.5, 7), (3, '42', X'00FF'), (4, X'DEADBEEF', 2.5)"));
    TQuery query(FConn);
    query.SetSQL(QStringLiteral("select * from u order by id"));
    query.Open();
    // No declared type gives ftUnknown, as the empty declaration does in the mapping table.
    EXPECT_EQ(query.FieldByName(QStringLiteral("v")).DataType(), ftUnknown);
    const QVariant expected[][2] = {
        {qlonglong(42), QString("abc")},
        {4.5, qlonglong(7)},
        {QString("42"), QByteArray("\x00\xFF", 2)},
        {QByteArray("\xDE\xAD\xBE\xEF", 4), 2.5},
    };
    for (const auto& row : expected) {
        ASSERT_FALSE(query.Eof());
        const QVariant v = query.FieldByName(QStringLiteral("v")).AsVariant();
        const QVariant b = query.FieldByName(QStringLiteral("b")).AsVariant();
        SCOPED_TRACE(query.FieldByName(QStringLiteral("id")).AsInteger());
        // Checking typeId first makes a value that converts equal but has another type still fail.
        EXPECT_EQ(v.typeId(), row[0].typeId());
        EXPECT_EQ(v, row[0]);
        EXPECT_EQ(b.typeId(), row[1].typeId());
        EXPECT_EQ(b, row[1]);
        query.Next();
    }
}

TEST_F(SQLiteTest, TextThatIsNotUtf8IsKeptAsBytesOrReadInTheNamedEncoding)
{
    OpenCreating();
    // t gets bytes cast to text that are not valid UTF-8, and v gets ordinary UTF-8 text.
    FConn.ExecSQL(QStringLiteral("create table w (t text, v varchar(20));"
                                 "insert into w values (CAST(X'4DFC6C6C6572' AS TEXT), 'Müller')"));
    const auto read = [&](const char* column) {
        TQuery query(FConn);
        query.SetSQL(QStringLiteral("select * from w"));
        query.Open();
        return query.FieldByName(QString::fromLatin1(column)).AsVariant();
    };
    // With no text encoding set, such text comes back as TTextBytes holding the raw bytes, while
    // valid UTF-8 in v reads as a QString.
    ASSERT_TRUE(IsTextBytes(read("t")));
    EXPECT_EQ(read("t").value<TTextBytes>().Bytes, QByteArray("M\xFCller"));
    EXPECT_EQ(read("v"), QVariant(QStringLiteral("Müller")));
    // A wide memo field loaded with those bytes refuses AsString. Its message lists the bytes in
    // hex, so the stored content can be seen.
    TField field(TFieldDef{QStringLiteral("t"), ftWideMemo});
    field.LoadValue(read("t"));
    try {
        field.AsString();
        ADD_FAILURE() << "the bytes read as text";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("4D FC 6C 6C 65 72"))) << e.Message().toStdString();
    }

    // Only the texts that are not UTF-8 are read in the encoding named.
    FConn.Close();
    // The option is set while the connection is closed and applies on the next Open. After that,
    // only text that is not UTF-8 is decoded in the named encoding, and v still reads as before.
    FConn.SetSpecificOption(QStringLiteral("SQLite.TextEncoding"), QStringLiteral("Windows-1252"));
    FConn.Open();
    EXPECT_EQ(read("t"), QVariant(QStringLiteral("Müller")));
    EXPECT_EQ(read("v"), QVariant(QStringLiteral("Müller")));

    FConn.Close();
    // An encoding name that is not known makes Open fail, with a message containing that name.
    FConn.SetSpecificOption(QStringLiteral("SQLite.TextEncoding"), QStringLiteral("keine-Kodierung"));
    EXPECT_TRUE(OpenError().contains(QStringLiteral("keine-Kodierung")));
}
