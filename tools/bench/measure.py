#!/usr/bin/env python3
"""Times wfm2csv against the cost of writing its output bytes; run by tools/bench.sh.

For each waveform file and each converter it runs, alternating, over --runs
rounds: the conversion into a CSV file, `cat` copying that CSV file to another
file in the same folder (the floor: the same bytes to the same disk), and the
conversion into the null device (the formatting speed alone); and, as a
second floor, `dd` copying the CSV file in writes of a hundredth of it, the
size of the conversion's own writes. With --formats, the same for each
output format (-F), its own output being the floor's bytes. It prints the
medians, one line per file, format and converter. Wall time is taken here, peak
resident memory by GNU time (/usr/bin/time, Debian package `time`). Each
file-writing run starts after a sync and with its output file removed, so no
run pays for the writeback of the one before.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"  # GNU time, for the peak resident memory


def run(cmd, may_fail=False):
    """Runs `cmd`; returns (seconds, peak RSS in bytes). A failure stops the
    bench, or gives None when `may_fail`.

    The peak comes from /usr/bin/time: a child forked from this interpreter
    would count the interpreter's own pages in its peak before the exec."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        code = subprocess.run([TIME, "-f", "%M", "-o", peak.name] + cmd,
                              stdin=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL if may_fail else None).returncode
        seconds = time.perf_counter() - start
        if code != 0:
            if may_fail:
                return None
            sys.exit("bench: %s exited with %d" % (" ".join(cmd), code))
        kib = int(peak.read().split()[-1])
    return seconds, kib * 1024


def settle(target):
    """Starts a file-writing run from the same state every time: no dirty pages
    left by the run before (their writeback would slow this one, or make it
    wait while truncating a file still being written back), and no old file
    at `target` to be cut to nothing."""
    if os.path.exists(target):
        os.remove(target)
    os.sync()


