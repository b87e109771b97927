#!/usr/bin/env python3
"""Plots a capture's channels through the korvane module: the picture of the
README's Python tour (docs/python-plot.png is this, given that path).

  python3 python/examples/plot_demo.py [WFM [PNG]]

WFM defaults to the checkout's samples/demo.wfm, PNG to python-plot.png in
the current folder. The module is the one on the path, else the one in
build/native/python, which ./run.sh does not build (it builds wfm2csv
alone):

  tools/install-deps.sh --tests && tools/build.sh native --target korvane

It loads in the Python it was built for, the first python3 with NumPy
(Debian's /usr/bin/python3 when another comes first on the PATH). The plot
needs Matplotlib (Debian's python3-matplotlib).
"""

import os
import sys

from checkout_module import ROOT, fail, import_korvane

PROGRAM = "plot_demo"


def main(argv):
    if len(argv) > 2 or any(a.startswith("-") for a in argv):
        fail(PROGRAM, "usage: plot_demo.py [WFM [PNG]]")
    source = argv[0] if argv else os.path.join(ROOT, "samples", "demo.wfm")
    target = argv[1] if len(argv) > 1 else "python-plot.png"
    korvane = import_korvane(PROGRAM)
    try:
        import matplotlib
    except ImportError:
        fail(PROGRAM, "Matplotlib is missing in %s: install Debian's python3-matplotlib "
             "(apt-get install python3-matplotlib)" % sys.executable)
    matplotlib.use("Agg")  # files only, no display
    import matplotlib.pyplot as plt

    with korvane.open(source) as cap:
        volts, t = cap.volts(), cap.time()
        names, device = cap.channels, cap.header["deviceName"]

    fig, ax = plt.subplots(figsize=(8, 4), dpi=100)
    for j, name in enumerate(names):
        ax.plot(t * 1e6, volts[:, j], linewidth=0.8, label=name)
    ax.set_xlabel("time (µs)")
    ax.set_ylabel("volts")
    ax.set_title("%s: %s" % (os.path.basename(source), device))
    ax.legend(loc="center left", bbox_to_anchor=(1.0, 0.5), frameon=False)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    # No time stamp in the file, so the same data give the same bytes.
    fig.savefig(target, metadata={"Software": None})
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
