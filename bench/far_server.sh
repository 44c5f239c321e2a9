#!/usr/bin/env bash
# The copies of the benchmarks' table (bench_data.sh) with the servers far away: every connection of
# VNH_Transfer (and of the anchors) goes through delay_proxy, which hands every chunk on 0.5 ms after
# it arrived in each direction (VNH_BENCH_DELAY_US), so that every round trip costs 1 ms more, and
# counts the round trips of the target's connections. Each run is made directly and through the
# proxy: PostgreSQL -> PostgreSQL, SQLite -> PostgreSQL and PostgreSQL -> MySQL with the transaction
# buffers of VNH_BENCH_BUFFERS (default "100 10000"), and the anchors: a COPY pipe between two psql
# and psql's CSV into the mariadb client's LOAD DATA. It prints wall time, rows per second, the
# target's round trips per 1,000 rows and the rows the target holds.
#
#   bench/far_server.sh [ROWS]
#
# ROWS defaults to 100000. Both servers are started here with their durable defaults, as in
# mysql_transfer.sh. Every run is made once (VNH_BENCH_REPEAT turns; the median counts).
set -euo pipefail

rows=${1:-100000}
read -r -a buffers <<<"${VNH_BENCH_BUFFERS:-100 10000}"
delay_us=${VNH_BENCH_DELAY_US:-500}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VNH_BUILD_DIR:-$root/build}

"$root/scripts/setup" >/dev/null
echo "building VNH_Transfer and delay_proxy in $build ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target VNH_Transfer delay_proxy >/dev/null
program=$build/src/transfer/VNH_Transfer
proxy_program=$build/bench/delay_proxy

# shellcheck source=../scripts/services.sh
source "$root/scripts/services.sh"
# shellcheck source=bench_data.sh
source "$root/bench/bench_data.sh"
export VNH_PG_DURABLE=1 VNH_MARIADB_BUFFER_POOL=128M
start_postgres >/dev/null
start_mariadb >/dev/null
export PGHOST=$VNH_TEST_PG_HOST PGPORT=$VNH_TEST_PG_PORT PGUSER=$VNH_TEST_PG_USER
export PGPASSWORD=$VNH_TEST_PG_PASSWORD
pg_port=$VNH_TEST_PG_PORT
my_port=$VNH_TEST_MYSQL_PORT

work=$(mktemp -d)
chmod 755 "$work"
src=vnh_bench_src_$$
dst=vnh_bench_dst_$$
proxies=()
cleanup() {
  local pid
  for pid in "${proxies[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  stop_services
}
trap cleanup EXIT

sql() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "$@"; }
my() { mariadb --no-defaults -h "$VNH_TEST_MYSQL_HOST" -P "$my_port" -u vnh_bench "$@"; }

mariadb --no-defaults --socket="$VNH_TEST_MYSQL_SOCKET" -u "$(id -un)" <<SQL
CREATE USER 'vnh_bench'@'%';
GRANT ALL PRIVILEGES ON *.* TO 'vnh_bench'@'%';
CREATE DATABASE $dst;
SQL
sql -d postgres -c "create database $src" -c "create database $dst"
echo "building $rows rows ..."
bench_fill_pg "$src" "$rows"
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
printf '[Korvinconnection]\r\nProviderName=SQLITE\r\nProviderType=SQLITE\r\nDatabase=%s\r\nDirect=1\r\n' \
  "$work/src.sqlite" >"$work/sqlite.vdbcfg"
printf 'VNH_Bench;+\r\n' >"$work/tables.txt"

my_columns="ID int primary key, N int, Name varchar(40), Note text, Amount double, Price decimal(18,6),
  Stamp datetime, Day date, Flag boolean, Big bigint"

