#!/usr/bin/env python3
"""Times the CSV Time column (--time) against the same conversion without it;
run by tools/bench.sh.

For each waveform file (one per sampling rate) and each converter it runs,
alternating, over --runs rounds: `wfm2csv -q -f -o /dev/null FILE` and the
same with --time, both into the null device so that the figure is the
formatting cost alone. It prints, one line per file and converter, the least
processor time (user + system, all threads) of the runs with and without the
column and their ratio (time column / none), then the wall-clock medians.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def seconds(cmd):
    """Wall-clock and processor seconds of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    took = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("bench: %s exited with %d" % (" ".join(cmd), proc.returncode))
    return took, usage.ru_utime + usage.ru_stime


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
        cpu = {(label, t): [] for label, _ in converters for t in (False, True)}
        for _ in range(a.runs):
            for label, exe in converters:
                for timed in (False, True):
                    cmd = [exe, "-q", "-f"] + (["--time"] if timed else []) + \
                        ["-o", "/dev/null", wfm]
                    wall, processor = seconds(cmd)
                    times[(label, timed)].append(wall)
                    cpu[(label, timed)].append(processor)
        for label, _ in converters:
            plain, timed = min(cpu[(label, False)]), min(cpu[(label, True)])
            print("%-6s %-28s processor: no time %6.3f s  --time %6.3f s  ratio %5.2f"
                  "   (wall medians %6.3f s, %6.3f s)" % (
                      label, name, plain, timed, timed / plain,
                      statistics.median(times[(label, False)]),
                      statistics.median(times[(label, True)])))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
