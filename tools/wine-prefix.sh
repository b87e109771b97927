#!/usr/bin/env bash
# Prepares a Wine prefix once: creates it and maps the dialog fonts to a CJK
# font so the Chinese texts are drawn. With --tests it also leaves windows
# unmanaged: the tests' virtual display has no window manager, and Wine would
# wait two seconds for one each time a window is hidden (a dialog ending).
# A prefix for a real desktop (tools/run-gui.sh) keeps its window manager.
#   wine-prefix.sh win32|win64 [--tests]   (prefix: WINEPREFIX, or the build's own)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
arch="${1:?usage: wine-prefix.sh win32|win64 [--tests]}"
export WINEPREFIX="${WINEPREFIX:-$(wine_prefix_for "$arch")}"
wine_use "$arch"
export WINEDEBUG=-all
tests=0
stamp="$WINEPREFIX/.korvane-ready"
if [ "${2:-}" = --tests ]; then
  tests=1
  stamp="$stamp-tests"
fi
[ -f "$stamp" ] && exit 0
mkdir -p "$WINEPREFIX"
"$WINELOADER" wineboot -i >/dev/null 2>&1 || true
reg="$(mktemp --suffix=.reg)"
cat > "$reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"MS Shell Dlg"="WenQuanYi Micro Hei"
"MS Shell Dlg 2"="WenQuanYi Micro Hei"
"Tahoma"="WenQuanYi Micro Hei"
REG
if [ "$tests" = 1 ]; then
  printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n' >> "$reg"
fi
"$WINELOADER" regedit "$reg" >/dev/null 2>&1 || true
rm -f "$reg"
wine_server -w || true
touch "$stamp"
