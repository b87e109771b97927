#!/usr/bin/env bash
# The Debian package of the native wfm2csv (tools/package.sh deb): its
# control fields and files, and the program unpacked from it into a
# throw-away root (dpkg -x) converting samples/demo.wfm to the same bytes as
# the build's own wfm2csv.
# Usage: deb_test.sh BUILD_DIR
set -uo pipefail
build="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$(sed -nE 's/^project\(Korvane VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deb_test: $*"; exit 1; }

deb="$("$root/tools/package.sh" --dest "$tmp/dist" --build "$build" deb)" ||
  fail "package.sh deb failed"
[ "$(basename "$deb")" = "wfm2csv_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package name $deb"
[ "$(dpkg-deb -f "$deb" Package)" = wfm2csv ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
grep -q 'libc6' <<<"$(dpkg-deb -f "$deb" Depends)" ||
  fail "Depends does not name libc6: $(dpkg-deb -f "$deb" Depends)"

expected="$(printf '%s\n' ./usr/bin/wfm2csv ./usr/share/bash-completion/completions/wfm2csv \
  ./usr/share/man/man1/wfm2csv.1)"
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | LC_ALL=C sort)"
[ "$files" = "$expected" ] || fail "the package holds:"$'\n'"$files"

dpkg -x "$deb" "$tmp/root" || fail "dpkg -x failed"
wfm2csv="$tmp/root/usr/bin/wfm2csv"
[ "$("$wfm2csv" --version)" = "wfm2csv $version" ] || fail "--version: $("$wfm2csv" --version)"
mkdir "$tmp/work"
cp "$root/samples/demo.wfm" "$tmp/work/"
"$wfm2csv" "$tmp/work/demo.wfm" 2>"$tmp/err" || fail "the conversion failed: $(cat "$tmp/err")"
"$build/wfm2csv" -o "$tmp/expected.csv" "$root/samples/demo.wfm" ||
  fail "the build's own wfm2csv failed"
cmp -s "$tmp/work/demo.csv" "$tmp/expected.csv" ||
  fail "the packaged wfm2csv wrote other bytes than the build's"
echo "deb_test: $(basename "$deb") passed"
