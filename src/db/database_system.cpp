/*
 * Holds a fixed table of the supported database systems: each TDatabaseSystem row gives a
 * provider's name, format key, connection options, name quoting, catalog queries, literal forms,
 * sequence handling, run lock and identity queries. MakeSystems builds the rows, and
 * DatabaseSystems keeps them in a function-local static built on first use, so references into it
 * stay valid for the life of the program. DatabaseSystem, SystemOfFormat and SystemOfProvider
 * search that table by type, by exact format or by provider name without regard to case. When
 * nothing matches, they return one shared default-constructed row. QuotedName and QuotedColumns
 * turn names into a row's quoted form.
 */
#include "db/database_system.h"

namespace {

// On Windows the client library ships next to the program; elsewhere it is the system's.
#ifdef Q_OS_WIN
const QString kFirebirdClientLibrary = QStringLiteral("fbclient.dll");
// Goes into the Firebird row's ClientLibraryBesideProgram, next to the library name chosen on the
// same platform test.
constexpr bool kFirebirdClientBesideProgram = true;
#else
const QString kFirebirdClientLibrary = QStringLiteral("libfbclient.so.2");
constexpr bool kFirebirdClientBesideProgram = false;
#endif

// Text forms of boolean provider options, shared by the option maps and by DirectOn/DirectOff
// below.
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

// Sequences owned by a column (serial, identity) and sequences a column's default draws from.
TSequenceForms PostgresSequences()
{
    // The first branch takes sequences that depend on the table's column with deptype 'a' or 'i',
    // which is how serial and identity columns own them. The second takes sequences that a column
    // default's pg_attrdef entry depends on. Only ascending sequences are kept, and union drops a
    // pair found by both branches. LastValue gives the last number handed out: a fresh sequence
    // starting at 1 has is_called false and last_value 1, so it reports 1 - 1 = 0. Advance uses
    // setval, after which nextval gives {highest} plus the increment.
    return {
        .Catalog = QStringLiteral(
            "select quote_ident(a.attname), d.objid::regclass::text, 'S', '' "
            "from pg_depend d "
            "join pg_attribute a on a.attrelid = d.refobjid and a.attnum = d.refobjsubid "
            "join pg_sequence s on s.seqrelid = d.objid "
            "where d.classid = 'pg_class'::regclass and d.refclassid = 'pg_class'::regclass "
            "and d.deptype in ('a', 'i') and d.refobjid = {tableText}::regclass and s.seqincrement > 0 "
            "union "
            "select quote_ident(a.attname), d.refobjid::regclass::text, 'S', '' "
            "from pg_attrdef ad "
            "join pg_attribute a on a.attrelid = ad.adrelid and a.attnum = ad.adnum "
            "join pg_depend d on d.classid = 'pg_attrdef'::regclass and d.objid = ad.oid "
            "and d.refclassid = 'pg_class'::regclass "
            "join pg_sequence s on s.seqrelid = d.refobjid "
            "where ad.adrelid = {tableText}::regclass and s.seqincrement > 0 "
            "order by 1, 2"),
        .LastValue =
            QStringLiteral("select case when s.is_called then s.last_value "
                           "else s.last_value - p.seqincrement end "
                           "from {sequence} s, pg_sequence p where p.seqrelid = {sequenceText}::regclass"),
        .Advance = {QStringLiteral("select setval({sequenceText}::regclass, {highest})")},
    };
}

// Identity columns, and sequences that the table's single-column primary key takes from a default
// or an insert trigger (the catalog links a sequence to the table or trigger, not to a column).
// NEXTVAL gives the sequence's value at the cost of one number.
TSequenceForms OracleSequences()
{
    // Each catalog row gives the quoted column, the quoted sequence, a kind ('I' identity, 'S'
    // sequence) and a clause. For identities the clause is generation_type plus " ON NULL" when
    // default_on_null is YES, and it fills {clause} in AdvanceIdentity so the column keeps its
    // generation rule. Sequence rows come only when the primary key has exactly one column, and
    // names starting with ISEQ$$ are left out. Names are quoted as the catalog stores them, since
    // FoldsToUpper marks that unquoted names are read in capitals.
    return {
        .Catalog = QStringLiteral(
            "select '\"' || ic.column_name || '\"', '\"' || ic.sequence_name || '\"', 'I', "
            "ic.generation_type || decode(tc.default_on_null, 'YES', ' ON NULL', '') "
            "from user_tab_identity_cols ic "
            "join user_tab_columns tc on tc.table_name = ic.table_name and tc.column_name = ic.column_name "
            "where ic.table_name = {tableName} "
            "union "
            "select '\"' || kc.column_name || '\"', '\"' || d.referenced_name || '\"', 'S', '' "
            "from user_constraints pk "
            "join user_cons_columns kc on kc.constraint_name = pk.constraint_name "
            "join user_dependencies d on d.referenced_type = 'SEQUENCE' and d.referenced_owner = user "
            "and ((d.type = 'TABLE' and d.name = pk.table_name) or (d.type = 'TRIGGER' and d.name in "
            "(select trigger_name from user_triggers where table_name = pk.table_name "
            "and triggering_event like '%INSERT%'))) "
            "where pk.table_name = {tableName} and pk.constraint_type = 'P' "
            "and d.referenced_name not like 'ISEQ$$%' "
            "and 1 = (select count(*) from user_cons_columns k2 "
            "where k2.constraint_name = pk.constraint_name)"),
        .LastValue = QStringLiteral("select {sequence}.nextval from dual"),
        .Advance = {QStringLiteral("alter sequence {sequence} restart start with {next}")},
        .AdvanceIdentity = {QStringLiteral(
            "alter table {table} modify ({column} generated {clause} as identity (start with {next}))")},
        .FoldsToUpper = true,
    };
}

// A trigger's source, without blanks or line breaks, names the assignment of the column from the
// generator; the generator may stand bare or in double quotes (CONTAINING ignores the case).
QString FirebirdTriggerAssigns(const QString& between, const QString& after)
{
    // Strips spaces, tabs, line feeds and carriage returns from the trigger source, so spacing in
    // the trigger cannot hide a match.
    const QString source =
        QStringLiteral("replace(replace(replace(replace(t.rdb$trigger_source, ' ', ''), ascii_char(9), ''), "
                       "ascii_char(10), ''), ascii_char(13), '')");
    // The match text starts with NEW., the column name trimmed of the catalog's padding, and then
    // the caller's text between column and generator.
    const QString head = QStringLiteral("'NEW.' || trim(f.rdb$field_name) || ") + between;
    // Joins two tests with OR: the generator name bare, or in double quotes with its inner spaces
    // removed like the source's, each followed by the caller's text. Example: between '=GEN_ID('
    // and after ',' for column ID and generator G make NEW.ID=GEN_ID(G, which a trigger reading
    // "NEW.ID = GEN_ID(G, 1)" contains.
    return QStringLiteral("(%1 containing %2 || trim(d.rdb$depended_on_name) || %3 or "
                          "%1 containing %2 || '\"' || replace(trim(d.rdb$depended_on_name), ' ', '') || "
                          "'\"' || %3)")
        .arg(source, head, after);
}

// Identity columns, and generators that a before-insert trigger assigns to a column
// ("NEW.ID = GEN_ID(G, 1)" or "NEW.ID = NEXT VALUE FOR G"). GEN_ID moves a generator by a distance
// the same way on every server version; an identity is restarted past the highest value, as the
// versions differ in whether the restart value itself comes next.
TSequenceForms FirebirdSequences()
{
    // The first branch takes identity columns, the fields whose rdb$generator_name is set, as kind
    // 'I'. The second takes generators that the table's triggers depend on and whose source
    // assigns them to a column in either of the two written forms, as kind 'S'. LastValue calls
    // gen_id with 0, which reads the generator without moving it. Advance moves it by {delta}, and
    // AdvanceIdentity restarts the identity column at {next}.
    return {
        .Catalog =
            QStringLiteral(
                "select '\"' || trim(f.rdb$field_name) || '\"', '\"' || trim(f.rdb$generator_name) || '\"', "
                "'I', '' from rdb$relation_fields f "
                "where f.rdb$relation_name = {tableName} and f.rdb$generator_name is not null "
                "union "
                "select '\"' || trim(f.rdb$field_name) || '\"', '\"' || trim(d.rdb$depended_on_name) || "
                "'\"', "
                "'S', '' from rdb$triggers t "
                "join rdb$dependencies d on d.rdb$dependent_name = t.rdb$trigger_name "
                "and d.rdb$dependent_type = 2 and d.rdb$depended_on_type = 14 "
                "join rdb$relation_fields f on f.rdb$relation_name = t.rdb$relation_name "
                "where t.rdb$relation_name = {tableName} and t.rdb$trigger_type in (1, 17, 25, 113) "
                "and (") +
            FirebirdTriggerAssigns(QStringLiteral("'=GEN_ID('"), QStringLiteral("','")) +
            QStringLiteral(" or ") +
            FirebirdTriggerAssigns(QStringLiteral("'=NEXTVALUEFOR'"), QStringLiteral("''")) +
            QStringLiteral(")"),
        .LastValue = QStringLiteral("select gen_id({sequence}, 0) from rdb$database"),
        .Advance = {QStringLiteral("select gen_id({sequence}, {delta}) from rdb$database")},
        .AdvanceIdentity = {QStringLiteral("alter table {table} alter column {column} restart with {next}")},
        .FoldsToUpper = true,
    };
}

// Builds one row per provider with designated initializers, so every field not named keeps the
// default from TDatabaseSystem's declaration, and the named fields must appear in declaration
// order. The lookups below return the first row that matches.
std::vector<TDatabaseSystem> MakeSystems()
{
    std::vector<TDatabaseSystem> rows;

    // Access is a file database. FileFilter holds description and pattern pairs, each part
    // separated by "|". Names are quoted in square brackets, and dates and times are written as
    // serial numbers.
    rows.push_back({
        .Type = dbpAccess,
        .Format = QStringLiteral("MSACCESS"),
        .ProviderName = QStringLiteral("Access"),
        .IsFile = true,
        .BuiltInLogin = true,
        .CompletesConnectString = true,
        .DefaultOptions = {{QStringLiteral("Access.ConnectionTimeout"), QStringLiteral("15")},
                           {QStringLiteral("Access.UseUnicode"), kFalse},
                           {QStringLiteral("Access.ExtendedAnsiSQL"), kFalse},
                           {QStringLiteral("Access.ExclusiveLock"), kFalse},
                           {QStringLiteral("Access.ForceCreateDatabase"), kFalse}},
        .OfferedByConfigTool = true,
        .FileFilter = QStringLiteral("Access-Datenbanken (*.mdb, *.accdb)|*.mdb;*.accdb|"
                                     "Access 2007-Dateien (*.mdb)|*.mdb|"
                                     "Access 2010-Dateien (*.accdb)|*.accdb"),
        .NameQuoteOpen = QStringLiteral("["),
        .NameQuoteClose = QStringLiteral("]"),
        .Literals = {.DateForm = dfSerialNumber, .TimeForm = tfSerialNumber, .BinaryForm = bfHexPrefix},
    });

    // SQLite is a file database whose Direct option takes True or False. PrimaryKeySql orders by
    // pk, which numbers a composite key's columns in key order, so the list comes out in key
    // order.
    rows.push_back({
        .Type = dbpSQLite,
        .Format = QStringLiteral("SQLITE"),
        .ProviderName = QStringLiteral("SQLite"),
        .IsFile = true,
        .TriesDatabaseKey = true,
        .CompletesConnectString = true,
        .DirectOption = QStringLiteral("SQLite.Direct"),
        .DirectOn = kTrue,
        .DirectOff = kFalse,
        // The encoding of stored texts that are not UTF-8, where the user names one for this file.
        .FileOptions = {QStringLiteral("SQLite.TextEncoding")},
        .OfferedByConfigTool = true,
        .ConfigToolShowsDirect = true,
        .FileFilter = QStringLiteral("SQLite-Datenbanken (*.db, *.sqlite, *.sqlite3)|*.db;*.sqlite;*.sqlite3|"
                                     "Alle Dateien (*)|*"),
        .NameQuoteOpen = QStringLiteral("\""),
        .NameQuoteClose = QStringLiteral("\""),
        .TableCatalogSql = QStringLiteral("select name from sqlite_master where type in ('table', 'view')"),
        .Literals = {.BinaryFloats = true, .TextDates = true, .RawTextBytes = true},
        .PrimaryKeySql =
            QStringLiteral("select name from pragma_table_info({tableText}) where pk > 0 order by pk"),
        // One writer at a time: the others would wait for the file's lock or be refused.
        .ParallelReads = true,
    });

    // SQL Server switches direct mode through the Provider option, between prDirect and prAuto.
    // Its PrimaryKeySql matches on the table name only and lists columns by their ordinal position
    // within the key.
    rows.push_back({
        .Type = dbpMSSQL,
        .Format = QStringLiteral("MSSQL"),
        .ProviderName = QStringLiteral("SQL Server"),
        .DirectOption = QStringLiteral("SQL Server.Provider"),
        .DirectOn = QStringLiteral("prDirect"),
        .DirectOff = QStringLiteral("prAuto"),
        .OfferedByConfigTool = true,
        .HasSchema = true,
        .NameQuoteOpen = QStringLiteral("["),
        .NameQuoteClose = QStringLiteral("]"),
        // The user's default schema and dbo, which is where a name without a schema is looked for.
        .TableCatalogSql = QStringLiteral("select name from sys.objects where type in ('U', 'V', 'SN') "
                                          "and schema_id in (schema_id(), schema_id('dbo'))"),
        .Literals = {.DateForm = dfCompactDate, .BinaryForm = bfHexPrefix, .NationalNonAscii = true},
        .DefaultPort = 1433,
        .PrimaryKeySql = QStringLiteral(
            "select k.column_name from information_schema.table_constraints c join "
            "information_schema.key_column_usage k on k.constraint_name = c.constraint_name "
            "and k.table_schema = c.table_schema and k.table_name = c.table_name where "
            "c.constraint_type = 'PRIMARY KEY' and c.table_name = {tableText} order by k.ordinal_position"),
        .ParallelReads = true,
        .ParallelWrites = true,
        .ForeignKeysSql =
            QStringLiteral("select object_name(parent_object_id), object_name(referenced_object_id) "
                           "from sys.foreign_keys"),
    });

    // Firebird takes its client library by the platform choice above, and fixed options that the
    // user cannot change.
    rows.push_back({
        .Type = dbpFirebird,
        .Format = QStringLiteral("FIREBIRD"),
        .ProviderName = QStringLiteral("InterBase"),
        .CompletesConnectString = true,
        .ClientLibraryOption = QStringLiteral("Interbase.ClientLibrary"),
        .ClientLibrary = kFirebirdClientLibrary,
        .ClientLibraryBesideProgram = kFirebirdClientBesideProgram,
        // The provider connects in UTF8 whatever the character set option says (see fb_driver.h).
        .FixedOptions = {{QStringLiteral("Interbase.Charset"), QStringLiteral("WIN1252")},
                         {QStringLiteral("Interbase.UseUnicode"), kTrue}},
        .OfferedByConfigTool = true,
        // A quoted name keeps its letter case, and an unquoted one is read in capitals: a list name
        // must be found in the catalog and quoted, or "VNH_Mix" would never reach its table. The
        // catalog pads names to its field's width.
        .NameQuoteOpen = QStringLiteral("\""),
        .NameQuoteClose = QStringLiteral("\""),
        .TableCatalogSql = QStringLiteral("select trim(rdb$relation_name) from rdb$relations "
                                          "where coalesce(rdb$system_flag, 0) = 0"),
        .Literals = {.DateForm = dfIsoDateOnly,
                     .SecondFractions = true,
                     .BooleanWords = true,
                     .TinyFloatsAsQuotients = true,
                     .ExponentSignedZero = true,
                     .LongTextsAsBlobs = true},
        .Sequences = FirebirdSequences(),
        // Firebird has no named locks: the lock is an attachment carrying the run lock's name as its
        // process name, found through the monitoring tables. A second run sees it where its user may
        // see other users' attachments (the same user, the database's owner, an administrator), and
        // the server ends it with the attachment of a run killed hard. Two runs starting at the same
        // moment may both see the other and both refuse, never both go on.
        .RunLockStatement = QStringLiteral(
            "select case when exists (select 1 from mon$attachments where mon$remote_process = "
            "'VNH_Transfer run lock' and mon$attachment_id <> current_connection) then 0 else 1 end "
            "from rdb$database"),
        .RunLockSessionOptions = {{QStringLiteral("Interbase.ProcessName"),
                                   QStringLiteral("VNH_Transfer run lock")}},
        .DefaultPort = 3050,
        // The file the server opened, whichever alias or path led to it.
        .Identity = {.DatabaseSql = QStringLiteral("select mon$database_name from mon$database"),
                     .DatabaseCase = ncKeptUnlessDriveLetter},
        // The name as the catalog spells it, else as written without quotes, which is kept in capitals.
        .PrimaryKeySql = QStringLiteral("select trim(s.rdb$field_name) from rdb$relation_constraints c join "
                                        "rdb$index_segments s on s.rdb$index_name = c.rdb$index_name where "
                                        "c.rdb$constraint_type = 'PRIMARY KEY' and c.rdb$relation_name = "
                                        "coalesce((select first 1 r.rdb$relation_name from rdb$relations r "
                                        "where r.rdb$relation_name = {tableText}), upper({tableText})) "
                                        "order by s.rdb$field_position"),
        .IgnoresSkipList = true,
        .ParallelReads = true,
        .ParallelWrites = true,
        .ForeignKeysSql = QStringLiteral(
            "select trim(c.rdb$relation_name), trim(p.rdb$relation_name) from rdb$relation_constraints c "
            "join rdb$ref_constraints r on r.rdb$constraint_name = c.rdb$constraint_name "
            "join rdb$relation_constraints p on p.rdb$constraint_name = r.rdb$const_name_uq "
            "where c.rdb$constraint_type = 'FOREIGN KEY'"),
    });

    // Oracle needs no database name, and it sets the session's date format on connecting.
    // OracleSequences supplies the catalog of identities and key sequences.
    rows.push_back({
        .Type = dbpOracle,
        .Format = QStringLiteral("ORACLE"),
        .ProviderName = QStringLiteral("Oracle"),
        .DirectOption = QStringLiteral("Oracle.Direct"),
        .DirectOn = kTrue,
        .DirectOff = kFalse,
        .OfferedByConfigTool = true,
        .ConfigToolShowsDirect = true,
        .DatabaseRequired = false,
        .NameQuoteOpen = QStringLiteral("\""),
        .NameQuoteClose = QStringLiteral("\""),
        .TableCatalogSql = QStringLiteral("select table_name from user_tables union select view_name from "
                                          "user_views union select synonym_name from user_synonyms"),
        .Literals = {.TimeForm = tfDateTime, .BinaryForm = bfHexToRawCall},
        .Sequences = OracleSequences(),
        .SessionSetUp = {{QStringLiteral("ALTER SESSION SET nls_date_format = 'YYYY-MM-DD HH24:MI:SS'"),
                          false}},
        .DefaultPort = 1521,
        .PrimaryKeySql =
            QStringLiteral("select cc.column_name from user_constraints c join user_cons_columns cc on "
                           "cc.constraint_name = c.constraint_name where c.constraint_type = 'P' and "
                           "c.table_name = coalesce((select max(t.table_name) from user_tables t "
                           "where t.table_name = {tableText}), upper({tableText})) order by cc.position"),
        .ParallelReads = true,
        .ParallelWrites = true,
        .ForeignKeysSql =
            QStringLiteral("select c.table_name, p.table_name from user_constraints c join "
                           "user_constraints p on p.owner = c.r_owner and "
                           "p.constraint_name = c.r_constraint_name where c.constraint_type = 'R'"),
    });

    // MySQL turns unique checks off when a session is set up and back on when it is torn down.
    // Names are quoted with backticks, and backslashes in literals are handled as the server's
    // mode requires.
    rows.push_back({
        .Type = dbpMySQL,
        .Format = QStringLiteral("MYSQL"),
        .ProviderName = QStringLiteral("MySQL"),
        .CompletesConnectString = true,
        .OfferedByConfigTool = true,
        .NameQuoteOpen = QStringLiteral("`"),
        .NameQuoteClose = QStringLiteral("`"),
        .TableCatalogSql = QStringLiteral("select table_name from information_schema.tables "
                                          "where table_schema = database()"),
        .Literals = {.ModalBackslash = true, .SecondFractions = true},
        .SessionSetUp = {{QStringLiteral("SET UNIQUE_CHECKS=0"), true}},
        .SessionTearDown = {{QStringLiteral("SET UNIQUE_CHECKS=1"), true}},
        // Lock names are the server's, not the database's: the database's name goes into it.
        .RunLockStatement = QStringLiteral("select get_lock(concat('VNH_Transfer_', md5(database())), 0)"),
        .StatementLimitQuery = QStringLiteral("select @@max_allowed_packet"),
        .StatementLimitName = QStringLiteral("max_allowed_packet"),
        .DefaultPort = 3306,
        .Identity = {.ServerKeys = {{QStringLiteral("server uuid"), QStringLiteral("select @@server_uuid")},
                                    {QStringLiteral("data directory"),
                                     QStringLiteral(
                                         "select concat(@@hostname, ':', @@datadir, ':', @@port)")}},
                     .DatabaseSql = QStringLiteral("select database()"),
                     .DatabaseCase = ncKept},
        .PrimaryKeySql = QStringLiteral("select column_name from information_schema.key_column_usage where "
                                        "table_schema = database() and table_name = {tableText} "
                                        "and constraint_name = 'PRIMARY' order by ordinal_position"),
        .ParallelReads = true,
        .ParallelWrites = true,
        .ForeignKeysSql = QStringLiteral("select table_name, referenced_table_name from "
                                         "information_schema.referential_constraints "
                                         "where constraint_schema = database()"),
    });

    // NexusDB sets only literal forms: with no quote characters QuotedName returns names
    // unchanged, and no catalog, key or lock queries are given.
    rows.push_back({
        .Type = dbpNexusDB,
        .Format = QStringLiteral("NEXUSDB"),
        .ProviderName = QStringLiteral("NexusDB"),
        .Literals = {.DateForm = dfIsoDateTime, .BinaryForm = bfNone},
    });

    // PostgreSQL requires a schema, given through the Schema option, and checks the version table.
    // Its fixed connection defaults include a 15-second timeout, IPv4 and SSL disabled.
    rows.push_back({
        .Type = dbpPostgreSQL,
        .Format = QStringLiteral("POSTGRESQL"),
        .ProviderName = QStringLiteral("PostgreSQL"),
        .DefaultOptions = {{QStringLiteral("PostgreSQL.ConnectionTimeout"), QStringLiteral("15")},
                           {QStringLiteral("PostgreSQL.IPVersion"), QStringLiteral("ivIPv4")},
                           {QStringLiteral("PostgreSQL.SSLMode"), QStringLiteral("smDisable")},
                           {QStringLiteral("PostgreSQL.UseHttp"), kFalse},
                           {QStringLiteral("PostgreSQL.HttpTrustServerCertificate"), kFalse},
                           {QStringLiteral("PostgreSQL.ProxyPort"), QStringLiteral("0")},
                           {QStringLiteral("PostgreSQL.ProtocolVersion"), QStringLiteral("pvAuto")},
                           {QStringLiteral("PostgreSQL.UseUnicode"), kTrue},
                           {QStringLiteral("PostgreSQL.MultipleConnections"), kTrue},
                           {QStringLiteral("PostgreSQL.UuidWithBraces"), kTrue}},
        .OfferedByConfigTool = true,
        .HasSchema = true,
        .SchemaOption = QStringLiteral("PostgreSQL.Schema"),
        .SchemaRequired = true,
        .ChecksVersionTable = true,
        .NameQuoteOpen = QStringLiteral("\""),
        .NameQuoteClose = QStringLiteral("\""),
        // The tables of the schemas on the search path, which is what an unqualified name finds.
        .TableCatalogSql = QStringLiteral("select c.relname from pg_catalog.pg_class c "
                                          "where c.relkind in ('r', 'p', 'v', 'm', 'f') "
                                          "and pg_catalog.pg_table_is_visible(c.oid)"),
        .Literals = {.BinaryForm = bfByteaHex,
                     .QuotedSignedZero = true,
                     .NoNulInText = true,
                     .SecondFractions = true},
        .Sequences = PostgresSequences(),
        .KeepsNegativeZero = true,
        // Advisory locks belong to the database the session is connected to.
        .RunLockStatement = QStringLiteral(
            "select case when pg_try_advisory_lock(hashtext('VNH_Transfer')) then 1 else 0 end"),
        .DefaultPort = 5432,
        .Identity = {.ServerKeys = {{QStringLiteral("system identifier"),
                                     QStringLiteral(
                                         "select system_identifier::text from pg_control_system()")},
                                    {QStringLiteral("data directory"),
                                     QStringLiteral("select current_setting('data_directory') || ':' || "
                                                    "current_setting('port')")}},
                     .DatabaseSql = QStringLiteral("select current_database()"),
                     .DatabaseCase = ncKept},
        // The name as the list spells it, or folded as an unquoted name is.
        .PrimaryKeySql =
            QStringLiteral("select a.attname from pg_index i join pg_attribute a on a.attrelid = i.indrelid "
                           "and a.attnum = any(i.indkey) where i.indisprimary and i.indrelid = "
                           "coalesce(to_regclass(quote_ident({tableText})), to_regclass({tableText})) "
                           "order by array_position(i.indkey::int2[], a.attnum)"),
        .ParallelReads = true,
        .ParallelWrites = true,
        .ForeignKeysSql = QStringLiteral("select c.relname, p.relname from pg_catalog.pg_constraint k "
                                         "join pg_catalog.pg_class c on c.oid = k.conrelid "
                                         "join pg_catalog.pg_class p on p.oid = k.confrelid "
                                         "where k.contype = 'f'"),
    });

    // The vector is moved into the static in DatabaseSystems, which builds it once.
    return rows;
}

// The row given for a type, format or provider that no table row matches: all fields keep their
// declared defaults. Being a function-local static, its reference stays valid after return.
const TDatabaseSystem& UnknownSystem()
{
    static const TDatabaseSystem unknown;
    return unknown;
}

} // namespace

