#!/usr/bin/env bash
# Runs ctest in the current (Windows) build folder with the prefix's
# wineserver kept up for the whole run. Each Wine program otherwise starts a
# server and Wine's own services (a second or more each time) whenever the
# previous one has gone idle; started once here, with their output on
# /dev/null, they also hold no test's pipes open.
#   wine-ctest.sh win32|win64 CTEST_ARGS...   (WINEPREFIX set by the caller)
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
target="$1"
shift
wine_use "$target"
wine_server -p
"$WINELOADER" cmd /c exit </dev/null >/dev/null 2>&1 || true
ctest "$@"
status=$?
wine_server -k 2>/dev/null || true
exit "$status"
