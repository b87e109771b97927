#!/usr/bin/env python3
"""CSV to a new file, written in order and placed, against `cat` of a file of the same
size to a new file; run by tools/bench.sh (BENCH_ONLY=placed).

For each waveform file, with and without --time: the CSV is made once, then
each command is timed writing a new file in --folder (the output removed and
the file system synced before every run, outside the time): `cat` of that
CSV file (the floor), wfm2csv writing it (KORVANE_CSV_WRITE=stream), and
wfm2csv composing each block at its place (KORVANE_CSV_WRITE=placed) on 1,
2, 4 (the default at most) and all threads
(KORVANE_CSV_THREADS). Prints the median wall time, the
ratio to the floor and the peak resident memory of each.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


TIME = "/usr/bin/time"


def timed(cmd, env, stdout=None):
    """Wall seconds and peak resident MB of one run. The peak is GNU time's:
    a child's own rusage would hold the forking Python's memory too."""
    start = time.perf_counter()
    proc = subprocess.run([TIME, "-f", "%M"] + cmd, env=env, stdout=stdout,
                          stderr=subprocess.PIPE)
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
            cases = [("cat (floor)", None, {})]
            cases.append(("written", [], {"KORVANE_CSV_WRITE": "stream"}))
            # The default (at most 4) among them.
            for threads in sorted({1, 2, min(4, cores), cores}):
                cases.append(("placed, %d thread%s" % (threads, "" if threads == 1 else "s"), [],
                              {"KORVANE_CSV_WRITE": "placed",
                               "KORVANE_CSV_THREADS": str(threads)}))
            results = {}
            for _ in range(a.runs):
                # Interleaved, so that a change in the machine's load meets every case.
                for label, _, extra in cases:
                    if os.path.exists(out):
                        os.remove(out)
                    os.sync()
                    if extra == {}:
                        with open(out, "wb") as f:
                            s, m = timed(["cat", ref], base, stdout=f)
                    else:
                        s, m = timed([a.exe, "-q", "-o", out] + time_column + [wfm],
                                     dict(base, **extra))
                        if os.path.getsize(out) != size:
                            sys.exit("bench: %s wrote %d bytes, not %d"
                                     % (label, os.path.getsize(out), size))
                    results.setdefault(label, []).append((s, m))
            os.remove(out)
            os.remove(ref)
            floor = statistics.median(s for s, _ in results["cat (floor)"])
            name = os.path.basename(wfm) + (" --time" if time_column else "")
            print("%s: %.1f MB of CSV, %d cores, %d runs, medians" % (name, size / 1e6, cores,
                                                                      a.runs))
            for label, _, _ in cases:
                s = statistics.median(x for x, _ in results[label])
                m = max(y for _, y in results[label])
                print("  %-20s %7.3f s  ratio %5.2f  peak RSS %6.1f MB"
                      % (label, s, s / floor, m))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
