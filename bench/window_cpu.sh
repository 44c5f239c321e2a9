#!/usr/bin/env bash
# CPU time of the same copy through the window and headless: a table of ROWS rows (default 400000)
# from one SQLite file into another in WAL mode (so that commits do not wait for the disk), the target
# refusing every thousandth row. The window runs on a virtual X server of the script's own (whose
# time is not counted) with every box answered.
#
#   bench/window_cpu.sh [ROWS]
#
# VNH_BUILD_DIR names the build folder (default build; it needs VNH_Transfer and window_run_bench),
# VNH_BENCH_REPEAT the turns (default 3; the median counts).
set -euo pipefail

rows=${1:-400000}
repeat=${VNH_BENCH_REPEAT:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VNH_BUILD_DIR:-$root/build}
program=$build/src/transfer/VNH_Transfer
window=$build/bench/window_run_bench
for exe in "$program" "$window"; do
  [ -x "$exe" ] || { echo "no program at $exe (cmake --build $build --target VNH_Transfer window_run_bench)" >&2; exit 1; }
done
# shellcheck source=bench_data.sh
source "$root/bench/bench_data.sh"

work=$(mktemp -d)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid"; rm -rf "$work"' EXIT
# A server of its own, started once: its time is not the window's process's.
Xvfb -displayfd 3 -screen 0 1280x800x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
sqlite3 -batch -bail "$work/src.sqlite" <<SQL
create table VNH_Bench (ID integer primary key, N integer, Name varchar(40), Stamp timestamp, Wert double precision);
with recursive g(i) as (select 1 union all select i + 1 from g where i < $rows)
insert into VNH_Bench select i, i * 7 % 100000, 'Messstelle ' || (i % 5000), '2023-05-01 12:00:00',
  case when i % 1000 = 0 then -1.5 else i * 0.25 end from g;
SQL
printf '[Korvinconnection]\r\nProviderName=SQLITE\r\nProviderType=SQLITE\r\nDatabase=%s\r\nDirect=1\r\n' \
  "$work/src.sqlite" >"$work/src.vdbcfg"
printf '[Korvinconnection]\r\nProviderName=SQLITE\r\nProviderType=SQLITE\r\nDatabase=%s\r\nDirect=1\r\n' \
  "$work/dst.sqlite" >"$work/dst.vdbcfg"
printf 'VNH_Bench;+;#\r\n' >"$work/tables.txt"
mkdir -p "$work/log"

fresh_target() {
  rm -f "$work"/dst.sqlite*
  sqlite3 -batch -bail "$work/dst.sqlite" "pragma journal_mode = wal; create table VNH_Bench (ID integer primary key,
    N integer, Name varchar(40), Stamp timestamp, Wert double precision check (Wert >= 0))" >/dev/null
}

declare -A cpus walls
for turn in $(seq "$repeat"); do
  for mode in headless window; do
    fresh_target
    if [ "$mode" = headless ]; then
      timed "$work/time" "$work/out" "$program" --source "$work/src.vdbcfg" --target "$work/dst.vdbcfg" \
        --tables "$work/tables.txt" --log-dir "$work/log" --yes
    else
      timed "$work/time" "$work/out" "$window" "$work/src.vdbcfg" "$work/dst.vdbcfg" "$work/tables.txt" "$work/log"
    fi
    copied=$(sqlite3 -batch "$work/dst.sqlite" "select count(*) from VNH_Bench")
    [ "$copied" = $((rows - rows / 1000)) ] || { echo "$mode: $copied rows in the target" >&2; cat "$work/out" >&2; exit 1; }
    cpus[$mode]="${cpus[$mode]:-} $cpu"
    walls[$mode]="${walls[$mode]:-} $wall"
  done
done
printf '%-10s %8s %8s   (%s rows, median of %s)\n' run "CPU s" "wall s" "$rows" "$repeat"
for mode in headless window; do
  # shellcheck disable=SC2086
  printf '%-10s %8s %8s\n' "$mode" "$(bench_median ${cpus[$mode]})" "$(bench_median ${walls[$mode]})"
done
