#!/usr/bin/env bash
# Opens the Korvane dialog: installs Wine and MinGW when missing, builds the
# Windows program that this host can run (the 32-bit one, or the 64-bit one
# where 32-bit programs cannot start) and runs it under Wine with a prefix of
# its own. Needs a display (DISPLAY set); with none, says what is needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ -z "${DISPLAY:-}" ]; then
  echo "run-gui: no display. The dialog needs an X display to be seen: run this from a" \
       "desktop session, or over 'ssh -X', so that DISPLAY is set. (A virtual display" \
       "such as xvfb-run would show it to nobody; the GUI tests use one: ./test.sh.)" >&2
  exit 1
fi

"$root/tools/install-deps.sh" --windows
. "$root/tools/wine-env.sh"
read -r target _ <<<"$(wine_runnable_targets)"
if [ -z "${target:-}" ]; then
  echo "run-gui: Wine does not start on this host (neither $(wine_loader win32) nor $(wine_loader win64))" >&2
  exit 1
fi
build="${KORVANE_WIN_BUILD:-$root/build/$target}"
exe="$build/Korvane.exe"

if [ ! -x "$exe" ] || [ -n "$(find "$root/ui" "$root/conv" "$root/platform" -newer "$exe" -print -quit)" ]; then
  echo "run-gui: building the Windows program ($target)..."
  if [ "$build" = "$root/build/$target" ]; then
    "$root/tools/build.sh" "$target"
  else
    cmake --build "$build" --target Korvane
  fi
fi

# A prefix of its own: the tests' prefix leaves windows without a window manager.
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix-desktop}"
"$root/tools/wine-prefix.sh" "$target"
exec "$root/tools/wine-run.sh" "$exe" "$@"
