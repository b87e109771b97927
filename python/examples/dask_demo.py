#!/usr/bin/env python3
"""Many captures as Dask tasks through korvane.dask: converts each to .npy,
gives each channel's min, max and RMS, and opens them as lazy Datasets.

  python3 python/examples/dask_demo.py [--scheduler ADDRESS] [CAPTURES [OUT_DIR]]

CAPTURES is a folder, a glob or a file (default: the checkout's samples/);
the outputs go below OUT_DIR (default: npy/ in the current folder). The
tasks run on a LocalCluster of two worker processes on this machine, or,
with --scheduler, on the cluster whose scheduler is at ADDRESS
(tcp://HOST:8786), whose workers must see the captures at the same paths.
The exit status is 1 when a capture failed.

Dask starts its workers as new processes that import this file again:
everything that starts work stays below `if __name__ == "__main__":`.
The module is found as in plot_demo.py (build/native/python, built with
tools/build.sh native --target korvane); Dask is Debian's python3-dask and
python3-distributed.
"""

import argparse
import os
import sys

from checkout_module import ROOT, fail, import_korvane

PROGRAM = "dask_demo"


def run(client, captures, out_dir):
    import korvane.dask
    status = 0
    for o in korvane.dask.convert_many(captures, format="npy", out_dir=out_dir, client=client):
        if o["converted"]:
            print("%s -> %s (%d rows)" % (o["source"], o["path"], o["rows"]))
        else:
            print("%s: %s (status %d)" % (o["source"], o["reason"], o["status"]), file=sys.stderr)
            status = 1
    for s in korvane.dask.statistics(captures, client=client):
        for name, c in s["channels"].items():
            print("%s %s: min %.6g V, max %.6g V, RMS %.6g V" % (s["source"], name, c["min"],
                                                                 c["max"], c["rms"]))
    if status == 0:
        # Lazy until computed: each mean reads its channel in chunks.
        for path, ds in korvane.dask.open_many(captures, chunks=1_000_000).items():
            with ds:
                first = list(ds.data_vars)[0]
                print("%s %s: mean %.6g V" % (path, first, float(ds[first].mean().compute())))
    return status


def main(argv):
    parser = argparse.ArgumentParser(prog="dask_demo.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--scheduler", help="a cluster's scheduler (tcp://HOST:8786) instead of "
                        "two local workers")
    parser.add_argument("captures", nargs="?", default=os.path.join(ROOT, "samples"))
    parser.add_argument("out_dir", nargs="?", default="npy")
    args = parser.parse_args(argv)
    import_korvane(PROGRAM)
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        fail(PROGRAM, "Dask's distributed is missing in %s: install Debian's python3-dask and "
             "python3-distributed" % sys.executable)
    if args.scheduler:
        with Client(args.scheduler) as client:
            return run(client, args.captures, args.out_dir)
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        return run(client, args.captures, args.out_dir)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
