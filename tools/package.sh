#!/usr/bin/env bash
# Release archives of the Windows builds, made reproducibly with zip: the same
# programs give the same archive bytes (fixed times, sorted entries, no extra
# fields).
#   package.sh [--dest DIR] [--build DIR] [win32|win64 ...]
#     --dest   where the archives go (default dist/)
#     --build  the build folder of the (one) target (default build/TARGET,
#              built first with tools/build.sh)
#   -> DIR/korvane-VERSION-TARGET.zip holding korvane-VERSION-TARGET/ with
#      Korvane.exe, wfm2csv.exe, README.txt (CR LF) and samples/demo.wfm
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/dist"
build=""
targets=()
while (($#)); do
  case "$1" in
    --dest) dest="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    win32|win64) targets+=("$1"); shift ;;
    *) echo "package: unknown argument $1" >&2; exit 2 ;;
  esac
done
((${#targets[@]})) || targets=(win32 win64)
if [ -n "$build" ] && ((${#targets[@]} != 1)); then
  echo "package: --build takes one target" >&2
  exit 2
fi
command -v zip >/dev/null || "$root/tools/install-deps.sh" --windows

version="$(sed -nE 's/^project\(Korvane VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
# 2026-01-01 00:00:00 UTC; zip stores local times, so the zone is fixed too.
epoch="${SOURCE_DATE_EPOCH:-1767225600}"
export TZ=UTC
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"

for target in "${targets[@]}"; do
  dir="${build:-$root/build/$target}"
  [ -n "$build" ] || "$root/tools/build.sh" "$target" >/dev/null
  name="korvane-$version-$target"
  stage="$(mktemp -d)"
  trap 'rm -rf "$stage"' EXIT
  mkdir -p "$stage/$name/samples"
  install -m 755 "$dir/Korvane.exe" "$dir/wfm2csv.exe" "$stage/$name/"
  install -m 644 "$root/samples/demo.wfm" "$stage/$name/samples/"
  sed -e "s/@VERSION@/$version/" -e "s/@TARGET@/$target/" -e 's/$/\r/' \
    "$root/tools/package/README.txt" >"$stage/$name/README.txt"
  chmod 644 "$stage/$name/README.txt"
  find "$stage" -exec touch -h -d "@$epoch" {} +
  rm -f "$dest/$name.zip"
  (cd "$stage" && find "$name" -type f | LC_ALL=C sort | zip -X -D -q -9 "$dest/$name.zip" -@)
  rm -rf "$stage"
  trap - EXIT
  echo "$dest/$name.zip"
done
