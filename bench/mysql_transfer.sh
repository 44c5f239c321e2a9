#!/usr/bin/env bash
# Copies the benchmarks' table of 1,000,000 rows (bench_data.sh) between PostgreSQL and MySQL and
# prints, side by side, wall time, rows per second and peak resident memory:
#   - VNH_Transfer headless PostgreSQL to MySQL, for every transaction buffer of VNH_BENCH_BUFFERS
#     (default "100 10000"; 100 is the program's default), and MySQL to PostgreSQL with the largest
#   - beside them: psql's \copy ... to stdout (csv) into the mysql client's LOAD DATA LOCAL INFILE
#     (one statement, one commit)
# and checks every target: its row count and a hash over its rows in one text form computed by each
# database itself (the sum of every row's MD5, so that the order of the rows does not matter).
#
#   bench/mysql_transfer.sh [ROWS]
#
# Both servers are started here with their durable defaults (PostgreSQL: fsync and synchronous_commit
# on; MariaDB: innodb_flush_log_at_trx_commit=1, buffer pool of the server's default 128M), as users
# run them: these are the figures. The runs are repeated VNH_BENCH_REPEAT times (default 3), in
# turns, and their median wall time counts; every run's time is listed.
# VNH_BUILD_DIR: build folder (default build/). VNH_BENCH_OLD: another VNH_Transfer (e.g. one built
# from an earlier commit) that does every VNH_Transfer run as well, listed as "old".
set -euo pipefail

rows=${1:-1000000}
read -r -a buffers <<<"${VNH_BENCH_BUFFERS:-100 10000}"
old_program=${VNH_BENCH_OLD:-}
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
start_mariadb >/dev/null
export PGHOST=$VNH_TEST_PG_HOST PGPORT=$VNH_TEST_PG_PORT PGUSER=$VNH_TEST_PG_USER
# The configuration files hold no password: libpq takes it from PGPASSWORD, and the MySQL user has none.
export PGPASSWORD=$VNH_TEST_PG_PASSWORD

work=$(mktemp -d)
chmod 755 "$work"
export src=vnh_bench_src_$$
dst=vnh_bench_dst_$$
cleanup() {
  rm -rf "$work"
  stop_services
}
trap cleanup EXIT

sql() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "$@"; }
my() { mariadb --no-defaults -h "$VNH_TEST_MYSQL_HOST" -P "$VNH_TEST_MYSQL_PORT" -u vnh_bench "$@"; }

mariadb --no-defaults --socket="$VNH_TEST_MYSQL_SOCKET" -u "$(id -un)" <<SQL
CREATE USER 'vnh_bench'@'%';
GRANT ALL PRIVILEGES ON *.* TO 'vnh_bench'@'%';
CREATE DATABASE $src;
CREATE DATABASE $dst;
SQL
my_columns="ID int primary key, N int, Name varchar(40), Note text, Amount double, Price decimal(18,6),
  Stamp datetime, Day date, Flag boolean, Big bigint"
my_table() { # database
  my -D "$1" -e "drop table if exists VNH_Bench; create table VNH_Bench ($my_columns) engine=InnoDB"
}

sql -d postgres -c "create database $src" -c "create database $dst"
echo "building $rows rows ..."
bench_fill_pg "$src" "$rows"

# psql's CSV with NULL as the word NULL and booleans as 0 and 1, read by LOAD DATA without escapes.
load_data() { # target MySQL database
  psql -X -q -d "$src" -c "\\copy (select ID, N, Name, Note, Amount, Price, Stamp, Day, Flag::int, Big from VNH_Bench) to stdout (format csv, null 'NULL')" |
    my --local-infile=1 -D "$1" -e "load data local infile '/dev/stdin' into table VNH_Bench character set utf8mb4
      fields terminated by ',' optionally enclosed by '\"' escaped by '' lines terminated by '\\n'"
}
my_table "$src"
load_data "$src"

write_pg_config "$work/src.vdbcfg" "$src"
write_pg_config "$work/pg_dst.vdbcfg" "$dst"
write_my_config "$work/my_src.vdbcfg" "$src"
write_my_config "$work/my_dst.vdbcfg" "$dst"
printf 'VNH_Bench;+\r\n' >"$work/tables.txt"

