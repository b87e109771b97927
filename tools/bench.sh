#!/usr/bin/env bash
# Conversion throughput against the disk's floor. Builds release binaries when
# missing, generates the benchmark waveform files into build/bench/ once, then
# times wfm2csv (native, and the Windows build under Wine) against `cat`
# copying the same CSV bytes, and against the null device; the four-channel
# file also in each binary output format against its own bytes; then the peak
# memory on files made to make memory grow. See docs/benchmarks.md.
#
# Environment:
#   BENCH_SAMPLES  samples per channel of the four-channel file (25000000);
#                  the one-channel file has four times as many
#   BENCH_RUNS     measured runs of each command (5)
#   BENCH_WINE     0 skips the Windows build
#   BENCH_NATIVE   a wfm2csv to time instead of building build/bench-native
#   BENCH_WIN_TARGET  win32 or win64 (default: win32 where the host runs
#                  32-bit programs, else win64)
#   BENCH_WIN      a wfm2csv.exe to time instead of building build/bench-TARGET
#   BENCH_WINEPREFIX  the Wine prefix (build/bench-TARGET/wineprefix, made once)
#   BENCH_FORMATS  output formats timed on the four-channel file (csv,npy,wav)
#   BENCH_MEMORY   0 skips the memory cases
#   BENCH_ONLY     "batch" runs only the -j 2 batch of four files, "time" only
#                  the Time column at a 1-2-5 and at three odd sampling rates,
#                  "mat" only MAT's peak memory against npy's, "measure" only
#                  wfm2csv --measure against the CSV conversion, "placed"
#                  only the CSV to a new file and over an existing one of the
#                  same size, in order and placed (each block
#                  at its offset, on 1, 2 and all threads) against `cat`, on
#                  4 x 10 M and 1 x 100 M samples, with and without --time,
#                  in build/bench, and on /dev/shm (a tmpfs) the first
#   BENCH_BEFORE   another native wfm2csv (an older build) timed beside this
#                  one for CSV, and its memory measured beside this one's: the
#                  before and after figures
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

samples="${BENCH_SAMPLES:-25000000}"
runs="${BENCH_RUNS:-5}"
wine_on="${BENCH_WINE:-1}"
out="$root/build/bench"
jobs=$(($(nproc) < 2 ? $(nproc) : 2))

build() {  # folder, then extra cmake arguments
    local dir="$1"
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF "$@" \
            >/dev/null
    fi
    cmake --build "$dir" -j "$jobs" --target wfm2csv >/dev/null
}

# GNU time reports each run's peak resident memory.
if [ ! -x /usr/bin/time ]; then
    echo "bench: installing the package 'time'" >&2
    SUDO=""
    [ "$(id -u)" = 0 ] || SUDO=sudo
    $SUDO apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q time >/dev/null
fi

native="${BENCH_NATIVE:-}"
if [ -z "$native" ]; then
    echo "bench: building build/bench-native" >&2
    build "$root/build/bench-native"
    native="$root/build/bench-native/wfm2csv"
fi

win=""
if [ "$wine_on" != 0 ]; then
    . tools/wine-env.sh
    target="${BENCH_WIN_TARGET:-}"
    [ -n "$target" ] || read -r target _ <<<"$(wine_runnable_targets)"
    [ -n "${target:-}" ] || { echo "bench: Wine does not start here (BENCH_WINE=0 skips it)" >&2; exit 1; }
    win="${BENCH_WIN:-}"
    if [ -z "$win" ]; then
        echo "bench: building build/bench-$target" >&2
        toolchain=i686
        [ "$target" = win64 ] && toolchain=x86_64
        build "$root/build/bench-$target" \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$toolchain.cmake"
        win="$root/build/bench-$target/wfm2csv.exe"
    fi
    # A prefix of its own: the tests' prefix sees GUI runs and `wineserver -k`
    # from test.sh, which would disturb (or end) the timed runs.
    export WINEPREFIX="${BENCH_WINEPREFIX:-$root/build/bench-$target/wineprefix}"
    tools/wine-prefix.sh "$target"
    wine_use "$target"
fi

mkdir -p "$out"
if [ "${BENCH_ONLY:-}" = placed ]; then
    placed=()
    for shape in "4 10000000 sine,square,noise,ramp 1,0.5,0.02,2 0,0.1,0.003,-0.25" \
        "1 100000000 noise 0.2 0.05"; do
        read -r channels length shapes scales offsets <<<"$shape"
        f="$out/placed-ch$channels-$length.wfm"
        if [ ! -f "$f" ]; then
            echo "bench: generating $f" >&2
            python3 tools/wfmgen.py "$f.part" --channels "$channels" --length "$length" \
                --shape "$shapes" --scale "$scales" --offset "$offsets"
            mv "$f.part" "$f"
        fi
        placed+=("$f")
    done
    echo "bench: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs" >&2
    echo "new files in build/bench:"
    python3 tools/bench/placed_csv.py --exe "$native" --runs "$runs" --folder "$out" "${placed[@]}"
    if [ -d /dev/shm ]; then
        # The four-channel file only: the one-channel file's CSV and its copy
        # would hold 5.6 GB of memory there.
        echo "new files on /dev/shm (tmpfs):"
        shm="$(mktemp -d /dev/shm/korvane-bench-XXXXXX)"
        python3 tools/bench/placed_csv.py --exe "$native" --runs "$runs" --folder "$shm" \
            "${placed[0]}" || { rm -rf "$shm"; exit 1; }
        rm -rf "$shm"
    fi
    exit 0
