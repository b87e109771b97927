#!/usr/bin/env python3
"""Times wfm2csv --measure against the CSV conversion of the same capture; run
by tools/bench.sh (BENCH_ONLY=measure for this alone).

  measurements.py --exe WFM2CSV [--module-dir DIR] [--runs N] [--out DIR] FILE...

For each file, over --runs rounds, alternating: `wfm2csv --measure --json`
(its output to the null device), the conversion into a CSV file in --out,
and the conversion into the null device; with --module-dir (the folder of
the korvane module) also Capture.measure() in this process. It prints the
medians, and the measuring time as a share of the CSV conversion's. The
file is read once before the rounds, so every command finds it in the
page cache.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def timed(cmd):
    started = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return time.perf_counter() - started


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--module-dir", help="the folder of the korvane module, to time it too")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--out", help="folder of the CSV outputs (default: a temporary one)")
    p.add_argument("files", nargs="+")
    args = p.parse_args()
    korvane = None
    if args.module_dir:
        sys.path.insert(0, args.module_dir)
        import korvane  # noqa: F811
    out = args.out or tempfile.mkdtemp(prefix="korvane-measure-bench-")
    for path in args.files:
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass
        csv = os.path.join(out, os.path.basename(path) + ".measure-bench.csv")
        times = {"measure": [], "csv": [], "null": [], "module": []}
        for _ in range(args.runs):
            times["measure"].append(timed([args.exe, "--measure", "--json", path]))
            times["csv"].append(timed([args.exe, "-q", "-f", "-o", csv, path]))
            times["null"].append(timed([args.exe, "-q", "-f", "-o", os.devnull, path]))
            if korvane:
                started = time.perf_counter()
                with korvane.open(path) as cap:
                    cap.measure()
                times["module"].append(time.perf_counter() - started)
            os.remove(csv)
        med = {k: statistics.median(v) for k, v in times.items() if v}
        print("%s (%d runs, medians)" % (os.path.basename(path), args.runs))
        print("  wfm2csv --measure --json   %8.3f s" % med["measure"])
        if "module" in med:
            print("  Capture.measure()          %8.3f s" % med["module"])
        print("  wfm2csv -o FILE.csv        %8.3f s   measuring takes %.1f%% of it (%.0fx faster)"
              % (med["csv"], 100 * med["measure"] / med["csv"], med["csv"] / med["measure"]))
        print("  wfm2csv -o /dev/null       %8.3f s   measuring takes %.1f%% of it"
              % (med["null"], 100 * med["measure"] / med["null"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
