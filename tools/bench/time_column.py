#!/usr/bin/env python3
"""Times the CSV Time column (--time) against the same conversion without it;
run by tools/bench.sh.

For each waveform file (one per sampling rate) and each converter it runs,
alternating, over --runs rounds: `wfm2csv -q -f -o /dev/null FILE` and the
same with --time, both into the null device so that the figure is the
formatting cost alone. It prints the medians and the median of the run-by-run
ratios (time column / none), one line per file and converter.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def seconds(cmd):
    start = time.perf_counter()
    code = subprocess.run(cmd, stdin=subprocess.DEVNULL).returncode
    took = time.perf_counter() - start
    if code != 0:
        sys.exit("bench: %s exited with %d" % (" ".join(cmd), code))
    return took


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--native", required=True, help="the native wfm2csv")
    p.add_argument("--before", help="another native wfm2csv (an older build) timed beside it")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("wfm", nargs="+", help="waveform files")
    a = p.parse_args()
    converters = [("native", a.native)] + ([("before", a.before)] if a.before else [])
    for wfm in a.wfm:
        name = os.path.splitext(os.path.basename(wfm))[0]
        times = {(label, t): [] for label, _ in converters for t in (False, True)}
        ratios = {label: [] for label, _ in converters}
        for _ in range(a.runs):
            for label, exe in converters:
                plain = seconds([exe, "-q", "-f", "-o", "/dev/null", wfm])
                timed = seconds([exe, "-q", "-f", "--time", "-o", "/dev/null", wfm])
                times[(label, False)].append(plain)
                times[(label, True)].append(timed)
                ratios[label].append(timed / plain)
        for label, _ in converters:
            print("%-6s %-24s no time %7.3f s  --time %7.3f s  ratio %5.2f" % (
                label, name, statistics.median(times[(label, False)]),
                statistics.median(times[(label, True)]), statistics.median(ratios[label])))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
