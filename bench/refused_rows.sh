#!/usr/bin/env bash
# Copies the benchmarks' table (bench_data.sh; 100,000 rows by default) from PostgreSQL into a
# PostgreSQL and a MariaDB target that refuse every row (a check constraint), with VNH_Transfer
# headless in batches and with --row-by-row, and prints wall time, CPU time, rows per second and the
# rows the target holds and the log names: a table whose rows are all refused must cost the batches
# no more than one statement per row does.
#
#   bench/refused_rows.sh [ROWS]
#
# Both servers are started here with their durable defaults, as in mysql_transfer.sh. The runs are
# repeated VNH_BENCH_REPEAT times (default 3), in turns, and their median wall time counts.
# VNH_BENCH_BUFFERS: transaction buffers (default "100"). VNH_BUILD_DIR: build folder (default build/).
set -euo pipefail

rows=${1:-100000}
read -r -a buffers <<<"${VNH_BENCH_BUFFERS:-100}"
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
export PGPASSWORD=$VNH_TEST_PG_PASSWORD

work=$(mktemp -d)
chmod 755 "$work"
src=vnh_bench_src_$$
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
CREATE DATABASE $dst;
SQL
sql -d postgres -c "create database $src" -c "create database $dst"
echo "building $rows rows ..."
bench_fill_pg "$src" "$rows"

write_pg_config "$work/src.vdbcfg" "$src"
write_pg_config "$work/pg_dst.vdbcfg" "$dst"
write_my_config "$work/my_dst.vdbcfg" "$dst"
printf 'VNH_Bench;+\r\n' >"$work/tables.txt"

my_columns="ID int primary key, N int, Name varchar(40), Note text, Amount double, Price decimal(18,6),
  Stamp datetime, Day date, Flag boolean, Big bigint"
results=()
names=()
measure() { # name, target (my or pg), program arguments...
  local name=$1 target=$2 held logged
  shift 2
  if [ "$target" = my ]; then
    my -D "$dst" -e "drop table if exists VNH_Bench; create table VNH_Bench ($my_columns, check (ID < 0)) engine=InnoDB"
  else
    sql -d "$dst" -c "drop table if exists VNH_Bench" -c "create table VNH_Bench ($bench_columns, check (ID < 0))"
  fi
  sync
  timed "$work/time.txt" "$work/run.log" "$program" --tables "$work/tables.txt" --log-dir "$work" --yes "$@"
  if [ "$target" = my ]; then
    held=$(my -D "$dst" -N -B -e "select count(*) from VNH_Bench")
  else
    held=$(sql -d "$dst" -At -c "select count(*) from VNH_Bench")
  fi
  logged=$(grep -c '^VNH_Bench: ' "$work/Transfer_Errors.log" || true)
  results+=("$name|$wall|$cpu|$held|$logged|$status")
  [[ " ${names[*]} " == *" $name "* ]] || names+=("$name")
  printf '  %-44s %8s s  exit %s  %s in target, %s logged\n' "$name" "$wall" "$status" "$held" "$logged"
}
wall_of() {
  local r n w walls=()
  for r in "${results[@]}"; do
    IFS='|' read -r n w _ <<<"$r"
    [ "$n" = "$1" ] && walls+=("$w")
  done
  bench_median "${walls[@]}"
}

echo "runs (durable servers; every row refused):"
for _ in $(seq "${VNH_BENCH_REPEAT:-3}"); do
  for b in "${buffers[@]}"; do
    for t in pg my; do
      label=PostgreSQL
      [ "$t" = my ] && label=MariaDB
      measure "PG -> $label, batches, buffer $b" "$t" --source "$work/src.vdbcfg" \
        --target "$work/${t}_dst.vdbcfg" --buffer "$b"
      measure "PG -> $label, row by row, buffer $b" "$t" --source "$work/src.vdbcfg" \
        --target "$work/${t}_dst.vdbcfg" --buffer "$b" --row-by-row
    done
  done
done

echo
printf '%-44s %10s %8s %10s %10s %10s\n' "run ($rows rows, all refused)" "wall s" "CPU s" "rows/s" "in target" "logged"
for name in "${names[@]}"; do
  for r in "${results[@]}"; do
    IFS='|' read -r n _ c h l _ <<<"$r"
    [ "$n" = "$name" ] && break
  done
  awk -v n="$name" -v w="$(wall_of "$name")" -v c="$c" -v h="$h" -v l="$l" -v r="$rows" 'BEGIN {
    printf "%-44s %10.2f %8.2f %10d %10s %10s\n", n, w, c, (w > 0 ? r / w : 0), h, l }'
done
echo
for b in "${buffers[@]}"; do
  for label in PostgreSQL MariaDB; do
    bench_ratio "speed into $label, all refused, buffer $b: batches / row by row" \
      "$(wall_of "PG -> $label, row by row, buffer $b")" "$(wall_of "PG -> $label, batches, buffer $b")" 1.0
  done
done
