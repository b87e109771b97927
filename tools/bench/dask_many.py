#!/usr/bin/env python3
"""korvane.dask.convert_many on a distributed.LocalCluster of two worker
processes (one thread each) against `wfm2csv -j 2`, over the same captures
into the same format: wall time, medians of alternating runs. The outputs of
the two are compared byte for byte once. Run by tools/bench-dask.sh."""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import time

from distributed import Client, LocalCluster

import korvane.dask


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--wfm2csv", required=True)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--format", default="csv")
    p.add_argument("--out", required=True, help="a scratch folder for the outputs")
    p.add_argument("captures", nargs="+")
    a = p.parse_args()

    cli_out, dask_out = os.path.join(a.out, "cli"), os.path.join(a.out, "dask")
    times = {"wfm2csv -j 2": [], "convert_many": []}
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(lambda: __import__("korvane"))  # the workers' imports are not timed
        for _ in range(a.runs):
            for folder in (cli_out, dask_out):
                shutil.rmtree(folder, ignore_errors=True)
            start = time.perf_counter()
            subprocess.run([a.wfm2csv, "-q", "-j", "2", "-F", a.format, "-d", cli_out]
                           + a.captures, check=True)
            times["wfm2csv -j 2"].append(time.perf_counter() - start)
            start = time.perf_counter()
            outcomes = korvane.dask.convert_many(a.captures, format=a.format, out_dir=dask_out,
                                                 client=client)
            times["convert_many"].append(time.perf_counter() - start)
            assert all(o["converted"] for o in outcomes), outcomes
    names = sorted(os.listdir(cli_out))
    same = filecmp.cmpfiles(cli_out, dask_out, names, shallow=False)[0] == names
    size = sum(os.path.getsize(os.path.join(cli_out, n)) for n in names)
    print("%d captures -> %d %s files, %.0f MB; the same bytes: %s"
          % (len(a.captures), len(names), a.format, size / 1e6, same))
    base = statistics.median(times["wfm2csv -j 2"])
    for name, runs in times.items():
        m = statistics.median(runs)
        print("%-14s %6.2f s  (%.2f x wfm2csv -j 2; runs %s)"
              % (name, m, m / base, ", ".join("%.2f" % t for t in runs)))
    shutil.rmtree(a.out, ignore_errors=True)


if __name__ == "__main__":
    main()
