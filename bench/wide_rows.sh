#!/usr/bin/env bash
# Peak resident memory of VNH_Transfer headless for rows that are wide or large rather than many:
#   - VNH_Wide: 200 rows of 1,500 integer columns
#   - VNH_BigText: one row holding a text of 70 MB
#   - VNH_BigBytes: one row holding a bytea of 70 MB
#   - VNH_Bench: the benchmarks' narrow table (bench_data.sh) of ROWS rows
# each copied from PostgreSQL into PostgreSQL, into an SQLite file and into MySQL (VNH_BENCH_MYSQL=0
# leaves MySQL out; its wide table is MyISAM, as InnoDB takes at most 1,017 columns), with wall time
# and whether the target holds the source's content (a hash over the rows computed by PostgreSQL, the
# rows and lengths elsewhere).
#
#   bench/wide_rows.sh [ROWS]
#
# The servers keep their durable defaults. One run each: memory does not vary from run to run as
# time does. VNH_BENCH_OLD: another VNH_Transfer (e.g. one built from an earlier commit) that does
# every run as well, listed as "old". VNH_BENCH_BUFFER: the transaction buffer (default 100).
# VNH_BUILD_DIR: build folder (default build/).
set -euo pipefail

rows=${1:-100000}
buffer=${VNH_BENCH_BUFFER:-100}
old_program=${VNH_BENCH_OLD:-}
with_mysql=${VNH_BENCH_MYSQL:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VNH_BUILD_DIR:-$root/build}

"$root/scripts/setup" >/dev/null
echo "building VNH_Transfer in $build ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target VNH_Transfer >/dev/null
program=$build/src/transfer/VNH_Transfer

# shellcheck source=../scripts/services.sh
source "$root/scripts/services.sh"
# shellcheck source=bench_data.sh
source "$root/bench/bench_data.sh"
export VNH_PG_DURABLE=1 VNH_MARIADB_BUFFER_POOL=128M
start_postgres >/dev/null
[ "$with_mysql" = 1 ] && start_mariadb >/dev/null
export PGHOST=$VNH_TEST_PG_HOST PGPORT=$VNH_TEST_PG_PORT PGUSER=$VNH_TEST_PG_USER
export PGPASSWORD=$VNH_TEST_PG_PASSWORD

work=$(mktemp -d)
chmod 755 "$work"
src=vnh_wide_src_$$
dst=vnh_wide_dst_$$
cleanup() {
  rm -rf "$work"
  stop_services
}
trap cleanup EXIT

sql() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "$@"; }
my() { mariadb --no-defaults -h "$VNH_TEST_MYSQL_HOST" -P "$VNH_TEST_MYSQL_PORT" -u vnh_bench "$@"; }

wide_columns=$(seq 1 1500 | sed 's/^/C/; s/$/ integer/' | paste -sd,)
wide_values=$(seq 1 1500 | sed 's/^/g * 10000 + /' | paste -sd,)
big_text=$((70 * 1024 * 1024))

sql -d postgres -c "create database $src" -c "create database $dst"
echo "building the tables ($rows narrow rows) ..."
sql -d "$src" <<SQL
create table VNH_Wide (ID integer primary key, $wide_columns);
insert into VNH_Wide select g, $wide_values from generate_series(1, 200) g;
create table VNH_BigText (ID integer primary key, T text);
insert into VNH_BigText select 1, repeat(md5('text'), $big_text / 32);
create table VNH_BigBytes (ID integer primary key, B bytea);
insert into VNH_BigBytes select 1, decode(repeat(md5('bytes'), $big_text / 16), 'hex');
SQL
bench_fill_pg "$src" "$rows"

# The target tables in each system's terms: table, system.
ddl() {
  case $1 in
  VNH_Wide) echo "create table VNH_Wide (ID integer primary key, $wide_columns)$([ "$2" = my ] && echo ' engine=MyISAM')" ;;
  VNH_BigText) echo "create table VNH_BigText (ID integer primary key, T $([ "$2" = my ] && echo longtext || echo text))" ;;
  VNH_BigBytes) echo "create table VNH_BigBytes (ID integer primary key, B $(case $2 in pg) echo bytea ;; my) echo longblob ;; *) echo blob ;; esac))" ;;
  VNH_Bench)
    case $2 in
    my) echo "create table VNH_Bench (ID int primary key, N int, Name varchar(40), Note text, Amount double,
          Price decimal(18,6), Stamp datetime, Day date, Flag boolean, Big bigint)" ;;
    *) echo "create table VNH_Bench ($bench_columns)" ;;
    esac ;;
  esac
}

write_pg_config "$work/src.vdbcfg" "$src"
write_pg_config "$work/pg.vdbcfg" "$dst"
printf '[Korvinconnection]\r\nProviderName=SQLITE\r\nProviderType=SQLITE\r\nDatabase=%s\r\nDirect=1\r\n' \
  "$work/dst.sqlite" >"$work/sqlite.vdbcfg"
targets=(pg sqlite)
if [ "$with_mysql" = 1 ]; then
  # Room for a statement of the large values, which MariaDB refuses beyond max_allowed_packet.
  mariadb --no-defaults --socket="$VNH_TEST_MYSQL_SOCKET" -u "$(id -un)" <<SQL
