#!/usr/bin/env bash
# The test command: installs what is missing, builds both targets with
# warnings as errors, and runs every test (native, then Windows under Wine).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"

tools/install-deps.sh

status=0
step() { echo; echo "=== $* ==="; }
ctest_log="$(mktemp)"
trap 'rm -f "$ctest_log"' EXIT

step "native build"
tools/build.sh native
step "native tests"
(cd build/native && ctest --output-on-failure) | tee -a "$ctest_log" || status=1

step "win32 build"
tools/build.sh win32
step "win32 tests (Wine)"
export WINEPREFIX="$root/build/win32/wineprefix" WINEDEBUG=-all
tools/wine-prefix.sh --tests
(cd build/win32 && xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure) |
  tee -a "$ctest_log" || status=1
wineserver -k 2>/dev/null || true

if [ -x tools/hardening.sh ]; then
  step "sanitizers and fuzzing"
  tools/hardening.sh || status=1
fi

echo
if [ "$status" = 0 ]; then echo "test.sh: all tests passed"; else echo "test.sh: FAILED"; fi
# The closing line: both CTest runs together.
sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$ctest_log" |
  awk '{ failed += $1; total += $2 } END { printf "tests: %d passed, %d failed\n", total - failed, failed }'
exit "$status"
