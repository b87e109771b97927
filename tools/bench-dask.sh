#!/usr/bin/env bash
# korvane.dask.convert_many on a LocalCluster of two worker processes against
# wfm2csv -j 2 over the same captures (tools/bench/dask_many.py). Uses the
# module and wfm2csv of build/native (built when missing). See
# docs/benchmarks.md.
#
# Environment:
#   BENCH_FILES    captures (24)
#   BENCH_SAMPLES  samples per channel of each, four channels (1000000)
#   BENCH_FORMAT   output format (csv)
#   BENCH_RUNS     runs of each (3)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

files="${BENCH_FILES:-24}"
samples="${BENCH_SAMPLES:-1000000}"
build="$root/build/native"
out="$root/build/bench/dask-$files-$samples"

tools/build.sh native --target wfm2csv --target korvane >/dev/null
python="$(sed -n 's/^KORVANE_MODULE_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")"
mkdir -p "$out"
captures=()
for ((i = 0; i < files; i++)); do
  f="$out/run$i.wfm"
  [ -f "$f" ] || python3 tools/wfmgen.py "$f" --channels 4 --length "$samples" --seed "$i" \
    --shape sine,square,noise,ramp --scale 1,0.5,0.02,2 --offset 0,0.1,0.003,-0.25
  captures+=("$f")
done
echo "bench: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), medians" >&2
PYTHONPATH="$build/python" "$python" tools/bench/dask_many.py --wfm2csv "$build/wfm2csv" \
  --runs "${BENCH_RUNS:-3}" --format "${BENCH_FORMAT:-csv}" --out "$(mktemp -d)" "${captures[@]}"