// A row with no opening quote does not quote. Otherwise the closing quote inside the name is
// doubled. Example: for Access, a]b becomes [a]]b].
QString QuotedName(const TDatabaseSystem& system, const QString& name)
{
    if (system.NameQuoteOpen.isEmpty())
        return name;
    QString inner = name;
    inner.replace(system.NameQuoteClose, system.NameQuoteClose + system.NameQuoteClose);
    return system.NameQuoteOpen + inner + system.NameQuoteClose;
}

// Gives one entry per name, in the same order: the name spelled as it appears in columns and
// quoted, or the name as given and unquoted when no spelling fits.
QStringList QuotedColumns(const TDatabaseSystem& system, const QStringList& names, const QStringList& columns)
{
    QStringList quoted;
    for (const QString& name : names) {
        QString spelled;
        // An exact, case-sensitive match wins over any case-insensitive one.
        if (columns.contains(name)) {
            spelled = name;
        } else {
            QStringList found;
            for (const QString& column : columns) {
                // Identical spellings count once, so a column listed twice still gives one
                // candidate. Example: name id with columns ID and ID gives ID quoted, while
                // columns Id and ID give two candidates and id stays bare.
                if (column.compare(name, Qt::CaseInsensitive) == 0 && !found.contains(column))
                    found << column;
            }
            // Zero candidates or more than one leave spelled empty, and the name is passed on
            // unchanged without quotes.
            if (found.size() == 1)
                spelled = found.first();
        }
        quoted << (spelled.isEmpty() ? name : QuotedName(system, spelled));
    }
    return quoted;
}

// Built on the first call only; C++ runs the initialization of a function-local static once, even
// when threads race.
const std::vector<TDatabaseSystem>& DatabaseSystems()
{
    static const std::vector<TDatabaseSystem> rows = MakeSystems();
    return rows;
}

// Linear search in table order; the first row with the type wins, else the unknown row.
const TDatabaseSystem& DatabaseSystem(TDBProviderType type)
{
    for (const TDatabaseSystem& system : DatabaseSystems()) {
        if (system.Type == type)
            return system;
    }
    return UnknownSystem();
}

// Compares the format key with its case kept, so "mssql" finds no row and gives the unknown row.
const TDatabaseSystem& SystemOfFormat(const QString& format)
{
    for (const TDatabaseSystem& system : DatabaseSystems()) {
        if (format == system.Format)
            return system;
    }
    return UnknownSystem();
}

// Compares without regard to case. Example: "Interbase", as the option names spell it, still finds
// the Firebird row, whose ProviderName is "InterBase".
const TDatabaseSystem& SystemOfProvider(const QString& providerName)
{
    for (const TDatabaseSystem& system : DatabaseSystems()) {
        if (providerName.compare(system.ProviderName, Qt::CaseInsensitive) == 0)
            return system;
    }
    return UnknownSystem();
}
