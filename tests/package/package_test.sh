#!/usr/bin/env bash
# The release archive of one Windows build: made twice with the same bytes,
# holding exactly the files it promises, a CR LF README.txt, and a wfm2csv.exe
# that starts under Wine straight from the unpacked archive.
# Usage: package_test.sh win32|win64 BUILD_DIR
set -uo pipefail
target="$1"
build="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$(sed -nE 's/^project\(Korvane VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
name="korvane-$version-$target"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "package_test: $*"; exit 1; }

for n in 1 2; do
  "$root/tools/package.sh" --dest "$tmp/$n" --build "$build" "$target" >/dev/null ||
    fail "package.sh failed"
done
zip="$tmp/1/$name.zip"
cmp -s "$zip" "$tmp/2/$name.zip" || fail "two runs gave different archives"

expected="$(printf '%s\n' "$name/Korvane.exe" "$name/LICENSE.txt" "$name/README.txt" \
  "$name/samples/demo.wfm" "$name/wfm2csv.exe")"
listed="$(unzip -Z1 "$zip")"
[ "$listed" = "$expected" ] || fail "entries differ:"$'\n'"$listed"
# Every entry carries the fixed time.
unzip -Z -T "$zip" | grep -E '^-' | grep -vq ' 20260101\.000000 ' &&
  fail "an entry has another time: $(unzip -Z -T "$zip")"

unzip -q "$zip" -d "$tmp/x" || fail "unzip failed"
readme="$tmp/x/$name/README.txt"
lines="$(wc -l <"$readme")"
crlf="$(grep -c $'\r$' "$readme")"
[ "$lines" -gt 10 ] && [ "$lines" = "$crlf" ] || fail "README.txt: $crlf of $lines lines end in CR LF"
grep -q "Korvane $version ($target)" "$readme" || fail "README.txt does not name the version and build"
cmp -s "$tmp/x/$name/samples/demo.wfm" "$root/samples/demo.wfm" || fail "samples/demo.wfm differs"
cmp -s "$tmp/x/$name/wfm2csv.exe" "$build/wfm2csv.exe" || fail "wfm2csv.exe is not the build's"

out="$("$root/tools/wine-run.sh" "$tmp/x/$name/wfm2csv.exe" --version 2>/dev/null | tr -d '\r')"
grep -q "$version" <<<"$out" || fail "wfm2csv.exe --version from the archive printed: $out"
echo "package_test: $name.zip passed"
