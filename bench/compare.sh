#!/usr/bin/env bash
# How long comparing source and target takes against copying: a table of 1,000,000 rows (the
# columns and values of bench/bulk_transfer.sh) copied by VNH_Transfer headless from PostgreSQL to
# PostgreSQL and from PostgreSQL into an SQLite file, then compared with --compare-only, and both
# in one run with --verify. Prints wall time, rows per second and peak resident memory of each, and
# the ratio compare / copy.
#
#   bench/compare.sh [ROWS]
#
# The PostgreSQL server keeps its durable defaults, as users run it (VNH_BENCH_FAST_SERVER=1 for
# the tests' faster server, labelled so). Every run is repeated VNH_BENCH_REPEAT times (default 3)
# in turns and the median wall time counts. VNH_BENCH_BUFFER: the transaction buffer (default 10000).
# VNH_BUILD_DIR: build folder (default build/).
set -euo pipefail

rows=${1:-1000000}
repeat=${VNH_BENCH_REPEAT:-3}
buffer=${VNH_BENCH_BUFFER:-10000}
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
server_kind="durable server (fsync, synchronous_commit on)"
if [ "${VNH_BENCH_FAST_SERVER:-0}" = 1 ]; then
  server_kind="NOT durable server (fsync, synchronous_commit, full_page_writes off)"
else
  export VNH_PG_DURABLE=1
fi
start_postgres >/dev/null
export PGHOST=$VNH_TEST_PG_HOST PGPORT=$VNH_TEST_PG_PORT PGUSER=$VNH_TEST_PG_USER
export PGPASSWORD=$VNH_TEST_PG_PASSWORD

work=$(mktemp -d)
src=vnh_cmp_src_$$
dst=vnh_cmp_dst_$$
cleanup() {
  psql -X -q -d postgres -c "drop database if exists $src with (force)" \
    -c "drop database if exists $dst with (force)" >/dev/null 2>&1 || true
  rm -rf "$work"
  stop_services
}
trap cleanup EXIT

sql() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "$@"; }
columns=$bench_columns

sql -d postgres -c "create database $src" -c "create database $dst"
echo "building $rows rows ..."
bench_fill_pg "$src" "$rows"

write_pg_config "$work/src.vdbcfg" "$src"
write_pg_config "$work/pg.vdbcfg" "$dst"
printf '[Korvinconnection]\r\nProviderName=SQLITE\r\nProviderType=SQLITE\r\nDatabase=%s\r\nDirect=1\r\n' \
  "$work/dst.sqlite" >"$work/sqlite.vdbcfg"
printf 'VNH_Bench;+\r\n' >"$work/tables.txt"

fresh_target() { # pg or sqlite
  if [ "$1" = pg ]; then
    sql -d "$dst" -c "drop table if exists VNH_Bench" -c "create table VNH_Bench ($columns)"
    sql -d "$dst" -c "checkpoint" >/dev/null 2>&1 || true
  else
    rm -f "$work/dst.sqlite" "$work/dst.sqlite-journal"
    sqlite3 -batch -bail "$work/dst.sqlite" "create table VNH_Bench ($columns)" >/dev/null
  fi
  sync
}

results=()
run() { # name, target, expected exit, arguments...
  local name=$1 target=$2 want=$3
  shift 3
  local status=0
  /usr/bin/time -v -o "$work/time.txt" "$program" --source "$work/src.vdbcfg" --target "$work/$target.vdbcfg" \
    --tables "$work/tables.txt" --log-dir "$work" --buffer "$buffer" --yes "$@" >"$work/run.log" 2>&1 || status=$?
  local wall peak
  wall=$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$work/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  results+=("$name|$wall|$peak|$status")
  printf '  %-28s %8s s  exit %s  %s\n' "$name" "$wall" "$status" \
    "$(grep -m1 '^VNH_Bench: Quelle' "$work/run.log" || true)"
  if [ "$status" != "$want" ]; then tail -n 8 "$work/run.log" | sed 's/^/    | /'; fi
}
median() {
  local r n w st walls=()
  for r in "${results[@]}"; do
    IFS='|' read -r n w _ st <<<"$r"
    [ "$n" = "$1" ] && [ "$st" = 0 ] && walls+=("$w")
  done
  bench_median "${walls[@]}"
}
peak_of() {
  local r n p max=0
  for r in "${results[@]}"; do
    IFS='|' read -r n _ p _ <<<"$r"
    [ "$n" = "$1" ] && [ "$p" -gt "$max" ] && max=$p
  done
  echo "$max"
}

for turn in $(seq "$repeat"); do
  echo "turn $turn of $repeat"
  for target in pg sqlite; do
    fresh_target "$target"
    run "copy PG -> $target" "$target" 0
    run "compare PG -> $target" "$target" 0 --compare-only
    fresh_target "$target"
    run "copy+verify PG -> $target" "$target" 0 --verify
  done
done

echo
echo "$rows rows, transaction buffer $buffer, $server_kind, median of $repeat"
printf '%-28s %10s %12s %12s\n' run "wall s" "rows/s" "peak MB"
for target in pg sqlite; do
  for kind in copy compare copy+verify; do
    name="$kind PG -> $target"
    w=$(median "$name")
    printf '%-28s %10s %12s %12s\n' "$name" "$w" \
      "$(awk -v r="$rows" -v w="$w" 'BEGIN { print (w > 0 ? int(r / w) : "-") }')" \
      "$(( $(peak_of "$name") / 1024 ))"
  done
  printf '%-28s %10s\n' "compare / copy ($target)" \
    "$(awk -v a="$(median "compare PG -> $target")" -v b="$(median "copy PG -> $target")" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
done
