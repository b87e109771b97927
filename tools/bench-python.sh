#!/usr/bin/env bash
# The Python module against the usual route: korvane.open(f).volts() beside
# pandas.read_csv of the same capture's CSV, time and peak memory, on the
# four-channel file of tools/bench.sh (build/bench/, made once). Uses the
# module and wfm2csv of build/native (built when missing). See
# docs/benchmarks.md.
#
# Environment:
#   BENCH_SAMPLES      samples per channel (25000000)
#   BENCH_RUNS         runs of each module case (5)
#   BENCH_PANDAS_RUNS  runs of pandas.read_csv (1: it takes long)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

samples="${BENCH_SAMPLES:-25000000}"
out="$root/build/bench"
build="$root/build/native"

tools/build.sh native >/dev/null
python="$(sed -n 's/^KORVANE_MODULE_PYTHON:FILEPATH=//p' "$build/CMakeCache.txt")"
module="$(dirname "$(find "$build/python" -maxdepth 1 -name 'korvane*.so' | head -n1)")"
[ -n "$python" ] && [ -d "$module" ] || { echo "bench: the korvane module was not built" >&2; exit 1; }
"$python" -c "import pandas" 2>/dev/null || { echo "bench: pandas is missing (python3-pandas)" >&2; exit 1; }

mkdir -p "$out"
four="$out/ch4-$samples.wfm"
if [ ! -f "$four" ]; then
    echo "bench: generating $four" >&2
    python3 tools/wfmgen.py "$four.part" --channels 4 --length "$samples" \
        --shape sine,square,noise,ramp --scale 1,0.5,0.02,2 --offset 0,0.1,0.003,-0.25
    mv "$four.part" "$four"
fi
echo "bench: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), medians" >&2
"$python" tools/bench/python_module.py --module-dir "$module" --wfm2csv "$build/wfm2csv" \
    --runs "${BENCH_RUNS:-5}" --pandas-runs "${BENCH_PANDAS_RUNS:-1}" "$four"
