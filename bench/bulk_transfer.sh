#!/usr/bin/env bash
# Loads one table of 1,000,000 rows (integer key, integer, varchar(40), text with NULLs, double,
# numeric(18,6), timestamp, date, boolean, bigint; fixed seed; dates before 2030, which the
# statement builder writes unchanged) in several ways and prints, side by side, wall time, CPU time
# (user and system, of the command and its children: not the servers'), rows per second and peak
# resident memory:
#   - VNH_Transfer headless, for every transaction buffer of VNH_BENCH_BUFFERS (default "100 10000";
#     100 is the program's default): PostgreSQL to PostgreSQL, SQLite to PostgreSQL, PostgreSQL to
#     SQLite (a file in the default rollback-journal mode, and one in WAL mode), and SQLite to
#     SQLite (only with the largest buffer unless VNH_BENCH_SQLITE_ALL=1)
#   - beside them: a COPY ... TO STDOUT | COPY ... FROM STDIN pipe between the two PostgreSQL
#     databases, pgloader (Debian package, installed here if missing) from the SQLite copy, and
#     psql's \copy ... to stdout (csv) into sqlite3's .import
#   - unless VNH_BENCH_REFUSED=0: VNH_Transfer PostgreSQL to PostgreSQL into a target that refuses
#     1% of the rows, spread over the table, in batches and with one statement per row (--row-by-row)
# and checks that each target holds what it should (PostgreSQL: content hash against the source, and
# the two 1% runs give the same target and error log; SQLite: the row count).
#
#   bench/bulk_transfer.sh [ROWS] [BAD_ROWS]
#
# The PostgreSQL server keeps its durable defaults (fsync and synchronous_commit on), as users run
# it: these are the figures. VNH_BENCH_FAST_SERVER=1 runs on a server without them instead (the
# tests' server); its figures are labelled so. SQLite target files keep their default level
# (synchronous FULL).
# The runs are repeated VNH_BENCH_REPEAT times (default 3), in turns, and their median wall time
# counts: the timings of a shared 2-core machine vary by a third from run to run. Every run's time
# is listed.
# ROWS defaults to 1000000; BAD_ROWS (default 0) rows of the table are refused by a PostgreSQL target
# as well. The script starts a PostgreSQL server of its own (scripts/services.sh) and stops it at
# the end; VNH_BENCH_USE_SERVER=1 uses the server named by VNH_TEST_PG_* instead.
# VNH_BUILD_DIR: build folder (default build/). VNH_BENCH_OLD: another VNH_Transfer (e.g. one built
# from an earlier commit) that does every VNH_Transfer run as well, listed as "old".
set -euo pipefail

rows=${1:-1000000}
bad=${2:-0}
read -r -a buffers <<<"${VNH_BENCH_BUFFERS:-100 10000}"
old_program=${VNH_BENCH_OLD:-}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VNH_BUILD_DIR:-$root/build}

"$root/scripts/setup" >/dev/null
if ! command -v pgloader >/dev/null; then
  echo "installing pgloader ..."
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q pgloader >/dev/null ||
    echo "pgloader could not be installed: its run is left out" >&2
fi
echo "building VNH_Transfer in $build ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target VNH_Transfer >/dev/null
program=$build/src/transfer/VNH_Transfer

# shellcheck source=../scripts/services.sh
source "$root/scripts/services.sh"
# shellcheck source=bench_data.sh
source "$root/bench/bench_data.sh"
own_server=0
server_kind="durable server (fsync, synchronous_commit on)"
if [ "${VNH_BENCH_FAST_SERVER:-0}" = 1 ]; then
  server_kind="NOT durable server (fsync, synchronous_commit, full_page_writes off)"
fi
if [ "${VNH_BENCH_USE_SERVER:-0}" != 1 ]; then
  [ "${VNH_BENCH_FAST_SERVER:-0}" = 1 ] || export VNH_PG_DURABLE=1
  start_postgres >/dev/null
  own_server=1
fi
export PGHOST=$VNH_TEST_PG_HOST PGPORT=$VNH_TEST_PG_PORT PGUSER=$VNH_TEST_PG_USER
# The configuration files hold no password: libpq takes it from PGPASSWORD.
export PGPASSWORD=$VNH_TEST_PG_PASSWORD

