#!/usr/bin/env bash
# Configures and builds one target: native (build/native), win32 (build/win32,
# i686, the shipped Windows program), win64 (build/win64, x86_64) or web
# (build/web: the core in WebAssembly with em++, and the page beside it).
#   build.sh [TARGET] [--target NAME ...] [CMAKE_OPTION ...]
# --target builds only the named CMake targets (e.g. wfm2csv); other options
# go to the configure step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:-native}"
shift || true
case "$target" in
  native) args=() ;;
  win32) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake") ;;
  win64) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake") ;;
  web)
    emscripten_toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    if [ ! -f "$emscripten_toolchain" ]; then
      echo "build.sh: em++ is missing (tools/install-deps.sh --tests installs emscripten)" >&2
      exit 1
    fi
    args=(-DCMAKE_TOOLCHAIN_FILE="$emscripten_toolchain" -DKORVANE_TESTS=OFF)
    # em++'s JavaScript optimiser needs Debian's acorn, which a node other
    # than Debian's does not look for by itself.
    export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
    # Emscripten's system libraries are compiled into its cache on the first
    # build (minutes): the system's cache when this user may write it, so
    # every build tree shares them, else one under build/.
    if [ -z "${EM_CACHE:-}" ] && [ ! -w /usr/share/emscripten/cache ]; then
      export EM_CACHE="$root/build/emcache"
    fi
    ;;
  *) echo "build.sh: unknown target '$target'" >&2; exit 2 ;;
esac
build_args=()
while (($#)); do
  case "$1" in
    --target) build_args+=(--target "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
cmake -S "$root" -B "$root/build/$target" -G Ninja -DCMAKE_BUILD_TYPE=Release "${args[@]}" >/dev/null
# CMAKE_BUILD_PARALLEL_LEVEL, when set, caps the jobs (a shared machine).
cmake --build "$root/build/$target" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${build_args[@]}"
