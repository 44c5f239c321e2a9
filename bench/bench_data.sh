# The benchmarks' table, sourced by the scripts beside it: VNH_Bench with ten columns of the usual
# types (integer key, integer, varchar(40), text with NULLs, double, numeric(18,6), timestamp, date,
# boolean, bigint), its rows made from a fixed seed. Dates lie before 2030, which the statement
# builder writes unchanged; the doubles are sixty-fourths, whose short decimal texts every system
# reads exactly; every thousandth text holds a tab, a line break, a backslash and both quotes.

# The column list of the PostgreSQL table.
bench_columns="ID integer primary key, N integer, Name varchar(40), Note text, Amount double precision,
  Price numeric(18,6), Stamp timestamp, Day date, Flag boolean, Big bigint"

# Creates VNH_Bench in a PostgreSQL database and fills it: database, rows. Runs psql as `sql` does in
# the calling script.
bench_fill_pg() {
  sql -d "$1" <<SQL
create table VNH_Bench ($bench_columns);
select setseed(0.4242) \\g /dev/null
insert into VNH_Bench
select g,
       (random() * 2000000 - 1000000)::int,
       left(md5(random()::text) || md5(random()::text), 8 + (random() * 32)::int),
       case when random() < 0.3 then null
            when g % 1000 = 0 then E'Zeile\t' || g || E'\nmit \\\\ und '' und "'
            else repeat(md5(random()::text), 1 + (random() * 2)::int) end,
       ((random() * 64000000)::int - 32000000) / 64.0,
       round((random() * 1000000)::numeric, 6),
       date_trunc('second', timestamp '1950-01-01' + random() * interval '29000 days'),
       date '1950-01-01' + (random() * 29000)::int,
       random() < 0.5,
       (random() * 9e18)::bigint
from generate_series(1, $2) g;
vacuum analyze VNH_Bench;
SQL
}

# A configuration file for a PostgreSQL database without a password (libpq takes it from
# PGPASSWORD): file, database.
write_pg_config() { # file, database[, port]
  printf '[Korvinconnection]\r\nProviderName=POSTGRESQL\r\nProviderType=POSTGRESQL\r\nServer=%s\r\nPort=%s\r\nDatabase=%s\r\nUsername=%s\r\nPassword=\r\nDirect=0\r\nSchema=public\r\n' \
    "$PGHOST" "${3:-$PGPORT}" "$2" "$PGUSER" >"$1"
}

# A configuration file for a database of the benchmarks' MariaDB server as the user vnh_bench: file,
# database[, port].
write_my_config() {
  printf '[Korvinconnection]\r\nProviderName=MYSQL\r\nProviderType=MYSQL\r\nServer=%s\r\nPort=%s\r\nDatabase=%s\r\nUsername=vnh_bench\r\nPassword=\r\nDirect=0\r\n' \
    "$VNH_TEST_MYSQL_HOST" "${3:-$VNH_TEST_MYSQL_PORT}" "$2" >"$1"
}

# Runs a command under GNU time; sets wall (seconds), cpu (user and system seconds of the command and
# its children), peak (kB) and status.
timed() { # time file, log file, command...
  local time_file=$1 log=$2
  shift 2
  status=0
  /usr/bin/time -v -o "$time_file" "$@" >"$log" 2>&1 || status=$?
  wall=$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$time_file" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$time_file")
  cpu=$(awk -F': ' '/User time \(seconds\)|System time \(seconds\)/ { s += $2 } END { printf "%.2f", s }' "$time_file")
}

# The median of the numbers given; 0 when there are none.
bench_median() {
  [ $# -eq 0 ] && { echo 0; return; }
  printf '%s\n' "$@" | sort -n |
    awk '{ w[NR] = $1 } END { print (NR % 2 ? w[(NR + 1) / 2] : (w[NR / 2] + w[NR / 2 + 1]) / 2) }'
}

# One line of a speed ratio against its goal: label, slower wall, faster wall, goal.
bench_ratio() {
  awk -v l="$1" -v a="$2" -v b="$3" -v g="$4" 'BEGIN {
    r = (b > 0 ? a / b : 0)
    printf "%-70s %6.2f  (goal >= %s: %s)\n", l, r, g, (a > 0 && r >= g ? "met" : "NOT met") }'
}

# A delay_proxy (bench/delay_proxy.cpp, built as $proxy_program) in front of a server port; sets
# proxy_port and proxy_pid and adds the pid to the caller's array `proxies`. Its round trips go to
# FILE.
start_proxy() { # server port, file
  "$proxy_program" 0 "$1" "${delay_us:-500}" >"$2" &
  proxy_pid=$!
  proxies+=("$proxy_pid")
  local i
  for i in $(seq 100); do
    # The shell may not have made the file yet when the loop first looks.
    proxy_port=$(sed -n 's/^port //p' "$2" 2>/dev/null || true)
    [ -n "$proxy_port" ] && return 0
    sleep 0.05
  done
  echo "delay_proxy did not start" >&2
  exit 1
}

# Ends a proxy and prints the round trips it counted.
stop_proxy() { # pid, file
  kill -TERM "$1"
  wait "$1" 2>/dev/null || true
  sed -n 's/^round trips //p' "$2"
}