work=$(mktemp -d)
chmod 755 "$work"
src=vnh_bulk_src_$$
dst=vnh_bulk_dst_$$
cleanup() {
  psql -X -q -d postgres -c "drop database if exists $src with (force)" \
    -c "drop database if exists $dst with (force)" >/dev/null 2>&1 || true
  rm -rf "$work"
  if [ "$own_server" = 1 ]; then stop_services; fi
}
trap cleanup EXIT

sql() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "$@"; }

# The rows a target refuses: every period-th key, spread over the table.
refusing_table() {
  local refused=$1
  if [ "$refused" -gt 0 ]; then
    echo "create table VNH_Bench ($bench_columns, check (ID % $((rows / refused)) <> 7))"
  else
    echo "create table VNH_Bench ($bench_columns)"
  fi
}

sql -d postgres -c "create database $src" -c "create database $dst"
echo "building $rows rows ..."
bench_fill_pg "$src" "$rows"

# The SQLite copy, with NULL kept apart from the empty text and booleans as 0 and 1. The doubles are
# sixty-fourths, whose short decimal texts SQLite reads exactly (longer ones it may round twice).
sql -d "$src" -c "copy (select ID, N, Name, coalesce(Note, E'\\\\N'), Amount, Price, Stamp, Day, Flag::int, Big
                        from VNH_Bench order by ID) to stdout (format csv)" >"$work/bench.csv"
sqlite3 -batch -bail "$work/src.sqlite" <<SQL
create table VNH_Bench (ID integer primary key, N integer, Name varchar(40), Note text,
  Amount double precision, Price numeric(18,6), Stamp timestamp, Day date, Flag boolean, Big bigint);
create temp table staging (ID, N, Name, Note, Amount, Price, Stamp, Day, Flag, Big);
.mode csv
.import $work/bench.csv staging
insert into VNH_Bench select cast(ID as integer), cast(N as integer), Name, nullif(Note, '\\N'),
  cast(Amount as real), Price, Stamp, Day, cast(Flag as integer), cast(Big as integer) from staging;
SQL
rm -f "$work/bench.csv"

write_pg_config "$work/src.vdbcfg" "$src"
write_pg_config "$work/dst.vdbcfg" "$dst"
printf '[Korvinconnection]\r\nProviderName=SQLITE\r\nProviderType=SQLITE\r\nDatabase=%s\r\nDirect=1\r\n' \
  "$work/src.sqlite" >"$work/sqlite.vdbcfg"
printf '[Korvinconnection]\r\nProviderName=SQLITE\r\nProviderType=SQLITE\r\nDatabase=%s\r\nDirect=1\r\n' \
  "$work/dst.sqlite" >"$work/sqlite_dst.vdbcfg"
printf 'VNH_Bench;+\r\n' >"$work/tables.txt"

# Content of the table as one hash, in key order; rows the target refuses are left out of the source's.
content_hash() { # database, refused rows
  local where="true"
  [ "$2" -gt 0 ] && where="ID % $((rows / $2)) <> 7"
  sql -d "$1" -At -c "select md5(coalesce(string_agg(t::text, E'\n' order by ID), '')) from VNH_Bench t where $where"
}

