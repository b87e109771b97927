#!/usr/bin/env python3
"""korvane.open(f).volts() against pandas.read_csv of the same capture's CSV:
wall time and peak resident memory, each run in a fresh interpreter, one
after the other. Run by tools/bench-python.sh.

  python_module.py --module-dir DIR --wfm2csv EXE --runs N --pandas-runs M FILE

The CSV is written by wfm2csv beside the output folder's other files and
removed at the end. Each figure is the median of its runs; the interpreter's
own floor (numpy, pandas and korvane imported, nothing read) is printed
beside them, so the memory of the data itself can be read off.
"""

import argparse
import os
import statistics
import subprocess
import sys

# Each child prints: wall seconds of the read, its processor seconds (user +
# system), peak resident KiB (ru_maxrss). On a loaded machine the processor
# seconds are the steadier figure.
HEAD = """
import resource
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
"""
CHILD = {
    "floor": "import numpy, pandas, korvane\nseconds = 0.0\nc0 = cpu()\n",
    "korvane volts()": """
import time, numpy, korvane
c0, t0 = cpu(), time.perf_counter()
v = korvane.open(PATH).volts()
seconds = time.perf_counter() - t0
assert v.shape[1] == 4
""",
    "korvane volts(float64)": """
import time, numpy, korvane
c0, t0 = cpu(), time.perf_counter()
v = korvane.open(PATH).volts(dtype=numpy.float64)
seconds = time.perf_counter() - t0
""",
    "korvane codes() summed": """
import time, numpy, korvane
c0, t0 = cpu(), time.perf_counter()
with korvane.open(PATH) as cap:
    s = [int(cap.codes(j).sum(dtype=numpy.uint64)) for j in range(4)]
seconds = time.perf_counter() - t0
""",
    "pandas.read_csv": """
import time, pandas
c0, t0 = cpu(), time.perf_counter()
d = pandas.read_csv(CSV, header=20)
seconds = time.perf_counter() - t0
assert len(d.columns) == 5
""",
}
TAIL = "\nprint(seconds, cpu() - c0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n"


def run(case, path, csv, module_dir):
    env = dict(os.environ, PYTHONPATH=module_dir)
    code = "PATH = %r\nCSV = %r\n" % (path, csv) + HEAD + CHILD[case] + TAIL
    proc = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    if proc.returncode != 0:
        sys.exit("bench: %s failed:\n%s" % (case, proc.stderr))
    seconds, processor, kib = proc.stdout.split()
    return float(seconds), float(processor), int(kib)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--module-dir", required=True)
    p.add_argument("--wfm2csv", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--pandas-runs", type=int, default=1)
    p.add_argument("file")
    a = p.parse_args()

    csv = os.path.splitext(a.file)[0] + "-python-bench.csv"
    subprocess.run([a.wfm2csv, "-q", "-f", "-o", csv, a.file], check=True)
    try:
        size = os.path.getsize(a.file)
        print("bench: %s (%.0f MB), its CSV %.0f MB" % (os.path.basename(a.file), size / 1e6,
                                                      os.path.getsize(csv) / 1e6))
        print("%-24s %10s %10s %14s" % ("", "seconds", "CPU s", "peak RSS MB"))
        figures = {}
        for case in CHILD:
            runs = a.pandas_runs if case == "pandas.read_csv" else a.runs
            results = [run(case, a.file, csv, a.module_dir) for _ in range(runs)]
            seconds = statistics.median(r[0] for r in results)
            processor = statistics.median(r[1] for r in results)
            mb = statistics.median(r[2] for r in results) / 1024
            figures[case] = (seconds, processor, mb)
            print("%-24s %10.3f %10.3f %14.0f" % (case, seconds, processor, mb), flush=True)
        (ks, kc, km), (ps, pc, pm) = figures["korvane volts()"], figures["pandas.read_csv"]
        floor = figures["floor"][2]
        print("volts() against read_csv: %.0f x faster (%.0f x less CPU time), %.1f x less peak"
              " memory (%.1f x less above the %.0f MB floor)"
              % (ps / ks, pc / max(kc, 1e-3), pm / km, (pm - floor) / max(1.0, km - floor), floor))
    finally:
        os.remove(csv)


if __name__ == "__main__":
    main()
