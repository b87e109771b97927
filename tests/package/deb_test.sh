#!/usr/bin/env bash
# The Debian package of the native wfm2csv (tools/package.sh deb): its
# control fields and files, and the program unpacked from it into a
# throw-away root (dpkg -x) converting samples/demo.wfm to the same bytes as
# the build's own wfm2csv; and Debian's checker, lintian, finding no error
# and no warning in it.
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
  ./usr/share/doc/wfm2csv/changelog.gz ./usr/share/doc/wfm2csv/copyright \
  ./usr/share/man/man1/wfm2csv.1.gz)"
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | LC_ALL=C sort)"
[ "$files" = "$expected" ] || fail "the package holds:"$'\n'"$files"

dpkg -x "$deb" "$tmp/root" || fail "dpkg -x failed"
wfm2csv="$tmp/root/usr/bin/wfm2csv"
[ "$("$wfm2csv" --version | head -1)" = "wfm2csv $version" ] || fail "--version: $("$wfm2csv" --version)"
# The copyright file is Debian's machine-readable format, with the licence's
# text; the changelog names this version.
copyright="$tmp/root/usr/share/doc/wfm2csv/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
grep -q '^License: Expat$' "$copyright" || fail "the copyright file names no licence"
zcat "$tmp/root/usr/share/doc/wfm2csv/changelog.gz" | head -1 | grep -qF "wfm2csv ($version)" ||
  fail "the changelog does not start with this version"
zcat "$tmp/root/usr/share/man/man1/wfm2csv.1.gz" | grep -q '^\.TH WFM2CSV' || fail "the man page is not in its .gz"

# Debian's checker: no error, no warning (the informational tags it still
# gives are listed in docs/cli.md with their reasons).
command -v lintian >/dev/null || fail "lintian is missing (install-deps.sh --tests installs it)"
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian" 2>&1
grep -E '^[EW]: ' "$tmp/lintian" && fail "lintian found errors or warnings"
mkdir "$tmp/work"
cp "$root/samples/demo.wfm" "$tmp/work/"
"$wfm2csv" "$tmp/work/demo.wfm" 2>"$tmp/err" || fail "the conversion failed: $(cat "$tmp/err")"
"$build/wfm2csv" -o "$tmp/expected.csv" "$root/samples/demo.wfm" ||
  fail "the build's own wfm2csv failed"
cmp -s "$tmp/work/demo.csv" "$tmp/expected.csv" ||
  fail "the packaged wfm2csv wrote other bytes than the build's"
echo "deb_test: $(basename "$deb") passed"
