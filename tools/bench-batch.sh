#!/usr/bin/env bash
# A batch at lab scale: BATCH_FILES tiny captures (100000) in a tree of
# folders of 1000, converted with -d into a mirrored tree with a report, its
# time and peak memory beside those of a batch of 10 from the same tree, and
# with the descriptors limited to 64. See docs/benchmarks.md.
#
# Environment:
#   BATCH_FILES  captures in the big tree (100000)
#   BATCH_EXE    the wfm2csv to run (build/native/wfm2csv, built when missing)
#   BATCH_JOBS   -j (2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
files="${BATCH_FILES:-100000}"
jobs="${BATCH_JOBS:-2}"
exe="${BATCH_EXE:-$root/build/native/wfm2csv}"
[[ -x "$exe" ]] || tools/build.sh native --target wfm2csv
work="$root/build/bench/batch-$files"
if [[ ! -d "$work/tree" ]]; then
  mkdir -p "$work"
  python3 tools/wfmgen.py --channels 2 --length 100 "$work/one.wfm" >/dev/null
  python3 - "$work" "$files" <<'PY'
import os, shutil, sys
work, files = sys.argv[1], int(sys.argv[2])
for i in range(files):
    folder = os.path.join(work, "tree", "day%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    shutil.copyfile(os.path.join(work, "one.wfm"), os.path.join(folder, "run%05d.wfm" % i))
PY
fi
mkdir -p "$work/ten/day000"
for i in $(seq 0 9); do cp "$work/one.wfm" "$work/ten/day000/run$i.wfm"; done

measure() {  # label, input folder
  rm -rf "$work/out" "$work/report.jsonl"
  local t
  t=$( { /usr/bin/time -f "%e %M" bash -c 'ulimit -n 64; exec "$@"' _ \
           "$exe" -q -j "$jobs" -d "$work/out" --report "$work/report.jsonl" "$2" ; } 2>&1 | tail -1)
  printf '%-22s %8s files  %7s s  %7s kB peak  %s report lines\n' "$1" \
    "$(find "$work/out" -type f | wc -l)" ${t% *} ${t#* } "$(wc -l < "$work/report.jsonl")"
}
measure "10 captures" "$work/ten"
measure "$files captures" "$work/tree"
