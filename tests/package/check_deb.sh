#!/usr/bin/env bash
# Makes the Debian package from a built tree, checks its fields and files, unpacks it into a
# temporary folder, runs the installed programs there (the headless transfer on the demo data of
# scripts/demo) and runs lintian on it, which must report no error.
# Exits 77 (skipped) when a tool it needs is missing.
# Usage: check_deb.sh CPACK BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
cpack=$1
build=$2
source=$3
version=$4

for tool in lintian dpkg-deb dpkg-shlibdeps sqlite3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vnh-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

echo "== $cpack -G DEB"
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
debs=("$work"/out/*.deb)
deb=${debs[0]}
[ ${#debs[@]} -eq 1 ] && [ -f "$deb" ] || { echo "FAIL: not one .deb in $work/out"; exit 1; }
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

echo "== control"
dpkg-deb -f "$deb" | tee "$work/control"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
has_package() { # FIELD PACKAGE: the field lists the package (with or without a version)
  dpkg-deb -f "$deb" "$1" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx -- "$2"
}
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 qt6-qpa-plugins libpq5 libsqlite3-0 libodbc2 \
  libssl3; do
  has_package Depends "$p" || fail "Depends lacks $p"
done
for p in qt6-translations-l10n odbc-mariadb odbc-mdbtools tdsodbc; do
  has_package Recommends "$p" || fail "Recommends lacks $p"
done

echo "== files"
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | tee "$work/files"
for f in usr/bin/VNH_Transfer usr/bin/VNH_DBConfig usr/share/applications/vnh-transfer.desktop \
  usr/share/applications/vnh-dbconfig.desktop usr/share/icons/hicolor/scalable/apps/vnh-transfer.svg \
  usr/share/icons/hicolor/scalable/apps/vnh-dbconfig.svg usr/share/man/man1/VNH_Transfer.1.gz \
  usr/share/man/man1/VNH_DBConfig.1.gz usr/share/doc/vnh-database-tools/copyright \
  usr/share/doc/vnh-database-tools/changelog.gz; do
  grep -q " \./$f\$" "$work/files" || fail "the package lacks /$f"
done

echo "== the unpacked programs"
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
bash "$source/tests/package/cli_without_display.sh" "$bin/VNH_Transfer" "$bin/VNH_DBConfig" "$version" || status=1

echo "== scripts/demo with the unpacked VNH_Transfer"
if ! VNH_TRANSFER=$bin/VNH_Transfer "$source/scripts/demo" "$work/demo" >"$work/demo.log" 2>&1; then
  cat "$work/demo.log"
  fail "scripts/demo failed with the unpacked program"
else
  tail -n 12 "$work/demo.log"
fi

echo "== the table list of the current folder (none next to the program)"
rc=0
out=$(cd "$work/demo" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/VNH_Transfer" \
  --source source.vdbcfg --target target.vdbcfg --log-dir . --yes 2>&1) || rc=$?
echo "$out" | tail -n 3
[ "$rc" -eq 2 ] && grep -q "Tabellen: 5," <<<"$out" || fail "run without --tables: exit code $rc (2 expected)"

echo "== lintian"
rc=0
lintian --display-info --fail-on error "$deb" || rc=$?
[ "$rc" -eq 0 ] || fail "lintian reports errors (exit code $rc)"
exit $status
