#!/usr/bin/env bash
# Opens the Korvane dialog: builds the Windows program if needed and runs it
# under Wine with the project's own prefix. Needs a display (DISPLAY set);
# with none, says what is needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVANE_WIN32_BUILD:-$root/build/win32}"
exe="$build/Korvane.exe"

if ! command -v wine >/dev/null; then
  echo "run-gui: Wine is not installed. Install it with tools/install-deps.sh" \
       "(packages wine, wine32, wine64), then run again." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    echo "run-gui: no display. The dialog needs an X display to be seen: run this from a" \
         "desktop session, or over 'ssh -X', so that DISPLAY is set. (A virtual display" \
         "such as xvfb-run would show it to nobody; the GUI tests use one: ./test.sh.)" >&2
  else
    echo "run-gui: no display, and xvfb-run is not installed. The dialog needs an X" \
         "display: run this where DISPLAY is set (a desktop session or 'ssh -X'); for" \
         "the GUI tests without a screen install xvfb (tools/install-deps.sh)." >&2
  fi
  exit 1
fi

if [ ! -x "$exe" ] || [ -n "$(find "$root/ui" "$root/conv" "$root/platform" -newer "$exe" -print -quit)" ]; then
  echo "run-gui: building the Windows program..."
  if [ "$build" = "$root/build/win32" ]; then
    "$root/tools/build.sh" win32
  else
    cmake --build "$build" --target Korvane
  fi
fi

# A prefix of its own: the tests' prefix leaves windows without a window manager.
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix-desktop}"
"$root/tools/wine-prefix.sh"
exec "$root/tools/wine-run.sh" "$exe" "$@"
