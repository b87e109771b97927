#!/usr/bin/env python3
"""The browser build's core alone, under Node (no page, no file picker): the
time openCapture takes to make the exact summary of a capture (every sample
read once for the lowest and highest code of each run), and a CSV
conversion's speed into a device that drops its pieces. Several builds side
by side (e.g. with and without -DKORVANE_WEB_SIMD=OFF), run in turns.

  web_core.py [--core build/web/korvane-core.js ...] [--samples N]
              [--csv-samples N] [--runs N] [--turns N] [--work build/bench]

The captures (4 channels of --samples and of --csv-samples samples) are
generated once into --work and written into the core's memory file system
(FS.writeFile) before the timing.
"""

import argparse
import json
import os
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# argv: core, capture to plot, capture to convert, runs. Prints one line:
# the milliseconds of each opening, then of each conversion, then the CSV bytes.
TIMER = r"""
const fs = require('fs');
const [core, plotFile, csvFile, runs] = process.argv.slice(-4);
require(core)().then((m) => {
  m.FS.writeFile('/plot.wfm', fs.readFileSync(plotFile));
  m.FS.writeFile('/csv.wfm', fs.readFileSync(csvFile));
  const device = m.FS.makedev(64, 0);
  m.FS.registerDevice(device, { open() {}, close() {}, write(s, b, o, n) { return n; } });
  m.FS.mkdev('/dev/out', device);
  const ms = (f) => { const t = process.hrtime.bigint(); f(); return Number(process.hrtime.bigint() - t) / 1e6; };
  const open = [], csv = [];
  let bytes = 0;
  for (let i = 0; i < Number(runs); i++) {
    open.push(ms(() => {
      if (m.openCapture(1, '/plot.wfm', false).status !== 0) throw new Error('open refused');
    }));
    m.closeCapture(1);
    csv.push(ms(() => {
      const r = m.convert('/csv.wfm', '/dev/out', { format: 'csv' });
      if (!r.converted) throw new Error(r.sentence);
      bytes = r.bytes;
    }));
  }
  console.log(JSON.stringify({ open, csv, bytes }));
});
"""


def generate(path, samples):
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "wfmgen.py"), path, "--channels", "4",
                        "--length", str(samples), "--shape", "sine,square,noise,ramp"], check=True)


def median(values):
    s = sorted(values)
    return s[len(s) // 2] if len(s) % 2 else (s[len(s) // 2 - 1] + s[len(s) // 2]) / 2


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--core", action="append",
                   help="a build's korvane-core.js (repeatable; default build/web's)")
    p.add_argument("--samples", type=int, default=25_000_000)
    p.add_argument("--csv-samples", type=int, default=5_000_000)
    p.add_argument("--runs", type=int, default=5, help="runs of each build in each turn")
    p.add_argument("--turns", type=int, default=3, help="turns over the builds")
    p.add_argument("--work", default=os.path.join(ROOT, "build", "bench"))
    a = p.parse_args()
    cores = [os.path.abspath(c) for c in (a.core or [os.path.join(ROOT, "build", "web", "korvane-core.js")])]
    os.makedirs(a.work, exist_ok=True)
    plot_file = os.path.join(a.work, f"web-plot-4x{a.samples}.wfm")
    csv_file = os.path.join(a.work, f"web-csv-4x{a.csv_samples}.wfm")
    generate(plot_file, a.samples)
    generate(csv_file, a.csv_samples)
    times = {c: {"open": [], "csv": [], "bytes": 0} for c in cores}
    for _ in range(a.turns):
        for c in cores:
            out = subprocess.run(["node", "-e", TIMER, "--", c, plot_file, csv_file, str(a.runs)],
                                 check=True, stdout=subprocess.PIPE, text=True).stdout
            got = json.loads(out)
            times[c]["open"] += got["open"][1:]  # the first run warms the module up
            times[c]["csv"] += got["csv"][1:]
            times[c]["bytes"] = got["bytes"]
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print(f"load average {load}; {a.turns} turns of {a.runs} runs, the first of each left out")
    for c in cores:
        t = times[c]
        csv = median(t["csv"])
        print(f"{os.path.relpath(c, ROOT)}: exact summary of 4 x {a.samples} samples median "
              f"{median(t['open']):.1f} ms (min {min(t['open']):.1f}); CSV of 4 x {a.csv_samples} samples "
              f"({t['bytes'] / 1e6:.0f} MB) median {csv:.0f} ms ({t['bytes'] / csv / 1e3:.0f} MB/s)")


if __name__ == "__main__":
    main()