results=()
names=() # the runs in order, each once
# Runs a command under GNU time with a fresh target table; records wall time, peak memory and checks.
measure() { # name, target (pg or sqlite), refused rows, command...
  local name=$1 target=$2 refused=$3
  shift 3
  if [ "$target" = pg ]; then
    sql -d "$dst" -c "drop table if exists VNH_Bench" -c "$(refusing_table "$refused")"
    sql -d "$dst" -c "checkpoint" >/dev/null 2>&1 || true
  else
    rm -f "$work/dst.sqlite" "$work/dst.sqlite-journal" "$work/dst.sqlite-wal" "$work/dst.sqlite-shm"
    local mode=""
    [ "$target" = sqlitewal ] && mode="pragma journal_mode = wal;"
    sqlite3 -batch -bail "$work/dst.sqlite" "$mode create table VNH_Bench ($bench_columns)" >/dev/null
  fi
  sync
  local status wall peak loaded expected check
  timed "$work/time.txt" "$work/run.log" "$@"
  expected=$((rows - refused))
  if [ "$target" = pg ]; then
    loaded=$(sql -d "$dst" -At -c "select count(*) from VNH_Bench")
    if [ "$(content_hash "$dst" 0)" = "$(content_hash "$src" "$refused")" ]; then check="same"; else check="DIFFERENT"; fi
  else
    loaded=$(sqlite3 -batch "$work/dst.sqlite" "select count(*) from VNH_Bench")
    check="count"
  fi
  results+=("$name|$loaded|$expected|$wall|$peak|$check|$status|$cpu")
  [[ " ${names[*]} " == *" $name "* ]] || names+=("$name")
  printf '  %-46s %8s s  exit %s  %s rows, content %s\n' "$name" "$wall" "$status" "$loaded" "$check"
  if [ "$loaded" != "$expected" ]; then tail -n 5 "$work/run.log" | sed 's/^/    | /'; fi
}
# The median of one field of a run's repetitions that ended well (a crashed run is quick, not fast):
# run name, field (3: wall time; 7: CPU time, user and system, with the children it waited for).
median_of() {
  local r values=() fields
  for r in "${results[@]}"; do
    IFS='|' read -r -a fields <<<"$r"
    [ "${fields[0]}" = "$1" ] && [ "${fields[6]}" = 0 ] && values+=("${fields[$2]}")
  done
  bench_median "${values[@]}"
}
wall_of() { median_of "$1" 3; }
cpu_of() { median_of "$1" 7; }

cat >"$work/load.pgl" <<EOF
LOAD DATABASE
  FROM sqlite://$work/src.sqlite
  INTO postgresql://$PGUSER:$PGPASSWORD@$PGHOST:$PGPORT/$dst
  WITH data only, create no tables, create no indexes, reset no sequences;