fi
four="$out/ch4-$samples.wfm"
one="$out/ch1-$((samples * 4)).wfm"
if [ ! -f "$four" ] && [ "${BENCH_ONLY:-}" != time ]; then
    echo "bench: generating $four" >&2
    python3 tools/wfmgen.py "$four.part" --channels 4 --length "$samples" \
        --shape sine,square,noise,ramp --scale 1,0.5,0.02,2 --offset 0,0.1,0.003,-0.25
    mv "$four.part" "$four"
fi
if [ ! -f "$one" ] && [ "${BENCH_ONLY:-}" != time ] && [ "${BENCH_ONLY:-}" != mat ] &&
    [ "${BENCH_ONLY:-}" != measure ]; then
    echo "bench: generating $one" >&2
    python3 tools/wfmgen.py "$one.part" --channels 1 --length "$((samples * 4))" \
        --shape noise --scale 0.2 --offset 0.05
    mv "$one.part" "$one"
fi

echo "bench: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
    "load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs, medians" >&2
args=(--native "$native" --runs "$runs" --folder "$out")
[ -n "$win" ] && args+=(--win32 "$win" --wine "$WINELOADER")
[ -n "${BENCH_BEFORE:-}" ] && args+=(--before "$BENCH_BEFORE")
# The output files are removed by measure.py as soon as each file is done.
if [ -z "${BENCH_ONLY:-}" ]; then
    python3 tools/bench/measure.py "${args[@]}" --formats "${BENCH_FORMATS:-csv,npy,wav}" "$four"
    python3 tools/bench/measure.py "${args[@]}" "$one"
fi

# The Time column against none, at a rate whose sample time is a short
# decimal (1 GSa/s: integer digits) and at three that are not (300 MSa/s,
# 3.3333 MSa/s, 1 / 7 us: shortest digits of each quotient); four channels of
# a fifth of the four-channel file's length, into the null device.
if [ -z "${BENCH_ONLY:-}" ] || [ "$BENCH_ONLY" = time ]; then
    rated=()
    for rate in 1e9 3e8 3.3333e6 142857.14285714287; do
        f="$out/rate$rate-$((samples / 5)).wfm"
        if [ ! -f "$f" ]; then
            echo "bench: generating $f" >&2
            python3 tools/wfmgen.py "$f.part" --channels 4 --length "$((samples / 5))" \
                --shape sine,square,noise,ramp --scale 1,0.5,0.02,2 --offset 0,0.1,0.003,-0.25 \
                --rate "$rate"
            mv "$f.part" "$f"
        fi
        rated+=("$f")
    done
    time_args=(--native "$native" --runs "$runs")
    [ -n "${BENCH_BEFORE:-}" ] && time_args+=(--before "$BENCH_BEFORE")
    python3 tools/bench/time_column.py "${time_args[@]}" "${rated[@]}"
fi
[ "${BENCH_ONLY:-}" = time ] && exit 0

# Peak memory of MAT against npy on the four-channel file: MAT's columns after
# the first are read again from the waveform file when their turn comes, so
# its memory stays npy's however long the capture.
if [ -z "${BENCH_ONLY:-}" ] || [ "$BENCH_ONLY" = mat ]; then
    for exe in "$native" ${BENCH_BEFORE:+"$BENCH_BEFORE"}; do
        line="$(basename "$(dirname "$exe")")/$(basename "$exe") $(basename "$four"):"
        for fmt in npy mat; do
            kb=$(/usr/bin/time -f %M "$exe" -q -f -F "$fmt" -o /dev/null "$four" 2>&1 >/dev/null)
            line="$line $fmt $((kb / 1024)) MB peak"
        done
        echo "$line"
    done
fi
[ "${BENCH_ONLY:-}" = mat ] && exit 0

# Measuring each channel (wfm2csv --measure) against converting the same
# four-channel file into CSV.
if [ -z "${BENCH_ONLY:-}" ] || [ "$BENCH_ONLY" = measure ]; then
    python3 tools/bench/measurements.py --exe "$native" --runs "$runs" --out "$out" "$four"
fi
[ "${BENCH_ONLY:-}" = measure ] && exit 0

# Four files of a quarter of the four-channel file's length each, converted
# with -j 2 against the sum of their floors.
batch=()
for i in 1 2 3 4; do
    f="$out/batch$i-$((samples / 4)).wfm"
    if [ ! -f "$f" ]; then
        echo "bench: generating $f" >&2
        python3 tools/wfmgen.py "$f.part" --channels 4 --length "$((samples / 4))" \
            --shape sine,square,noise,ramp --scale 1,0.5,0.02,2 --offset 0,0.1,0.003,-0.25 \
            --seed "$i"
        mv "$f.part" "$f"
    fi
    batch+=("$f")
done
batch_args=(--native "$native" --runs "$runs" --folder "$out" --batch)
[ -n "${BENCH_BEFORE:-}" ] && batch_args+=(--before "$BENCH_BEFORE")
python3 tools/bench/measure.py "${batch_args[@]}" "${batch[@]}"

if [ "${BENCH_MEMORY:-1}" != 0 ] && [ -z "${BENCH_ONLY:-}" ]; then
    echo "bench: peak memory, each run stopped after 15 s" >&2
    mem=(--exe "$native")
    [ -n "${BENCH_BEFORE:-}" ] && mem=(--exe "$BENCH_BEFORE" "${mem[@]}")
    python3 tools/bench/memory.py "${mem[@]}" --generator tools/wfmgen.py \
        --folder "$out/memory" --seconds 15
fi
