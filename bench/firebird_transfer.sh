#!/usr/bin/env bash
# Copies the benchmarks' table of 1,000,000 rows (bench_data.sh) between PostgreSQL and a Firebird
# server and prints, side by side, wall time, rows per second and peak resident memory:
#   - VNH_Transfer headless PostgreSQL to Firebird (transaction buffer VNH_BENCH_BUFFER, default
#     10000), beside fb_insert_loop: the same prepared INSERT executed for every row over the same
#     client library, a transaction every as many rows, without reading anything
#   - VNH_Transfer Firebird to PostgreSQL (the Firebird table the first run wrote) beside PostgreSQL
#     to PostgreSQL
# and checks every target: its row count, and for the PostgreSQL targets a hash over their rows (so
# the way through Firebird and back is checked value by value).
#
#   bench/firebird_transfer.sh [ROWS]
#
# Both servers are started here with their durable defaults (PostgreSQL: fsync and
# synchronous_commit on; Firebird: forced writes, on for every new database). The runs are repeated
# VNH_BENCH_REPEAT times (default 3), in turns, and their median wall time counts.
# VNH_BUILD_DIR: build folder (default build/).
set -euo pipefail

rows=${1:-1000000}
buffer=${VNH_BENCH_BUFFER:-10000}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VNH_BUILD_DIR:-$root/build}

"$root/scripts/setup" >/dev/null
echo "building VNH_Transfer and fb_insert_loop in $build ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target VNH_Transfer fb_insert_loop >/dev/null
program=$build/src/transfer/VNH_Transfer
loop=$build/bench/fb_insert_loop

# shellcheck source=../scripts/services.sh
source "$root/scripts/services.sh"
# shellcheck source=bench_data.sh
source "$root/bench/bench_data.sh"
export VNH_PG_DURABLE=1
start_postgres >/dev/null
start_firebird >/dev/null
export PGHOST=$VNH_TEST_PG_HOST PGPORT=$VNH_TEST_PG_PORT PGUSER=$VNH_TEST_PG_USER
export PGPASSWORD=$VNH_TEST_PG_PASSWORD
# The Firebird configuration files hold no user: the client library takes both from here.
export ISC_USER=$VNH_TEST_FB_USER ISC_PASSWORD=$VNH_TEST_FB_PASSWORD

work=$(mktemp -d)
chmod 755 "$work"
src=vnh_bench_src_$$
dst=vnh_bench_dst_$$
fb_dst=$VNH_TEST_FB_DIR/vnh_bench_dst_$$.fdb
fb_loop=$VNH_TEST_FB_DIR/vnh_bench_loop_$$.fdb
cleanup() {
  rm -rf "$work"
  rm -f "$fb_dst" "$fb_loop"
  stop_services
}
trap cleanup EXIT

sql() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "$@"; }
fb_at() { echo "$VNH_TEST_FB_HOST/$VNH_TEST_FB_PORT:$1"; }
fb() { # database file; statements on stdin
  isql-fb -q -bail -user "$ISC_USER" -password "$ISC_PASSWORD" "$(fb_at "$1")"
}
fb_columns="ID integer not null primary key, N integer, Name varchar(40), Note varchar(400),
  Amount double precision, Price numeric(18,6), Stamp timestamp, Tag date, Flag boolean, Big bigint"
fb_table() { # database file
  fb "$1" <<SQL
recreate table VNH_Bench ($fb_columns);
commit;
SQL
}
for file in "$fb_dst" "$fb_loop"; do
  isql-fb -q -bail >/dev/null <<SQL
create database '$(fb_at "$file")' user '$ISC_USER' password '$ISC_PASSWORD' default character set UTF8;
SQL
done
fb_count() { # database file
  fb "$1" <<<"set heading off; select count(*) from VNH_Bench;" | tr -d ' \n'
}

sql -d postgres -c "create database $src" -c "create database $dst"
echo "building $rows rows ..."
bench_fill_pg "$src" "$rows"
# DAY is a word of Firebird's SQL, and the statements name columns as the source does, unquoted.
sql -d "$src" -c "alter table VNH_Bench rename column Day to Tag"
pg_columns=${bench_columns/Day date/Tag date}

write_pg_config "$work/src.vdbcfg" "$src"
write_pg_config "$work/pg_dst.vdbcfg" "$dst"
printf '[Korvinconnection]\r\nProviderName=FIREBIRD\r\nProviderType=FIREBIRD\r\nServer=%s\r\nPort=%s\r\nDatabase=%s\r\nUsername=\r\nPassword=\r\nDirect=0\r\n' \
  "$VNH_TEST_FB_HOST" "$VNH_TEST_FB_PORT" "$fb_dst" >"$work/fb.vdbcfg"
printf 'VNH_Bench;+\r\n' >"$work/tables.txt"

