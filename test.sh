#!/usr/bin/env bash
# The test command: installs what is missing, builds the four targets with
# warnings as errors (native, web = the browser page, win32 = i686, win64 =
# x86_64), and runs every
# test: native first, then each Windows build that this host can run, under
# Wine. The 64-bit build runs everywhere; the 32-bit one where the host runs
# 32-bit programs (KORVANE_WINE64_ONLY=1 acts as if it did not).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"

tools/install-deps.sh --tests --windows
. tools/wine-env.sh

status=0
step() { echo; echo "=== $* ==="; }
ctest_log="$(mktemp)"
trap 'rm -f "$ctest_log"' EXIT

step "native build"
tools/build.sh native
# The page's tests (in the native suite) load this build. Its first run
# compiles Emscripten's system libraries once (minutes).
step "web build"
tools/build.sh web
step "native tests"
(cd build/native && ctest --output-on-failure) | tee -a "$ctest_log" || status=1

for target in win32 win64; do
  step "$target build"
  tools/build.sh "$target"
done

windows_suite() {  # win32|win64
  local target="$1"
  step "$target tests (Wine)"
  export WINEPREFIX="$root/build/$target/wineprefix"
  tools/wine-prefix.sh "$target" --tests
  (cd "build/$target" && xvfb-run -a -s "-screen 0 1280x800x24" \
    "$root/tools/wine-ctest.sh" "$target" --output-on-failure) |
    tee -a "$ctest_log" || status=1
  wine_server -k 2>/dev/null || true
  unset WINEPREFIX
}

runnable=" $(wine_runnable_targets) "
if [[ "$runnable" == *" win32 "* ]]; then
  windows_suite win32
else
  echo
  echo "test.sh: win32 tests skipped: this host does not run 32-bit programs" \
    "($( [ "${KORVANE_WINE64_ONLY:-0}" = 1 ] && echo "KORVANE_WINE64_ONLY=1" || echo "the 32-bit Wine loader does not start"))"
fi
if [[ "$runnable" == *" win64 "* ]]; then
  windows_suite win64
else
  echo "test.sh: the 64-bit Wine loader ($(wine_loader win64)) does not start" >&2
  status=1
fi

if [ -x tools/hardening.sh ]; then
  step "sanitizers and fuzzing"
  tools/hardening.sh || status=1
fi

echo
if [ "$status" = 0 ]; then echo "test.sh: all tests passed"; else echo "test.sh: FAILED"; fi
# The closing line: every CTest run together.
sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$ctest_log" |
  awk '{ failed += $1; total += $2 } END { printf "tests: %d passed, %d failed\n", total - failed, failed }'
exit "$status"
