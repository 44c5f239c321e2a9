// The bare loop the Firebird writer is measured against: one INSERT with parameters, prepared once
// and executed for every row through the client library's C API, a transaction every `commit` rows.
// Rows of the benchmarks' table shape (bench_data.sh), made here from a fixed seed.
//
//   fb_insert_loop ATTACHMENT USER PASSWORD ROWS COMMIT
//
// Prints the rows written and the seconds they took.

#include <ibase.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// A status vector holds an error when it starts with 1 followed by a nonzero code. The library's
// message is then printed after `what` and the program ends with 1, so each later step runs only
// after every earlier call succeeded.
void Check(const ISC_STATUS* status, const char* what)
{
    if (status[0] == 1 && status[1] != 0) {
        std::fprintf(stderr, "%s: ", what);
        isc_print_status(status);
        std::exit(1);
    }
}

// Appends one parameter-buffer cluster: the tag byte, a single length byte, then the text without
// its terminator. Example: tag, 4, "UTF8" adds 6 bytes.
void AddText(std::vector<char>& dpb, char tag, const char* text)
{
    dpb.push_back(tag);
    dpb.push_back(static_cast<char>(std::strlen(text)));
    dpb.insert(dpb.end(), text, text + std::strlen(text));
}

// Laid out as SQL_VARYING data: a short length, then at most 400 text bytes with no terminator
// counted.
struct TVarying {
    short Length;
    char Text[400];
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: fb_insert_loop ATTACHMENT USER PASSWORD ROWS COMMIT\n");
        return 64;
    }
    const long rows = std::atol(argv[4]);
    const long commitEvery = std::atol(argv[5]);
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    std::vector<char> dpb{isc_dpb_version1};
    AddText(dpb, isc_dpb_lc_ctype, "UTF8");
    AddText(dpb, isc_dpb_user_name, argv[2]);
    AddText(dpb, isc_dpb_password, argv[3]);
    // The buffer starts with the version byte, and the UTF8 character set makes the text
    // parameters be sent as UTF-8.
    isc_attach_database(status, 0, argv[1], &db, static_cast<short>(dpb.size()), dpb.data());
    Check(status, "attach");

    isc_tr_handle tr = 0;
    isc_start_transaction(status, &tr, 1, &db, 0, nullptr);
    Check(status, "start");
    isc_stmt_handle stmt = 0;
    isc_dsql_allocate_statement(status, &db, &stmt);
    Check(status, "allocate");
    const char* sql = "insert into VNH_Bench (ID, N, Name, Note, Amount, Price, Stamp, Tag, Flag, Big) "
                      "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // The statement is prepared once; each execution below passes whichever transaction `tr` holds
    // after the periodic commits.
    isc_dsql_prepare(status, &tr, &stmt, 0, sql, SQL_DIALECT_V6, nullptr);
    Check(status, "prepare");
    constexpr int kColumns = 10;
    // XSQLDA_LENGTH gives the header plus room for kColumns XSQLVARs, and sqln tells the library
    // how many slots exist.
    std::vector<char> area(XSQLDA_LENGTH(kColumns));
    auto* in = reinterpret_cast<XSQLDA*>(area.data());
    in->version = SQLDA_VERSION1;
    in->sqln = kColumns;
    // Fills each parameter's description from the table; the loop then replaces its type, data
    // pointer and indicator with the program's own.
    isc_dsql_describe_bind(status, &stmt, SQLDA_VERSION1, in);
    Check(status, "describe");

    int id = 0, n = 0;
    TVarying name{}, note{};
    double amount = 0;
    ISC_INT64 price = 0, big = 0;
    ISC_TIMESTAMP stamp{};
    ISC_DATE day = 0;
    char flag = 0;
    short nullFlags[kColumns] = {};
    // Each pointer and type pairs with the column at the same position in the INSERT. The
    // addresses are bound once; each row only rewrites the variables, and every execution reads
    // them from there.
    void* data[kColumns] = {&id, &n, &name, &note, &amount, &price, &stamp, &day, &flag, &big};
    const short types[kColumns] = {SQL_LONG,  SQL_LONG,      SQL_VARYING,   SQL_VARYING, SQL_DOUBLE,
                                   SQL_INT64, SQL_TIMESTAMP, SQL_TYPE_DATE, SQL_BOOLEAN, SQL_INT64};
    for (int i = 0; i < kColumns; ++i) {
        XSQLVAR& var = in->sqlvar[i];
        // The set low bit marks the parameter nullable, so its indicator is consulted: 0 sends the
        // value, -1 sends NULL. Only Note's indicator ever changes.
        var.sqltype = static_cast<short>(types[i] | 1);
        var.sqldata = static_cast<char*>(data[i]);
        var.sqlind = &nullFlags[i];
        if (types[i] == SQL_VARYING)
            var.sqllen = sizeof(TVarying::Text);
        // A scale of -6 makes Price's integer count millionths: 1234567 stands for 1.234567.
        if (i == 5)
            var.sqlscale = -6;
    }

    // The fixed seed, drawn in the same order for every row, makes each run write identical rows.
    std::mt19937_64 random(4242);
    const auto start = std::chrono::steady_clock::now();
    for (long row = 1; row <= rows; ++row) {
        id = static_cast<int>(row);
        n = static_cast<int>(random() % 2000000) - 1000000;
        // For rows below 2^32 the text is 16 hex digits plus 8 zero-padded ones. snprintf returns
        // 24, and 24 % 41 keeps 24 as the length.
        name.Length = static_cast<short>(std::snprintf(name.Text, sizeof name.Text, "%016llx%08lx",
                                                       static_cast<unsigned long long>(random()), row) %
                                         41);
        // About 3 rows in 10 send Note as NULL; its text is still generated, so the random
        // sequence stays aligned.
        nullFlags[3] = random() % 10 < 3 ? -1 : 0;
        const int repeat = 1 + static_cast<int>(random() % 3);
        note.Length = 0;
        // Each piece of 32 hex digits starts at the previous end, overwriting the terminator, so
        // Length becomes 32, 64 or 96.
        for (int r = 0; r < repeat; ++r)
            note.Length =
                static_cast<short>(note.Length + std::snprintf(note.Text + note.Length, 40, "%016llx%016llx",
                                                               static_cast<unsigned long long>(random()),
                                                               static_cast<unsigned long long>(random())));
        // An integer in [-32000000, 31999999] divided by 64 gives an exact multiple of 1/64 within
        // about ±500000; 64 becomes 1.0.
        amount = static_cast<double>(static_cast<long long>(random() % 64000000) - 32000000) / 64.0;
        price = static_cast<ISC_INT64>(random() % 1000000000000LL);
        std::tm when{};
        // tm_year counts from 1900, giving years 1950 to 2028. Days stop at 28, so every month is
        // valid.
        when.tm_year = 50 + static_cast<int>(random() % 79);
        when.tm_mon = static_cast<int>(random() % 12);
        when.tm_mday = 1 + static_cast<int>(random() % 28);
        when.tm_hour = static_cast<int>(random() % 24);
        when.tm_min = static_cast<int>(random() % 60);
        when.tm_sec = static_cast<int>(random() % 60);
        // The same moment is encoded both as a timestamp and as the date of the date column.
        isc_encode_timestamp(&when, &stamp);
        isc_encode_sql_date(&when, &day);
        flag = static_cast<char>(random() & 1);
        big = static_cast<ISC_INT64>(random() >> 2);
        isc_dsql_execute(status, &tr, &stmt, SQLDA_VERSION1, in);
        Check(status, "execute");
        // Each full block commits and starts a fresh transaction. The commit after the loop covers
        // the remainder, and commits an empty transaction when ROWS is a multiple of COMMIT.
        if (row % commitEvery == 0) {
            isc_commit_transaction(status, &tr);
            Check(status, "commit");
            isc_start_transaction(status, &tr, 1, &db, 0, nullptr);
            Check(status, "start");
        }
    }
    isc_commit_transaction(status, &tr);
    Check(status, "commit");
    // The time covers rows and commits only, not attaching, preparing, freeing or detaching.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    isc_dsql_free_statement(status, &stmt, DSQL_drop);
    isc_detach_database(status, &db);
    std::printf("%ld rows in %.2f s\n", rows, seconds);
    return 0;
}
