#!/usr/bin/env bash
# Installs the Debian packages that are missing; skips what is there.
#   install-deps.sh             what the native build and wfm2csv need
#   install-deps.sh --tests     also the test and hardening tools, and the
#                               browser build's (em++) and its page tests' (Chromium)
#   install-deps.sh --windows   also MinGW-w64, Wine, the display tools and NSIS
# On a host that runs only 64-bit code the i386 packages (wine32) install but
# cannot run; nothing uses them there (see tools/wine-env.sh).
set -euo pipefail

packages=(cmake ninja-build g++ googletest libgtest-dev libcli11-dev nlohmann-json3-dev libfmt-dev
          python3)
# Every build compiles through ccache when it is there (cmake/ccache.cmake):
# a second clone, or a build folder made anew, compiles from its cache.
packages+=(ccache)
# The native set alone (what ./run.sh asks for) leaves out the packages that
# are only recommended (image libraries through libc-devtools, make, ...):
# about 30 packages fewer on a fresh system. The test and Windows sets keep
# apt's default, which Wine's display and fonts rely on.
apt_options=(--no-install-recommends)
for arg in "$@"; do
  apt_options=()
  case "$arg" in
    --tests) packages+=(libbenchmark-dev clang libclang-rt-14-dev man-db groff-base dpkg-dev
                        bash-completion python3-numpy python3-dev pybind11-dev python3-pytest
                        python3-pandas python3-scipy librsvg2-bin strace)
             # jq: the batches page's re-run of a batch's failures, run by wfm2csv_batch and docs_blocks.
             packages+=(jq)
             # pip install and the wheel, xarray with netCDF and Zarr, Dask, and
             # Debian's package checker.
             packages+=(python3-venv python3-build python3-setuptools python3-wheel python3-xarray
                        python3-h5netcdf python3-zarr python3-dask python3-distributed lintian)
             # The programs that open the outputs, run by wfm2csv_readers
             # (sigrok-cli for WAV, GNU Octave for MAT), and Matplotlib for
             # python/examples/plot_demo.py (python_examples, docs_blocks).
             packages+=(sigrok-cli octave python3-matplotlib)
             # The browser build and its headless-Chromium tests.
             packages+=(emscripten node-acorn chromium chromium-driver python3-selenium python3-pil) ;;
    --windows) packages+=(mingw-w64 wine wine32 wine64 xvfb xauth xdotool x11-utils imagemagick
                          fonts-wqy-microhei zip unzip nsis) ;;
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
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${apt_options[@]}" "${need[@]}"
fi
