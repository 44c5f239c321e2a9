#!/usr/bin/env bash
# Both programs answer --version, and VNH_DBConfig --help, without a display: they print, open no
# window and exit 0. VNH_Transfer finds the module of its window (on the offscreen platform it
# writes a picture of the window and ends).
# Usage: cli_without_display.sh TRANSFER_PROGRAM DBCONFIG_PROGRAM VERSION
set -uo pipefail
transfer=$1
dbconfig=$2
version=$3
status=0

# expect MODE TEXT PROGRAM ARGUMENTS…: MODE "is" compares the whole output, "has" looks for TEXT in it,
# "lacks" makes sure that TEXT is not in it.
expect() {
  local mode=$1 text=$2 out rc=0
  shift 2
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$@" 2>&1) || rc=$?
  if [ "$rc" -ne 0 ] || { [ "$mode" = is ] && [ "$out" != "$text" ]; } ||
    { [ "$mode" = has ] && ! grep -qF -- "$text" <<<"$out"; } ||
    { [ "$mode" = lacks ] && grep -qF -- "$text" <<<"$out"; }; then
    echo "FAIL: $* (exit code $rc), expected output $mode \"$text\":"
    echo "$out"
    status=1
  else
    echo "ok: $*"
  fi
}

expect is "VNH_Transfer $version" "$transfer" --version
expect is "VNH_Transfer $version" "$transfer" -v
expect has "--log-dir" "$transfer" --help
# The help is German throughout, the parser's own lines too.
expect has "Aufruf: " "$transfer" --help
expect has "Optionen:" "$transfer" --help
for english in "Usage:" "Options:" "Displays" "FILE" " DIR"; do
  expect lacks "$english" "$transfer" --help
done
expect is "VNH_DBConfig $version" "$dbconfig" --version
expect has "--tanv" "$dbconfig" --help
expect has "--tanv" "$dbconfig" some.vdbcfg -h
expect has "Aufruf: " "$dbconfig" --help

picture=$(mktemp --suffix=.png)
rc=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 60 "$transfer" --screenshot "$picture" 2>&1) ||
  rc=$?
if [ "$rc" -ne 0 ] || [ ! -s "$picture" ]; then
  echo "FAIL: $transfer --screenshot (exit code $rc), expected a picture of the window:"
  echo "$out"
  status=1
else
  echo "ok: $transfer --screenshot"
fi
rm -f "$picture"
exit $status