def wine_path(path):
    """A Unix path as the Windows program sees it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Converter:
    def __init__(self, label, exe, wine):
        self.label, self.exe, self.wine = label, exe, wine

    def command(self, wfm, csv, fmt="csv"):
        # The default format is given by leaving -F out, so older builds
        # (without -F) can be timed for CSV.
        f = [] if fmt == "csv" else ["-F", fmt]
        if self.wine:
            out = "NUL" if csv is None else wine_path(csv)
            return [self.wine, self.exe, "-q", "-f"] + f + ["-o", out, wine_path(wfm)]
        return [self.exe, "-q", "-f"] + f + ["-o", "/dev/null" if csv is None else csv, wfm]


def bench_file(wfm, converters, runs, folder, fmt="csv"):
    name = os.path.splitext(os.path.basename(wfm))[0]
    csv = os.path.join(folder, name + "." + fmt)
    copy = os.path.join(folder, name + ".copy." + fmt)
    conv = {c.label: [] for c in converters}
    null = {c.label: [] for c in converters}
    floor = []
    block_floor = []
    try:
        # One unmeasured conversion: makes the CSV the floor copies, warms the
        # page cache with the waveform file, and checks the bytes agree.
        for i, c in enumerate(converters):
            run(c.command(wfm, csv, fmt))
            if i == 0 and len(converters) > 1:
                subprocess.run(["cp", csv, copy], check=True)
            elif i > 0 and subprocess.run(["cmp", "-s", csv, copy]).returncode != 0:
                sys.exit("bench: %s and %s wrote different CSV files for %s"
                         % (converters[0].label, c.label, wfm))
        size = os.path.getsize(csv)
        # The conversion writes about a hundredth of the CSV file at a time.
        block = max(4096, size // 100)
        # Wine's null device refuses to be cut to length, which the job does
        # to every CSV file it creates: such a converter has no null figure.
        has_null = {c.label: run(c.command(wfm, None, fmt), may_fail=True) is not None
                    for c in converters}
        for _ in range(runs):
            for c in converters:
                settle(csv)
                conv[c.label].append(run(c.command(wfm, csv, fmt)))
                settle(copy)
                floor.append(run(["sh", "-c", 'exec cat "$0" > "$1"', csv, copy])[0])
                settle(copy)
                block_floor.append(run(["dd", "if=" + csv, "of=" + copy, "bs=%d" % block,
                                        "status=none"])[0])
                if has_null[c.label]:
                    null[c.label].append(run(c.command(wfm, None, fmt))[0])
    finally:
        for path in (csv, copy):
            if os.path.exists(path):
                os.remove(path)

    floor_s = statistics.median(floor)
    block_s = statistics.median(block_floor)
    native_ratio = None
    for c in converters:
        conv_s = statistics.median(t for t, _ in conv[c.label])
        peak = max(rss for _, rss in conv[c.label])
        ratio = conv_s / floor_s
        speed = ("%5.2f GB/s" % (size / statistics.median(null[c.label]) / 1e9)
                 if null[c.label] else "  n/a     ")
        line = ("%-6s %-16s %-4s %7.1f MB  conv %6.3f s  floor %6.3f s  ratio %5.2f  "
                "null %s  peak %6.1f MB (limit %5.1f)  block floor %6.3f s, ratio %5.2f"
                % (c.label, name, fmt, size / 1e6, conv_s, floor_s, ratio, speed,
                   peak / 1e6, (0.02 * size + 16e6) / 1e6, block_s, conv_s / block_s))
        if native_ratio is None:
            native_ratio = (ratio, conv_s)
        else:
            line += "  native ratio %.2f, %.2f x native time" % (native_ratio[0],
                                                                  conv_s / native_ratio[1])
        print(line, flush=True)


def bench_batch(wfms, converters, runs, folder):
    """`wfm2csv -j 2` over several files into one folder, against the sum of
    the floors of their outputs (`cat` of each, one after the other)."""
    outdir = os.path.join(folder, "batch")
    copy = os.path.join(folder, "batch.copy.csv")
    outputs = [os.path.join(outdir, os.path.splitext(os.path.basename(w))[0] + ".csv")
               for w in wfms]
    batch = {c.label: [] for c in converters}
    floors = []

    def command(c):
        return [c.exe, "-q", "-f", "-j", "2", "-d", outdir] + wfms

    def clear():
        for path in outputs + [copy]:
            if os.path.exists(path):
                os.remove(path)
        os.sync()

    try:
        os.makedirs(outdir, exist_ok=True)
        for c in converters:
            run(command(c))
        size = sum(os.path.getsize(o) for o in outputs)
        for _ in range(runs):
            for c in converters:
                clear()
                batch[c.label].append(run(command(c)))
                total = 0.0
                for o in outputs:
                    if os.path.exists(copy):
                        os.remove(copy)
                    os.sync()
                    total += run(["sh", "-c", 'exec cat "$0" > "$1"', o, copy])[0]
                floors.append(total)
    finally:
        clear()
    floor_s = statistics.median(floors)
    for c in converters:
        conv_s = statistics.median(t for t, _ in batch[c.label])
        peak = max(rss for _, rss in batch[c.label])
        print("%-6s -j 2 over %d files %7.1f MB  conv %6.3f s  sum of floors %6.3f s  "
              "ratio %5.2f  peak %6.1f MB"
              % (c.label, len(wfms), size / 1e6, conv_s, floor_s, conv_s / floor_s, peak / 1e6),
              flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--native", required=True, help="the native wfm2csv")
    p.add_argument("--before", help="another native wfm2csv (an older build) timed beside it, "
                   "for CSV only; its CSV bytes must be the same")
    p.add_argument("--win32", help="wfm2csv.exe, run under --wine")
    p.add_argument("--wine", default="wine", help="the Wine launcher")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--folder", required=True, help="where the output files go")
    p.add_argument("--formats", default="csv", help="comma list of output formats to time")
    p.add_argument("--batch", action="store_true",
                   help="convert the files together with -j 2 (native builds only)")
    p.add_argument("wfm", nargs="+", help="waveform files")
    a = p.parse_args()

    converters = [Converter("native", a.native, None)]
    if a.before:
        converters.append(Converter("before", a.before, None))
    keeper = None
    if a.win32:
        converters.append(Converter("wine", a.win32, a.wine))
        # A Wine program waiting on its input keeps the prefix's wineserver up,
        # so each timed run pays Wine's warm start (tens of milliseconds), not
        # the cold start of a server (about half a second).
        keeper = subprocess.Popen([a.wine, "cmd", "/c", "set /p x="], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if a.batch:
        bench_batch(a.wfm, [c for c in converters if not c.wine], a.runs, a.folder)
        return
    try:
        for wfm in a.wfm:
            for fmt in a.formats.split(","):
                # An older build may not have the format.
                which = [c for c in converters if fmt == "csv" or c.label != "before"]
                bench_file(wfm, which, a.runs, a.folder, fmt)
    finally:
        if keeper:
            keeper.stdin.close()
            try:
                keeper.wait(timeout=30)
            except subprocess.TimeoutExpired:
                keeper.kill()


if __name__ == "__main__":
    main()