CREATE USER 'vnh_bench'@'%';
GRANT ALL PRIVILEGES ON *.* TO 'vnh_bench'@'%';
CREATE DATABASE $dst;
SET GLOBAL max_allowed_packet = 1073741824;
SQL
  write_my_config "$work/my.vdbcfg" "$dst"
  targets+=(my)
fi

fresh_target() { # table, target
  case $2 in
  pg) sql -d "$dst" -c "drop table if exists $1" -c "$(ddl "$1" pg)" ;;
  sqlite)
    rm -f "$work/dst.sqlite" "$work/dst.sqlite-journal"
    sqlite3 -batch -bail "$work/dst.sqlite" "$(ddl "$1" sqlite)" >/dev/null
    ;;
  my) my -D "$dst" -e "drop table if exists $1; $(ddl "$1" my)" ;;
  esac
}

# What the target holds: rows and a hash over them (PostgreSQL), rows and the sum of the lengths of
# every row's text (elsewhere); the source's is the PostgreSQL target's with the source's database.
pg_content() { # database, table
  sql -d "$1" -At -c "select count(*) || ' ' || coalesce(sum(hashtext(t::text)), 0) from $2 t"
}
content() { # table, target
  case $2 in
  pg) pg_content "$dst" "$1" ;;
  sqlite)
    case $1 in
    VNH_Wide) sqlite3 "$work/dst.sqlite" "select count(*) || ' ' || sum(ID + C1 + C750 + C1500) from VNH_Wide" ;;
    VNH_BigText) sqlite3 "$work/dst.sqlite" "select count(*) || ' ' || sum(length(T)) from VNH_BigText" ;;
    VNH_BigBytes) sqlite3 "$work/dst.sqlite" "select count(*) || ' ' || sum(length(B)) from VNH_BigBytes" ;;
    *) sqlite3 "$work/dst.sqlite" "select count(*) || ' ' || sum(ID) from VNH_Bench" ;;
    esac ;;
  my)
    case $1 in
    VNH_Wide) my -D "$dst" -N -B -e "select concat(count(*), ' ', sum(ID + C1 + C750 + C1500)) from VNH_Wide" ;;
    VNH_BigText) my -D "$dst" -N -B -e "select concat(count(*), ' ', sum(char_length(T))) from VNH_BigText" ;;
    VNH_BigBytes) my -D "$dst" -N -B -e "select concat(count(*), ' ', sum(length(B))) from VNH_BigBytes" ;;
    *) my -D "$dst" -N -B -e "select concat(count(*), ' ', sum(ID)) from VNH_Bench" ;;
    esac ;;
  esac
}
expected() { # table, target
  case $2 in
  pg) pg_content "$src" "$1" ;;
  *)
    case $1 in
    VNH_Wide) sql -d "$src" -At -c "select count(*) || ' ' || sum(ID + C1 + C750 + C1500) from VNH_Wide" ;;
    VNH_BigText) sql -d "$src" -At -c "select count(*) || ' ' || sum(length(T)) from VNH_BigText" ;;
    VNH_BigBytes) sql -d "$src" -At -c "select count(*) || ' ' || sum(length(B)) from VNH_BigBytes" ;;
    *) sql -d "$src" -At -c "select count(*) || ' ' || sum(ID) from VNH_Bench" ;;
    esac ;;
  esac
}

results=()
run() { # label, program, table, target
  local label=$1 prog=$2 table=$3 target=$4
  fresh_target "$table" "$target"
  printf '%s;+\r\n' "$table" >"$work/tables.txt"
  timed "$work/time.txt" "$work/run.log" "$prog" --source "$work/src.vdbcfg" --target "$work/$target.vdbcfg" \
    --tables "$work/tables.txt" --log-dir "$work" --buffer "$buffer" --yes
  local check=same
  [ "$(content "$table" "$target")" = "$(expected "$table" "$target")" ] || check=DIFFERENT
  results+=("$label $table -> $target|$wall|$peak|$status|$check")
  printf '  %-34s %8s s  %8s MB  exit %s  %s\n' "$label $table -> $target" "$wall" "$((peak / 1024))" "$status" "$check"
  if [ "$status" != 0 ]; then tail -n 5 "$work/run.log" | sed 's/^/    | /'; fi
}

programs=("new|$program")
[ -n "$old_program" ] && programs+=("old|$old_program")
for table in VNH_Wide VNH_BigText VNH_BigBytes VNH_Bench; do
  for target in "${targets[@]}"; do
    for entry in "${programs[@]}"; do
      run "${entry%%|*}" "${entry#*|}" "$table" "$target"
    done
  done
done

echo
echo "transaction buffer $buffer, durable servers, one run each"
printf '%-34s %10s %12s  %s\n' run "wall s" "peak RSS MB" content
for r in "${results[@]}"; do
  IFS='|' read -r name w p st check <<<"$r"
  [ "$st" = 0 ] || check="$check, exit $st"
  printf '%-34s %10s %12.1f  %s\n' "$name" "$w" "$(awk -v p="$p" 'BEGIN { print p / 1024 }')" "$check"
done