results=()
names=()
# One run: name, target (pg or my), way (direct or far), command with {src_port} {dst_port} and the
# config files {pg_src} {pg_dst} {my_dst} filled in for the way.
measure() {
  local name=$1 target=$2 way=$3 held trips="" src_pid="" dst_pid="" src_port=$pg_port
  local dst_port=$pg_port
  shift 3
  [ "$target" = my ] && dst_port=$my_port
  if [ "$target" = my ]; then
    my -D "$dst" -e "drop table if exists VNH_Bench; create table VNH_Bench ($my_columns) engine=InnoDB"
  else
    sql -d "$dst" -c "drop table if exists VNH_Bench" -c "create table VNH_Bench ($bench_columns)" -c "checkpoint"
  fi
  sync
  if [ "$way" = far ]; then
    start_proxy "$pg_port" "$work/src_proxy.txt"
    src_port=$proxy_port src_pid=$proxy_pid
    start_proxy "$dst_port" "$work/dst_proxy.txt"
    dst_port=$proxy_port dst_pid=$proxy_pid
  fi
  write_pg_config "$work/pg_src.vdbcfg" "$src" "$src_port"
  write_pg_config "$work/pg_dst.vdbcfg" "$dst" "$dst_port"
  write_my_config "$work/my_dst.vdbcfg" "$dst" "$dst_port"
  local command=()
  local arg
  for arg in "$@"; do
    arg=${arg//\{src_port\}/$src_port}
    arg=${arg//\{dst_port\}/$dst_port}
    arg=${arg//\{pg_src\}/$work/pg_src.vdbcfg}
    arg=${arg//\{pg_dst\}/$work/pg_dst.vdbcfg}
    arg=${arg//\{my_dst\}/$work/my_dst.vdbcfg}
    command+=("$arg")
  done
  timed "$work/time.txt" "$work/run.log" "${command[@]}"
  if [ -n "$dst_pid" ]; then
    stop_proxy "$src_pid" "$work/src_proxy.txt" >/dev/null
    trips=$(stop_proxy "$dst_pid" "$work/dst_proxy.txt")
  fi
  if [ "$target" = my ]; then
    held=$(my -D "$dst" -N -B -e "select count(*) from VNH_Bench")
  else
    held=$(sql -d "$dst" -At -c "select count(*) from VNH_Bench")
  fi
  results+=("$name|$wall|$held|${trips:--}|$status")
  [[ " ${names[*]} " == *" $name "* ]] || names+=("$name")
  printf '  %-44s %8s s  exit %s  %s in target, round trips %s\n' "$name" "$wall" "$status" "$held" "${trips:--}"
}
wall_of() {
  local r n w walls=()
  for r in "${results[@]}"; do
    IFS='|' read -r n w _ <<<"$r"
    [ "$n" = "$1" ] && walls+=("$w")
  done
  bench_median "${walls[@]}"
}

transfer() { # name, target, way, source config, target config, buffer
  measure "$1" "$2" "$3" "$program" --source "$4" --target "$5" --tables "$work/tables.txt" --buffer "$6" \
    --log-dir "$work" --yes
}
echo "runs (durable servers; far: $delay_us µs each way):"
for _ in $(seq "${VNH_BENCH_REPEAT:-1}"); do
  for way in direct far; do
    for b in "${buffers[@]}"; do
      transfer "$way PG -> PG, buffer $b" pg "$way" "{pg_src}" "{pg_dst}" "$b"
      transfer "$way SQLite -> PG, buffer $b" pg "$way" "$work/sqlite.vdbcfg" "{pg_dst}" "$b"
      transfer "$way PG -> MySQL, buffer $b" my "$way" "{pg_src}" "{my_dst}" "$b"
    done
    measure "$way COPY pipe PG -> PG" pg "$way" bash -c \
      "psql -X -q -p {src_port} -d $src -c 'copy VNH_Bench to stdout' | psql -X -q -p {dst_port} -d $dst -c 'copy VNH_Bench from stdin'"
    measure "$way psql csv into LOAD DATA PG -> MySQL" my "$way" bash -c \
      "psql -X -q -p {src_port} -d $src -c \"\\\\copy (select ID, N, Name, Note, Amount, Price, Stamp, Day, Flag::int, Big from VNH_Bench) to stdout (format csv, null 'NULL')\" |
       mariadb --no-defaults -h $VNH_TEST_MYSQL_HOST -P {dst_port} -u vnh_bench --local-infile=1 -D $dst -e \"load data local infile '/dev/stdin' into table VNH_Bench character set utf8mb4 fields terminated by ',' optionally enclosed by '\\\"' escaped by '' lines terminated by '\\\\n'\""
  done
done

echo
printf '%-44s %10s %10s %10s %16s\n' "run ($rows rows)" "wall s" "rows/s" "in target" "round trips/1000"
for name in "${names[@]}"; do
  for r in "${results[@]}"; do
    IFS='|' read -r n _ h t _ <<<"$r"
    [ "$n" = "$name" ] && break
  done
  awk -v n="$name" -v w="$(wall_of "$name")" -v h="$h" -v t="$t" -v r="$rows" 'BEGIN {
    printf "%-44s %10.2f %10d %10s %16s\n", n, w, (w > 0 ? r / w : 0), h, (t == "-" ? "-" : sprintf("%.1f", t * 1000 / r)) }'
done