# Each row as one text (numbers with their scale, date-times to the second, NULL as <NULL>), hashed by
# MD5; the first 60 bits of every hash summed, with the row count.
row_text="concat_ws('|', ID, N, Name, coalesce(Note, '<NULL>'), cast(Amount as decimal(30,6)), Price, %s, Day, %s, Big)"
pg_hash() { # database
  sql -d "$1" -At -c "select count(*) || ' ' || coalesce(sum(('x' || substr(md5($(printf "$row_text" \
    "to_char(Stamp, 'YYYY-MM-DD HH24:MI:SS')" "Flag::int")), 1, 15))::bit(60)::bigint::numeric), 0) from VNH_Bench"
}
my_hash() { # database
  my -D "$1" -N -B -e "select concat(count(*), ' ', coalesce(sum(cast(conv(substr(md5($(printf "$row_text" \
    "date_format(Stamp, '%Y-%m-%d %H:%i:%s')" "Flag")), 1, 15), 16, 10) as decimal(30))), 0)) from VNH_Bench"
}
source_hash=$(pg_hash "$src")
echo "source: rows and hash $source_hash"
[ "$(my_hash "$src")" = "$source_hash" ] || {
  echo "the MySQL source does not hold the PostgreSQL source's rows: $(my_hash "$src") / $source_hash" >&2
  exit 1
}

results=()
names=() # the runs in order, each once
measure() { # name, target (my or pg), command...
  local name=$1 target=$2
  shift 2
  if [ "$target" = my ]; then
    my_table "$dst"
  else
    sql -d "$dst" -c "drop table if exists VNH_Bench" -c "create table VNH_Bench ($bench_columns)" -c "checkpoint"
  fi
  sync
  local status wall peak hash check
  timed "$work/time.txt" "$work/run.log" "$@"
  if [ "$target" = my ]; then hash=$(my_hash "$dst"); else hash=$(pg_hash "$dst"); fi
  if [ "$hash" = "$source_hash" ]; then check=same; else check=DIFFERENT; fi
  results+=("$name|${hash%% *}|$wall|$peak|$check|$status")
  [[ " ${names[*]} " == *" $name "* ]] || names+=("$name")
  printf '  %-40s %8s s  exit %s  %s rows, content %s\n' "$name" "$wall" "$status" "${hash%% *}" "$check"
  if [ "$check" != same ]; then tail -n 5 "$work/run.log" | sed 's/^/    | /'; fi
}
# The median wall time of a run's repetitions that ended well.
wall_of() {
  local r n w st walls=()
  for r in "${results[@]}"; do
    IFS='|' read -r n _ w _ _ st <<<"$r"
    [ "$n" = "$1" ] && [ "$st" = 0 ] && walls+=("$w")
  done
  bench_median "${walls[@]}"
}

large=${buffers[${#buffers[@]} - 1]}
programs=("new|$program")
[ -n "$old_program" ] && programs+=("old|$old_program")
transfer() { # name, program, buffer, source config, target config, target kind
  measure "$1" "$6" "$2" --source "$4" --target "$5" --tables "$work/tables.txt" --buffer "$3" \
    --log-dir "$work" --yes
}
echo "runs (durable servers; transaction buffers ${buffers[*]}):"
for _ in $(seq "${VNH_BENCH_REPEAT:-3}"); do
  for p in "${programs[@]}"; do
    label=${p%%|*} exe=${p#*|}
    for b in "${buffers[@]}"; do
      transfer "$label PG -> MySQL, buffer $b" "$exe" "$b" "$work/src.vdbcfg" "$work/my_dst.vdbcfg" my
    done
    transfer "$label MySQL -> PG, buffer $large" "$exe" "$large" "$work/my_src.vdbcfg" "$work/pg_dst.vdbcfg" pg
  done
  measure "psql csv into LOAD DATA PG -> MySQL" my bash -c "$(declare -f my load_data); load_data $dst"
done

echo
echo "durable servers (PostgreSQL fsync and synchronous_commit on; MariaDB innodb_flush_log_at_trx_commit=1)"
printf '%-40s %10s %10s %12s %12s  %-8s %s\n' "run ($rows rows)" "in target" "wall s" "rows/s" \
  "peak RSS MB" "content" "every wall s"
for name in "${names[@]}"; do
  top=0 same=same times="" loaded=""
  for r in "${results[@]}"; do
    IFS='|' read -r n l w p c _ <<<"$r"
    [ "$n" = "$name" ] || continue
    [ "$p" -gt "$top" ] && top=$p
    [ "$c" = DIFFERENT ] && same=$c
    [ -z "$loaded" ] || [ "$l" = "$loaded" ] || l="varies"
    loaded=$l times+="$w "
  done
  awk -v n="$name" -v l="$loaded" -v w="$(wall_of "$name")" -v p="$top" -v c="$same" -v a="$times" \
    -v r="$rows" 'BEGIN {
    printf "%-40s %10s %10.2f %12d %12.1f  %-8s %s\n", n, l, w, (w > 0 ? r / w : 0), p / 1024, c, a }'
done

echo
for p in "${programs[@]}"; do
  label=${p%%|*}
  bench_ratio "$label: speed PG -> MySQL, buffer $large / psql csv into LOAD DATA" \
    "$(wall_of "psql csv into LOAD DATA PG -> MySQL")" "$(wall_of "$label PG -> MySQL, buffer $large")" 0.5
done
