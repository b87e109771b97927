#!/usr/bin/env bash
# Korvane.exe's dialog carries the application icon. Wine does not pass
# WM_GETICON between processes, so the icon is read where Wine hands it to the
# display: the _NET_WM_ICON property of the dialog's X window.
# Usage: window_icon_test.sh <Korvane.exe>   (needs DISPLAY, wine, xdotool, xprop)
set -uo pipefail
exe="$1"
for tool in wine xdotool xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "window_icon_test: $tool is not installed; skipped"
    exit 77
  fi
done
if [ -z "${DISPLAY:-}" ]; then
  echo "window_icon_test: no display; skipped"
  exit 77
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
caption='Tessal系列示波器 二进制数据文件转换工具'

"$here/tools/wine-run.sh" "$exe" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT

id=""
for _ in $(seq 1 120); do
  id="$(xdotool search --name "$caption" 2>/dev/null | head -1)"
  [ -n "$id" ] && break
  sleep 0.25
done
if [ -z "$id" ]; then
  echo "window_icon_test: the dialog did not appear"
  exit 1
fi

icons=""
for _ in $(seq 1 40); do
  icons="$(xprop -id "$id" -notype _NET_WM_ICON 2>/dev/null | grep -a -o 'Icon ([0-9]* x [0-9]*)')"
  [ -n "$icons" ] && break
  sleep 0.25
done
echo "window_icon_test: ${icons:-no icon}"
# The icon at the system's standard size (32 x 32), set as the window's icon.
if ! grep -q 'Icon (32 x 32)' <<<"$icons"; then
  echo "window_icon_test: the dialog has no 32 x 32 icon"
  exit 1
fi
echo "window_icon_test: passed"