EOF
small=${buffers[0]}
large=${buffers[${#buffers[@]} - 1]}
programs=("new|$program")
[ -n "$old_program" ] && programs+=("old|$old_program")
# One VNH_Transfer run: label, program, buffer, source config, target (pg, sqlite or sqlitewal: an
# SQLite file in WAL mode), refused rows.
transfer() {
  local target_config=$work/sqlite_dst.vdbcfg
  [ "$5" = pg ] && target_config=$work/dst.vdbcfg
  measure "$1" "$5" "$6" "$2" --source "$4" --target "$target_config" --tables "$work/tables.txt" \
    --buffer "$3" --log-dir "$work" --yes
}
echo "runs ($server_kind; transaction buffers ${buffers[*]}):"
for _ in $(seq "${VNH_BENCH_REPEAT:-3}"); do
  for b in "${buffers[@]}"; do
    for p in "${programs[@]}"; do
      label=${p%%|*} exe=${p#*|}
      transfer "$label PG -> PG, buffer $b" "$exe" "$b" "$work/src.vdbcfg" pg "$bad"
      transfer "$label SQLite -> PG, buffer $b" "$exe" "$b" "$work/sqlite.vdbcfg" pg "$bad"
      transfer "$label PG -> SQLite, buffer $b" "$exe" "$b" "$work/src.vdbcfg" sqlite 0
      transfer "$label PG -> SQLite WAL, buffer $b" "$exe" "$b" "$work/src.vdbcfg" sqlitewal 0
      if [ "$b" = "$large" ] || [ "${VNH_BENCH_SQLITE_ALL:-0}" = 1 ]; then
        transfer "$label SQLite -> SQLite, buffer $b" "$exe" "$b" "$work/sqlite.vdbcfg" sqlite 0
      fi
    done
  done
  measure "COPY pipe PG -> PG" pg "$bad" bash -c \
    "psql -X -q -d $src -c 'COPY VNH_Bench TO STDOUT' | psql -X -q -v ON_ERROR_STOP=1 -d $dst -c 'COPY VNH_Bench FROM STDIN'"
  if command -v pgloader >/dev/null; then
    measure "pgloader SQLite -> PG" pg "$bad" pgloader "$work/load.pgl"
  fi
  measure "psql csv into sqlite3 .import PG -> SQLite" sqlite 0 bash -c \
    "psql -X -q -d $src -c '\\copy VNH_Bench to stdout (format csv)' | sqlite3 -batch -bail $work/dst.sqlite '.import --csv /dev/stdin VNH_Bench'"
done
if [ "${VNH_BENCH_REFUSED:-1}" != 0 ]; then
  one_percent=$((rows / 100))
  rm -f "$work/Transfer_Errors.log"
  transfer "new, 1% refused, batches, buffer $small" "$program" "$small" "$work/src.vdbcfg" pg "$one_percent"
  batched_log=$(md5sum <"$work/Transfer_Errors.log" 2>/dev/null || echo none)
  batched_lines=$(wc -l <"$work/Transfer_Errors.log" 2>/dev/null || echo 0)
  batched_target=$(content_hash "$dst" 0)
  rm -f "$work/Transfer_Errors.log"
  measure "new, 1% refused, row by row, buffer $small" pg "$one_percent" "$program" --source "$work/src.vdbcfg" \
    --target "$work/dst.vdbcfg" --tables "$work/tables.txt" --buffer "$small" --log-dir "$work" --yes --row-by-row
  row_log=$(md5sum <"$work/Transfer_Errors.log" 2>/dev/null || echo none)
  row_target=$(content_hash "$dst" 0)
fi

echo
echo "$server_kind"
printf '%-46s %10s %10s %10s %8s %12s %12s  %-8s %s\n' "run ($rows rows)" "in target" "expected" "wall s" "CPU s" "rows/s" \
  "peak RSS MB" "content" "every wall s"
for name in "${names[@]}"; do
  # The median time, the largest memory, the content same only if every repetition's was.
  top=0 same=same times="" loaded=""
  for r in "${results[@]}"; do
    IFS='|' read -r n l e w p c _ <<<"$r"
    [ "$n" = "$name" ] || continue
    expected=$e
    [ "$p" -gt "$top" ] && top=$p
    [ "$same" = same ] && same=$c
    [ "$c" = DIFFERENT ] && same=$c
    [ -z "$loaded" ] || [ "$l" = "$loaded" ] || l="varies"
    loaded=$l times+="$w "
  done
  awk -v n="$name" -v l="$loaded" -v e="$expected" -v w="$(wall_of "$name")" -v u="$(cpu_of "$name")" -v p="$top" \
    -v c="$same" -v a="$times" -v r="$rows" 'BEGIN {
    printf "%-46s %10s %10d %10.2f %8.2f %12d %12.1f  %-8s %s\n", n, l, e, w, u, (w > 0 ? r / w : 0), p / 1024, c, a }'
done

echo
for p in "${programs[@]}"; do
  label=${p%%|*}
  bench_ratio "$label: speed PG -> PG, buffer $large / COPY pipe" \
    "$(wall_of "COPY pipe PG -> PG")" "$(wall_of "$label PG -> PG, buffer $large")" 0.8
  awk -v l="$label: CPU of the process, PG -> PG, buffer $large (s)" -v c="$(cpu_of "$label PG -> PG, buffer $large")" 'BEGIN {
    printf "%-70s %6.2f  (goal <= 1.0: %s)\n", l, c, (c > 0 && c <= 1.0 ? "met" : "NOT met") }'
  bench_ratio "$label: speed PG -> SQLite, buffer $large / psql csv into sqlite3 .import" \
    "$(wall_of "psql csv into sqlite3 .import PG -> SQLite")" "$(wall_of "$label PG -> SQLite, buffer $large")" 0.8
  if command -v pgloader >/dev/null; then
    for b in "${buffers[@]}"; do
      bench_ratio "$label: speed SQLite -> PG, buffer $b / pgloader" \
        "$(wall_of "pgloader SQLite -> PG")" "$(wall_of "$label SQLite -> PG, buffer $b")" 3
    done
  fi
  if [ "$small" != "$large" ]; then
    for run in "PG -> PG" "SQLite -> PG" "PG -> SQLite" "PG -> SQLite WAL"; do
      bench_ratio "$label: speed $run, buffer $small / buffer $large" \
        "$(wall_of "$label $run, buffer $large")" "$(wall_of "$label $run, buffer $small")" 0.7
    done
  fi
done
if [ "${VNH_BENCH_REFUSED:-1}" != 0 ]; then
  bench_ratio "speed with 1% refused rows, batches / row by row" \
    "$(wall_of "new, 1% refused, row by row, buffer $small")" "$(wall_of "new, 1% refused, batches, buffer $small")" 5
  echo "1% refused: $batched_lines log lines; target of batches and row by row $([ "$batched_target" = "$row_target" ] && echo same || echo DIFFERENT), error logs $([ "$batched_log" = "$row_log" ] && echo same || echo DIFFERENT)"
fi
