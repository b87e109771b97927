#!/usr/bin/env bash
# Installs the Debian packages that are missing; skips what is there.
#   install-deps.sh             what the native build and wfm2csv need
#   install-deps.sh --tests     also the test and hardening tools
#   install-deps.sh --windows   also MinGW-w64, Wine and the display tools
# On a host that runs only 64-bit code the i386 packages (wine32) install but
# cannot run; nothing uses them there (see tools/wine-env.sh).
set -euo pipefail

packages=(cmake ninja-build g++ googletest libgtest-dev libcli11-dev nlohmann-json3-dev python3)
for arg in "$@"; do
  case "$arg" in
    --tests) packages+=(libbenchmark-dev clang libclang-rt-14-dev python3-numpy librsvg2-bin) ;;
    --windows) packages+=(mingw-w64 wine wine32 wine64 xvfb xauth xdotool x11-utils imagemagick
                          fonts-wqy-microhei zip unzip) ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
need=()
for p in "${packages[@]}"; do have "$p" || need+=("$p"); done

if ((${#need[@]})); then
  echo "install-deps: installing ${need[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  if [[ " ${need[*]} " == *" wine32 "* ]] && ! dpkg --print-foreign-architectures | grep -q i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
