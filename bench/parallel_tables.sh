#!/usr/bin/env bash
# Tables in parallel: TABLES copies of the benchmarks' table (bench_data.sh) of ROWS rows each,
# PostgreSQL -> PostgreSQL, with --jobs 1 and the counts of VNH_BENCH_JOBS (default "2 4"), at the
# transaction buffers of VNH_BENCH_BUFFERS (default "100 10000"), directly on loopback and through
# delay_proxy (VNH_BENCH_DELAY_US each way, default 500, so 1 ms per round trip). Prints wall time,
# rows per second, the rows the target holds, and each run's speed-up over --jobs 1; for the default
# buffer also the bare durable commits of one connection that its commit points cost.
#
#   bench/parallel_tables.sh [TABLES [ROWS]]
#
# TABLES defaults to 20, ROWS to 200000. The server is started here with its durable defaults.
set -euo pipefail

tables=${1:-20}
rows=${2:-200000}
read -r -a jobs_list <<<"${VNH_BENCH_JOBS:-2 4}"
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
export VNH_PG_DURABLE=1
start_postgres >/dev/null
export PGHOST=$VNH_TEST_PG_HOST PGPORT=$VNH_TEST_PG_PORT PGUSER=$VNH_TEST_PG_USER
export PGPASSWORD=$VNH_TEST_PG_PASSWORD
pg_port=$VNH_TEST_PG_PORT

work=$(mktemp -d)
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

sql -d postgres -c "create database $src" -c "create database $dst"
echo "building $tables tables of $rows rows ..."
bench_fill_pg "$src" "$rows"
: >"$work/tables.txt"
for t in $(seq -w 1 "$tables"); do
  sql -d "$src" -c "create table VNH_Par$t (like VNH_Bench including all)" \
    -c "insert into VNH_Par$t select * from VNH_Bench"
  printf 'VNH_Par%s;+\r\n' "$t" >>"$work/tables.txt"
done
sql -d "$src" -c "drop table VNH_Bench" -c "vacuum analyze"


total=$((tables * rows))
declare -A wall_of
# One run: way (direct or far), buffer, jobs.
run() {
  local way=$1 buffer=$2 jobs=$3 port=$pg_port pid="" held t
  for t in $(seq -w 1 "$tables"); do
    sql -d "$dst" -c "drop table if exists VNH_Par$t" -c "create table VNH_Par$t ($bench_columns)"
  done
  sql -d "$dst" -c "checkpoint"
  sync
  if [ "$way" = far ]; then
    start_proxy "$pg_port" "$work/proxy.txt"
    port=$proxy_port pid=$proxy_pid
  fi
  write_pg_config "$work/src.vdbcfg" "$src" "$port"
  write_pg_config "$work/dst.vdbcfg" "$dst" "$port"
  timed "$work/time.txt" "$work/run.log" "$program" --source "$work/src.vdbcfg" --target "$work/dst.vdbcfg" \
    --tables "$work/tables.txt" --buffer "$buffer" --jobs "$jobs" --log-dir "$work" --yes
  [ -n "$pid" ] && stop_proxy "$pid" "$work/proxy.txt" >/dev/null
  held=0
  for t in $(seq -w 1 "$tables"); do
    held=$((held + $(sql -d "$dst" -At -c "select count(*) from VNH_Par$t")))
  done
  wall_of["$way $buffer $jobs"]=$wall
  printf '  %-6s buffer %-6s --jobs %-3s %8s s  exit %s  %s rows in target\n' "$way" "$buffer" "$jobs" "$wall" "$status" "$held"
}

# The bare durable commits of one connection that the default buffer's commit points amount to.
bare_commits() { # count
  sql -d "$dst" -c "create table if not exists vnh_commit_probe (n int)"
  local start end
  start=$(date +%s.%N)
  for _ in $(seq "$1"); do echo "insert into vnh_commit_probe values (1);"; done |
    PGOPTIONS="-c client_min_messages=warning" psql -X -q -d "$dst" >/dev/null
  end=$(date +%s.%N)
  sql -d "$dst" -c "drop table vnh_commit_probe"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

echo "runs (durable server; far: $delay_us µs each way; $tables tables × $rows rows):"
for way in direct far; do
  for buffer in "${buffers[@]}"; do
    run "$way" "$buffer" 1
    for jobs in "${jobs_list[@]}"; do
      run "$way" "$buffer" "$jobs"
    done
  done
done
commits=$((total / 101))
echo "  $commits bare durable commits on one connection: $(bare_commits "$commits") s"

echo
printf '%-36s %10s %10s %12s\n' "run ($total rows)" "wall s" "rows/s" "x --jobs 1"
for way in direct far; do
  for buffer in "${buffers[@]}"; do
    for jobs in 1 "${jobs_list[@]}"; do
      awk -v n="$way, buffer $buffer, --jobs $jobs" -v w="${wall_of["$way $buffer $jobs"]}" \
        -v one="${wall_of["$way $buffer 1"]}" -v r="$total" 'BEGIN {
        printf "%-36s %10.2f %10d %12.2f\n", n, w, (w > 0 ? r / w : 0), (w > 0 ? one / w : 0) }'
    done
  done
done
