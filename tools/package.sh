#!/usr/bin/env bash
# Release packages: archives and installers of the Windows builds, made
# reproducibly (the same programs give the same bytes: zip with fixed times,
# sorted entries and no extra fields; makensis from the same staged files),
# and the Debian package of the native wfm2csv, made by CPack.
#   package.sh [--dest DIR] [--build DIR] [win32|win64|win32-setup|win64-setup|deb|web ...]
#     --dest   where the packages go (default dist/)
#     --build  the build folder of the (one) target (default build/win32 or
#              build/win64, build/native for deb, built first with
#              tools/build.sh: only the programs packed, not the tests)
#   (none) -> all of them
#   win32, win64 -> DIR/korvane-VERSION-TARGET.zip holding
#      korvane-VERSION-TARGET/ with Korvane.exe, wfm2csv.exe, README.txt and
#      LICENSE.txt (CR LF) and samples/demo.wfm
#   win32-setup, win64-setup -> DIR/korvane-VERSION-TARGET-setup.exe: the
#      NSIS installer of the same files (tools/package/korvane.nsi; the win64
#      one is a 64-bit program itself), per user or for all users
#   deb -> DIR/wfm2csv_VERSION_ARCH.deb: wfm2csv, its man page and its bash
#      completion under /usr
#   web -> DIR/korvane-VERSION-web.zip holding korvane-VERSION-web/ with the
#      page (index.html opens from disk too), LICENSE.txt and samples/demo.wfm
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/dist"
build=""
targets=()
while (($#)); do
  case "$1" in
    --dest) dest="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    win32|win64|win32-setup|win64-setup|deb|web) targets+=("$1"); shift ;;
    *) echo "package: unknown argument $1" >&2; exit 2 ;;
  esac
done
((${#targets[@]})) || targets=(win32 win64 win32-setup win64-setup deb web)
if [ -n "$build" ] && ((${#targets[@]} != 1)); then
  echo "package: --build takes one target" >&2
  exit 2
fi
if [[ " ${targets[*]} " == *" win"* || " ${targets[*]} " == *" web "* ]]; then
  command -v zip >/dev/null || "$root/tools/install-deps.sh" --windows
fi
if [[ " ${targets[*]} " == *"-setup "* ]]; then
  command -v makensis >/dev/null || "$root/tools/install-deps.sh" --windows
fi
# CPack finds the package's library dependencies with dpkg-shlibdeps.
if [[ " ${targets[*]} " == *" deb "* ]]; then
  command -v dpkg-shlibdeps >/dev/null || "$root/tools/install-deps.sh" --tests
fi

version="$(sed -nE 's/^project\(Korvane VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
# 2026-01-01 00:00:00 UTC; zip stores local times, so the zone is fixed too.
epoch="${SOURCE_DATE_EPOCH:-1767225600}"
export TZ=UTC
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"

# CPack writes the package and its own work folder (_CPack_Packages) into
# the folder it is given; only the package is kept.
make_deb() {  # BUILD_DIR
  local work
  work="$(mktemp -d)"
  if ! (cd "$1" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log" >&2
    rm -rf "$work"
    echo "package: cpack failed" >&2
    return 1
  fi
  local deb
  deb="$(find "$work" -maxdepth 1 -name '*.deb' -print -quit)"
  rm -f "$dest/$(basename "$deb")"
  mv "$deb" "$dest/"
  rm -rf "$work"
  echo "$dest/$(basename "$deb")"
}

# The installer of a staged Windows folder. makensis stores the files with
# their (fixed) times and puts no time or path of its own into the program.
make_setup() {  # STAGED_FOLDER OUTPUT
  local log numeric="$version"
  # The version resource takes four numbers.
  while [ "$(tr -cd . <<<"$numeric" | wc -c)" -lt 3 ]; do numeric+=.0; done
  log="$(mktemp)"
  rm -f "$2"
  if ! SOURCE_DATE_EPOCH="$epoch" makensis -V2 -WX -DVERSION="$version" -DVI_VERSION="$numeric" \
       -DTARGET="$base" -DSTAGE="$1" -DICON="$root/ui/res/korvane.ico" -DOUTFILE="$2" \
       "$root/tools/package/korvane.nsi" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "package: makensis failed" >&2
    return 1
  fi
  rm -f "$log"
  echo "$2"
}

for target in "${targets[@]}"; do
  if [ "$target" = deb ]; then
    [ -n "$build" ] || "$root/tools/build.sh" native --target wfm2csv >/dev/null
    make_deb "${build:-$root/build/native}"
    continue
  fi
  base="${target%-setup}"
  dir="${build:-$root/build/$base}"
  # Only what goes into the package is built, not the tests beside it.
  if [ "$base" = web ]; then
    packed=(--target korvane_page --target korvane_worker_bundle)
  else
    packed=(--target Korvane --target wfm2csv)
  fi
  [ -n "$build" ] || "$root/tools/build.sh" "$base" "${packed[@]}" >/dev/null
  name="korvane-$version-$base"
  stage="$(mktemp -d)"
  trap 'rm -rf "$stage"' EXIT
  mkdir -p "$stage/$name/samples"
  if [ "$target" = web ]; then
    # What the page loads, nothing else (not the core's separate script,
    # which the worker bundle holds).
    install -m 644 "$dir/index.html" "$dir/style.css" "$dir/page.js" \
      "$dir/measure.css" "$dir/measure.js" "$dir/worker-bundle.js" \
      "$stage/$name/"
  else
    install -m 755 "$dir/Korvane.exe" "$dir/wfm2csv.exe" "$stage/$name/"
    sed -e "s/@VERSION@/$version/" -e "s/@TARGET@/$base/" -e 's/$/\r/' \
      "$root/tools/package/README.txt" >"$stage/$name/README.txt"
    chmod 644 "$stage/$name/README.txt"
  fi
  install -m 644 "$root/samples/demo.wfm" "$stage/$name/samples/"
  # The licence in every archive (CR LF, as Notepad shows it).
  sed -e 's/$/\r/' "$root/LICENSE" >"$stage/$name/LICENSE.txt"
  chmod 644 "$stage/$name/LICENSE.txt"
  find "$stage" -exec touch -h -d "@$epoch" {} +
  if [ "$target" != "$base" ]; then
    make_setup "$stage/$name" "$dest/$name-setup.exe"
  else
    rm -f "$dest/$name.zip"
    (cd "$stage" && find "$name" -type f | LC_ALL=C sort | zip -X -D -q -9 "$dest/$name.zip" -@)
    echo "$dest/$name.zip"
  fi
  rm -rf "$stage"
  trap - EXIT
done
