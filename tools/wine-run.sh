#!/usr/bin/env bash
# Runs a Windows program under Wine with the loader of its own processor and
# the project's prefix for that build (build/win32/wineprefix or
# build/win64/wineprefix) unless WINEPREFIX is already set.
#   wine-run.sh PROGRAM.exe ARGS...
#   KORVANE_WINE_ARCH=win64 wine-run.sh regedit FILE   (a program inside Wine)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
arch="${KORVANE_WINE_ARCH:-}"
if [ -z "$arch" ]; then
  arch="$(wine_arch_of "$1")"
  if [ "$arch" = unknown ]; then
    echo "wine-run: $1 is not a Windows program (set KORVANE_WINE_ARCH for Wine's own)" >&2
    exit 126
  fi
fi
export WINEPREFIX="${WINEPREFIX:-$(wine_prefix_for "$arch")}"
wine_use "$arch"
exec "$WINELOADER" "$@"