# Each row as one text (numbers with their scale, date-times to the second), hashed by MD5; the first
# 60 bits of every hash summed, with the row count.
pg_hash() { # database
  sql -d "$1" -At -c "select count(*) || ' ' || coalesce(sum(('x' || substr(md5(concat_ws('|', ID, N, Name,
    coalesce(Note, '<NULL>'), Amount::numeric(30,6), Price, to_char(Stamp, 'YYYY-MM-DD HH24:MI:SS'), Tag,
    Flag::int, Big)), 1, 15))::bit(60)::bigint::numeric), 0) from VNH_Bench"
}
source_hash=$(pg_hash "$src")
echo "source: rows and hash $source_hash"

results=()
names=()
measure() { # name, target (fb, loop or pg), command...
  local name=$1 target=$2 check loaded
  shift 2
  case $target in
    fb) fb_table "$fb_dst" ;;
    loop) fb_table "$fb_loop" ;;
    pg) sql -d "$dst" -c "drop table if exists VNH_Bench" -c "create table VNH_Bench ($pg_columns)" -c "checkpoint" ;;
  esac
  sync
  timed "$work/time.txt" "$work/run.log" "$@"
  case $target in
    fb) loaded=$(fb_count "$fb_dst") check=$([ "$loaded" = "$rows" ] && echo count || echo DIFFERENT) ;;
    loop) loaded=$(fb_count "$fb_loop") check=$([ "$loaded" = "$rows" ] && echo count || echo DIFFERENT) ;;
    pg)
      local hash
      hash=$(pg_hash "$dst")
      loaded=${hash%% *} check=$([ "$hash" = "$source_hash" ] && echo same || echo DIFFERENT)
      ;;
  esac
  results+=("$name|$loaded|$wall|$peak|$check|$status")
  [[ " ${names[*]} " == *" $name "* ]] || names+=("$name")
  printf '  %-36s %8s s  exit %s  %s rows, %s\n' "$name" "$wall" "$status" "$loaded" "$check"
  if [ "$check" = DIFFERENT ] || [ "$status" != 0 ]; then tail -n 5 "$work/run.log" | sed 's/^/    | /'; fi
}
wall_of() {
  local r n w st walls=()
  for r in "${results[@]}"; do
    IFS='|' read -r n _ w _ _ st <<<"$r"
    [ "$n" = "$1" ] && [ "$st" = 0 ] && walls+=("$w")
  done
  bench_median "${walls[@]}"
}
transfer() { # name, source config, target config, target kind
  measure "$1" "$4" "$program" --source "$2" --target "$3" --tables "$work/tables.txt" --buffer "$buffer" \
    --log-dir "$work" --yes
}

echo "runs (durable servers; transaction buffer $buffer):"
for _ in $(seq "${VNH_BENCH_REPEAT:-3}"); do
  transfer "PG -> Firebird" "$work/src.vdbcfg" "$work/fb.vdbcfg" fb
  measure "bare insert loop -> Firebird" loop "$loop" "$(fb_at "$fb_loop")" "$ISC_USER" "$ISC_PASSWORD" \
    "$rows" "$buffer"
  transfer "Firebird -> PG" "$work/fb.vdbcfg" "$work/pg_dst.vdbcfg" pg
  transfer "PG -> PG" "$work/src.vdbcfg" "$work/pg_dst.vdbcfg" pg
done

echo
echo "durable servers (PostgreSQL fsync and synchronous_commit on; Firebird forced writes on)"
printf '%-36s %10s %10s %12s %12s  %-9s %s\n' "run ($rows rows)" "in target" "wall s" "rows/s" \
  "peak RSS MB" "content" "every wall s"
for name in "${names[@]}"; do
  top=0 content="" times="" loaded=""
  for r in "${results[@]}"; do
    IFS='|' read -r n l w p c _ <<<"$r"
    [ "$n" = "$name" ] || continue
    [ "$p" -gt "$top" ] && top=$p
    [ "$content" = DIFFERENT ] || content=$c
    loaded=$l times+="$w "
  done
  awk -v n="$name" -v l="$loaded" -v w="$(wall_of "$name")" -v p="$top" -v c="$content" -v a="$times" \
    -v r="$rows" 'BEGIN {
    printf "%-36s %10s %10.2f %12d %12.1f  %-9s %s\n", n, l, w, (w > 0 ? r / w : 0), p / 1024, c, a }'
done

echo
bench_ratio "speed PG -> Firebird / bare insert loop" "$(wall_of "bare insert loop -> Firebird")" \
  "$(wall_of "PG -> Firebird")" 0.8
bench_ratio "speed Firebird -> PG / PG -> PG" "$(wall_of "PG -> PG")" "$(wall_of "Firebird -> PG")" 0.8
