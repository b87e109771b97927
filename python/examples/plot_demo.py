#!/usr/bin/env python3
"""Plots samples/demo.wfm through the korvane module: the picture in the
README's "From Python" section (docs/python-plot.png).

  PYTHONPATH=build/native/python python3 python/examples/plot_demo.py [WFM [PNG]]
"""

import os
import sys

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402

import korvane  # noqa: E402

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "samples", "demo.wfm")
target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "docs", "python-plot.png")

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
