# Sourced by the scripts that run Windows programs: which Wine loader runs a
# program, which Windows builds this host can run, and the prefix of each.
#
# Some hosts run only 64-bit code (the kernel's IA-32 emulation is off): the
# 32-bit loader cannot start there, and /usr/bin/wine picks it whenever it is
# installed, even for a 64-bit program. So every program is started with the
# loader of its own processor, never through /usr/bin/wine.
#
#   KORVANE_WINE64_ONLY=1  behave as on a 64-bit-only host (no 32-bit runs)

korvane_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wine_libdir=/usr/lib/wine

# win32 or win64, from the machine field of a program's PE header.
wine_arch_of() {
  local pe machine
  pe="$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')"
  [ -n "$pe" ] || { echo unknown; return; }
  machine="$(od -An -tx2 -j$((pe + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')"
  case "$machine" in
    8664) echo win64 ;;
    014c) echo win32 ;;
    *) echo unknown ;;
  esac
}

wine_loader() {  # win32|win64
  if [ "$1" = win64 ]; then echo "$wine_libdir/wine64"; else echo "$wine_libdir/wine"; fi
}

# True when 32-bit Windows programs run here: found by starting the 32-bit
# loader, not by looking at what is installed.
wine32_usable() {
  [ "${KORVANE_WINE64_ONLY:-0}" != 1 ] && "$wine_libdir/wine" --version >/dev/null 2>&1
}

wine64_usable() {
  "$wine_libdir/wine64" --version >/dev/null 2>&1
}

# The Windows builds this host can run, best first: the shipped 32-bit program
# where it runs, else the 64-bit one.
wine_runnable_targets() {
  local t=()
  wine32_usable && t+=(win32)
  wine64_usable && t+=(win64)
  echo "${t[*]}"
}

wine_prefix_for() {  # win32|win64
  echo "$korvane_root/build/$1/wineprefix"
}

# Sets WINELOADER and WINEARCH for programs of `arch` (the prefix is the
# caller's choice); wineserver comes from the same folder as the loader.
wine_use() {  # win32|win64
  export WINELOADER
  WINELOADER="$(wine_loader "$1")"
  if [ "$1" = win64 ]; then export WINEARCH=win64; else export WINEARCH=win32; fi
  export WINEDEBUG="${WINEDEBUG:--all}"
  # No Mono or Gecko installs; and no menu builder, which would copy a
  # prefix's Start-menu shortcuts into this machine's desktop menus.
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
}

wine_server() {  # wineserver arguments...; for the prefix in WINEPREFIX
  "$wine_libdir/wineserver" "$@"
}
