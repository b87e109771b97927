#!/usr/bin/env python3
"""CSV to a new file, and over an existing file of the same size, written in
order and placed, against `cat` of a file of the same size doing the same;
run by tools/bench.sh (BENCH_ONLY=placed).

For each waveform file, with and without --time: the CSV is made once, then
each command is timed writing its output in --folder (the file system synced
before every run, outside the time): `cat` of that CSV file (the floor),
wfm2csv writing it (KORVANE_CSV_WRITE=stream), and wfm2csv composing each
block at its place (KORVANE_CSV_WRITE=placed) on 1, 2, 4 (the default at
most) and all threads (KORVANE_CSV_THREADS). First to a new file (the output
removed before every run), then replacing: the output of the run before,
which has the same size, is there (wfm2csv -f moves its new file over it;
`cat` truncates it as the shell's `>` opens it, inside the time). Prints the
median wall time, the ratio to the floor and the peak resident memory of
each.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


TIME = "/usr/bin/time"


def timed(cmd, env):
    """Wall seconds and peak resident MB of one run. The peak is GNU time's:
    a child's own rusage would hold the forking Python's memory too."""
    start = time.perf_counter()
    proc = subprocess.run([TIME, "-f", "%M"] + cmd, env=env, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("bench: %s failed: %s" % (" ".join(cmd), proc.stderr.decode()))
    return seconds, int(proc.stderr.decode().split()[-1]) / 1024.0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--folder", required=True, help="where the new files are written")
    p.add_argument("wfm", nargs="+")
    a = p.parse_args()
    cores = os.cpu_count() or 1
    out = os.path.join(a.folder, "placed-bench.new.csv")
    ref = os.path.join(a.folder, "placed-bench.ref.csv")
    for wfm in a.wfm:
        for time_column in ([], ["--time"]):
            base = dict(os.environ)
            subprocess.run([a.exe, "-q", "-f", "-o", ref] + time_column + [wfm], check=True,
                           env=dict(base, KORVANE_CSV_WRITE="stream"))
            size = os.path.getsize(ref)
            cases = [("cat (floor)", None)]
            cases.append(("written", {"KORVANE_CSV_WRITE": "stream"}))
            # The default (at most 4) among them.
            for threads in sorted({1, 2, min(4, cores), cores}):
                cases.append(("placed, %d thread%s" % (threads, "" if threads == 1 else "s"),
                              {"KORVANE_CSV_WRITE": "placed",
                               "KORVANE_CSV_THREADS": str(threads)}))
            name = os.path.basename(wfm) + (" --time" if time_column else "")
            for replacing in (False, True):
                results = {}
                for _ in range(a.runs):
                    # Interleaved, so that a change in the machine's load meets every case.
                    for label, extra in cases:
                        if not replacing and os.path.exists(out):
                            os.remove(out)
                        os.sync()
                        if extra is None:
                            # The shell opens (and, replacing, truncates) the output
                            # and becomes cat.
                            s, m = timed(["sh", "-c", 'exec cat "$0" > "$1"', ref, out], base)
                        else:
                            s, m = timed([a.exe, "-q", "-f", "-o", out] + time_column + [wfm],
                                         dict(base, **extra))
                        if os.path.getsize(out) != size:
                            sys.exit("bench: %s wrote %d bytes, not %d"
                                     % (label, os.path.getsize(out), size))
                        results.setdefault(label, []).append((s, m))
                floor = statistics.median(s for s, _ in results["cat (floor)"])
                print("%s: %.1f MB of CSV, %s, %d cores, %d runs, medians"
                      % (name, size / 1e6, "replacing a file of that size" if replacing
                         else "to a new file", cores, a.runs))
                for label, _ in cases:
                    s = statistics.median(x for x, _ in results[label])
                    m = max(y for _, y in results[label])
                    print("  %-20s %7.3f s  ratio %5.2f  peak RSS %6.1f MB"
                          % (label, s, s / floor, m))
                sys.stdout.flush()
            os.remove(out)
            os.remove(ref)

if __name__ == "__main__":
    main()
