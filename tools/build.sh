#!/usr/bin/env bash
# Configures and builds one target: native (build/native), win32 (build/win32,
# i686, the shipped Windows program) or win64 (build/win64, x86_64).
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
cmake --build "$root/build/$target" -j "$(nproc)" "${build_args[@]}"
