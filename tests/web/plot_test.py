#!/usr/bin/env python3
"""The page's plot drawn right, in headless Chromium.

  plot_test.py --page DIR --exe WFM2CSV --generator tools/wfmgen.py --demo samples/demo.wfm

A square wave whose edges fall on the boundaries of pixel columns is drawn
as one joined trace (each column reaches the one before), in a generated
capture and in the demo capture's CH2; a long capture is drawn first from
a coarse summary, marked as refining, then exactly; the readout under the pointer gives
the value of the sample at that row, as wfm2csv writes it, whatever the
pointer's height; the worker's view holds each column's lowest and
highest sample (from the samples close in, from whole runs far out) and each
lane's scale every sample's volts, for lengths either side of multiples of
16 and of a run, codes 0 and 255 and ramps that peak at a column's end; the
Format list fits its panel at 800 and 1400 px; the console stays empty (no favicon request, no refusal of the policy, no
script error) through picking, a refused file cut short, the readout and a
conversion. Exits 77 (skipped) when Chromium, its driver or Selenium is
missing.
"""

import json
import math
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402  (the browser, the server and the page's steps)
from page_test import By, PageTest, generate, wfm2csv  # noqa: E402

try:
    from selenium.webdriver.common.action_chains import ActionChains
except ImportError:
    ActionChains = None

ARGS = None

# Per pixel column of a channel's lane, the topmost and lowest pixel of the
# channel's colour (null where the column has none), read from the canvas.
COLUMN_SPANS = """
const [index, channel] = arguments;
const capture = captures[index];
const canvas = capture.node.querySelector('.plot');
const lane = lanes(capture, canvas.height).find((l) => l.channel === channel);
const hex = COLOURS[channel % COLOURS.length];
const rgb = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
const data = canvas.getContext('2d').getImageData(0, lane.top, canvas.width, lane.height).data;
const spans = [];
for (let x = 0; x < canvas.width; x++) {
  let top = null, bottom = null;
  for (let y = 0; y < lane.height; y++) {
    const at = (y * canvas.width + x) * 4;
    if (data[at] === rgb[0] && data[at + 1] === rgb[1] && data[at + 2] === rgb[2]) {
      if (top === null) top = y;
      bottom = y;
    }
  }
  spans.push(top === null ? null : [top, bottom]);
}
return { spans, height: lane.height };
"""


class PlotTest(PageTest):
    def load_page(self):
        self.load(self.server.url)

    def drawn(self, count):
        self.wait(lambda d: d.execute_script(
            "const c = [...document.querySelectorAll('.capture')];"
            "return c.length === arguments[0] && c.every(x =>"
            " x.querySelector('.plot').dataset.drawn || x.querySelector('[data-status]'))", count))

    def canvas_width(self):
        """The plot's width in pixel columns, from a first capture."""
        probe = os.path.join(self.dir, "probe.wfm")
        generate(probe, "--channels", "1", "--length", "1000")
        self.load_page()
        self.pick([probe])
        return self.driver.execute_script("return document.querySelector('.plot').width")


class JoinedColumns(PlotTest):
    def test_steps_on_column_boundaries_are_drawn(self):
        width = self.canvas_width()
        # 8 rows a column and a period of 128 rows: every edge falls on the
        # boundary of two columns.
        square = os.path.join(self.dir, "square.wfm")
        generate(square, "--channels", "1", "--length", str(width * 8), "--shape", "square",
                 "--cycles", str(width * 8 / 128))
        # (file, channel, the least share of columns that are edges)
        cases = [(square, 0, 1 / 16), (ARGS.demo, 1, 0.002)]
        self.load_page()
        self.pick([square, ARGS.demo])
        self.drawn(2)
        for index, (path, channel, edge_share) in enumerate(cases):
            with self.subTest(file=os.path.basename(path), channel=channel):
                got = self.driver.execute_script(COLUMN_SPANS, index, channel)
                spans = got["spans"]
                # The labels sit in the lane's left and right ends, over the trace.
                middle = range(220, len(spans) - 260)
                edges = 0
                for x in middle:
                    a, b = spans[x - 1], spans[x]
                    self.assertIsNotNone(b, f"column {x} has no trace")
                    if a is None:
                        continue
                    # Neighbouring columns overlap or touch: no gap in the trace.
                    self.assertLessEqual(b[0], a[1] + 1, f"gap above column {x}: {a} then {b}")
                    self.assertLessEqual(a[0], b[1] + 1, f"gap below column {x}: {a} then {b}")
                    if b[1] - b[0] > got["height"] / 2:
                        edges += 1
                print(f'{os.path.basename(path)}: {edges} edges in {len(middle)} columns', flush=True)
                self.assertGreaterEqual(edges, max(1, int(edge_share * len(middle))))


class Readout(PlotTest):
    def test_the_readout_gives_the_sample_under_the_pointer(self):
        if ActionChains is None:
            self.skipTest("selenium's ActionChains is missing")
        path = os.path.join(self.dir, "levels.wfm")
        generate(path, "--channels", "2", "--length", "4000", "--shape", "square,ramp",
                 "--cycles", "4,1")
        csv = wfm2csv(["-q", "--plain", "-o", "-", os.path.basename(path)], self.dir)
        self.assertEqual(csv.returncode, 0, csv.stderr)
        lines = csv.stdout.decode().splitlines()
        heading = lines[0].split(",")
        rows = [line.split(",") for line in lines[1:]]
        self.load_page()
        self.pick([path])
        canvas = self.driver.find_element(By.CSS_SELECTOR, ".plot")
        box = self.driver.execute_script(
            "const r = arguments[0].getBoundingClientRect(); return [r.width, r.height]", canvas)
        # (across, down) as shares of the plot: the square's high and low
        # halves with the pointer at the lane's other end, and the ramp.
        cases = [(0.05, 0.45, 0), (0.18, 0.02, 0), (0.30, 0.45, 0), (0.43, 0.02, 0),
                 (0.25, 0.55, 1), (0.75, 0.98, 1)]
        for across, down, channel in cases:
            with self.subTest(across=across, down=down):
                self.driver.execute_script(
                    "const r = arguments[0].dataset; delete r.volts; delete r.row",
                    self.driver.find_element(By.CSS_SELECTOR, ".readout"))
                ActionChains(self.driver).move_to_element_with_offset(
                    canvas, int((across - 0.5) * box[0]), int((down - 0.5) * box[1])).perform()
                self.wait(lambda d: d.execute_script(
                    "return document.querySelector('.readout').dataset.volts !== undefined"))
                readout = self.driver.find_element(By.CSS_SELECTOR, ".readout")
                row = int(readout.get_attribute("data-row"))
                self.assertEqual(readout.get_attribute("data-channel"), f"CH{channel + 1}")
                self.assertAlmostEqual(row / 4000, across, delta=0.01)
                self.assertEqual(float(readout.get_attribute("data-volts")),
                                 float(rows[row][heading.index(f"CH{channel + 1}")]), readout.text)
                self.assertIn(f"row {row}", readout.text)


class CoarseFirst(PlotTest):
    def test_a_long_capture_is_drawn_coarse_then_exact(self):
        path = os.path.join(self.dir, "long.wfm")
        generate(path, "--channels", "2", "--length", "2200000", "--shape", "noise,square")
        r = wfm2csv(["-q", "--measure", "--json", os.path.basename(path)], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        measured = json.loads(r.stdout)["channels"]
        self.load_page()
        # Each draw as it happens: whether it was marked coarse, and whether
        # the page said it was refining.
        self.driver.execute_script("""
          window.draws = [];
          new MutationObserver((records) => {
            for (const r of records) {
              if (r.attributeName !== 'data-drawn') continue;
              const area = r.target.closest('.plot-area');
              draws.push([r.target.dataset.coarse === '1', !area.querySelector('.refining').hidden,
                          (r.target.dataset.notes || '')]);
            }
          }).observe(document.body, { attributes: true, subtree: true, attributeFilter: ['data-drawn'] });""")
        self.driver.find_element(By.ID, "files").send_keys(path)
        self.wait(lambda d: d.execute_script(
            "return draws.length > 0 && !draws[draws.length - 1][0]"
            " && document.querySelector('table.measurements').dataset.measured"))
        draws = self.driver.execute_script("return draws")
        self.assertEqual(draws[0][:2], [True, True], draws)
        self.assertEqual(draws[-1][:2], [False, False], draws)
        # Once exact, each lane's scale is the channel's volts over every sample.
        got = self.driver.execute_script(
            "return captures[0].opened.channels.map(c => [c.name, c.low, c.high])")
        self.assertEqual(got, [[m["channel"], m["min"], m["max"]] for m in measured])
        self.assertFalse(self.driver.execute_script("return captures[0].coarse"))


class FormatList(PlotTest):
    def test_the_format_list_fits_its_panel(self):
        for width in (800, 1400):
            with self.subTest(width=width):
                self.driver.set_window_size(width, 1000)
                self.load_page()
                got = self.driver.execute_script(
                    "const s = document.querySelector('#format').getBoundingClientRect();"
                    "const p = document.querySelector('#pick').getBoundingClientRect();"
                    "return [s.left, s.right, p.left, p.right,"
                    " document.documentElement.scrollWidth, innerWidth]")
                left, right, panel_left, panel_right, scroll, inner = got
                self.assertGreaterEqual(left, panel_left, got)
                self.assertLessEqual(right, panel_right, got)
                self.assertLessEqual(scroll, inner, got)
        self.driver.set_window_size(1280, 1400)


class QuietConsole(PlotTest):
    def test_nothing_is_logged_from_picking_to_a_download(self):
        cut = os.path.join(self.dir, "cut.wfm")
        generate(cut, "--channels", "2", "--length", "5000", "--fault", "data-past-end")
        r = wfm2csv(["-q", "-o", "-", "cut.wfm"], self.dir)
        line = r.stderr.decode().splitlines()[0]
        self.assertTrue(line.endswith("(status 6)"), line)
        self.load_page()
        self.pick([ARGS.demo, cut])
        self.drawn(2)
        # A file cut short is refused on opening as wfm2csv refuses it, and
        # not plotted.
        refused = self.driver.find_elements(By.CSS_SELECTOR, ".result [data-status]")
        self.assertEqual([e.get_attribute("data-status") for e in refused], ["6"])
        self.assertEqual(refused[0].text, line[len("wfm2csv: cut.wfm: "):])
        self.assertEqual(self.driver.execute_script(
            "return document.querySelectorAll('.plot-area:not([hidden])').length"), 1)
        canvas = self.driver.find_element(By.CSS_SELECTOR, ".plot")
        ActionChains(self.driver).move_to_element(canvas).perform()
        self.wait(lambda d: d.execute_script(
            "return document.querySelector('.readout').dataset.volts !== undefined"))
        self.choose("csv")
        got = self.convert(2)
        self.assertEqual(len(got), 2)
        self.assertEqual(self.driver.get_log("browser"), [])


# A view straight from the worker the page plots with: (lowest, highest)
# volts per column of one channel, null where the column has none.
VIEW = """
const [index, first, last, columns, channel, done] = arguments;
const capture = captures[index];
capture.plotter.ask({ type: 'view', id: capture.id, first, last, columns, channels: [channel] })
  .then((v) => done(Array.from(v.envelope, (x) => (Number.isNaN(x) ? null : x))));
"""


def code(volts):
    """The sample code of volts at 1 V/div and no offset (0.04 V a code from
    -5.12 V): the CSV's text and the view's float both name it."""
    return None if volts is None else round((volts + 5.12) / 0.04)


def expected_view(codes, first, last, columns, run_rows=256):
    """The view of one channel's codes, column by column as the page's core
    takes it: close in from the rows of the column, far out (a column of 4
    runs or more) from the whole runs of run_rows rows it touches."""
    n = len(codes)
    per = (last - first) / columns
    from_runs = per >= 4.0 * run_rows
    stop = int(min(max(math.ceil(last), 0), n))
    out = []
    for x in range(columns):
        a = max(0.0, math.floor(first + per * x))
        b = math.ceil(first + per * (x + 1))
        if a >= n or b <= a:
            out += [None, None]
            continue
        lo, hi = int(a), int(min(b, n))
        if from_runs:
            lo, hi = lo // run_rows * run_rows, min(n, -(-hi // run_rows) * run_rows)
        else:
            hi = min(hi, stop)
        if hi <= lo:
            out += [None, None]
            continue
        span = codes[lo:hi]
        out += [min(span), max(span)]
    return out


class EnvelopeEdges(PlotTest):
    def test_the_view_holds_every_column_s_lowest_and_highest_sample(self):
        # The lowest and highest code of a stretch of samples are taken 16 at
        # a time in the browser's build: lengths about a multiple of 16 and
        # of a run, noise over every code, ramps whose highest code of a
        # column is its last sample, and channels held at code 0 or 255.
        lengths = [1, 15, 16, 17, 255, 257, 4111, 140007]
        shapes = [("noise", 128), ("ramp", 128), ("const", 0), ("const", 255)]
        channels = [(n, shape, center) for n in lengths for shape, center in shapes]
        path = os.path.join(self.dir, "edges.wfm")
        generate(path, "--channels", str(len(channels)),
                 "--length", ",".join(str(n) for n, _, _ in channels),
                 "--shape", ",".join(shape for _, shape, _ in channels),
                 "--center", ",".join(str(c) for _, _, c in channels),
                 "--amplitude", "128",
                 "--cycles", ",".join(str(max(1, n // 1000)) for n, _, _ in channels),
                 "--channel-seed", ",".join(str(7 + i) for i in range(len(channels))))
        csv = wfm2csv(["-q", "--plain", "-o", "-", os.path.basename(path)], self.dir)
        self.assertEqual(csv.returncode, 0, csv.stderr)
        rows = [line.split(",") for line in csv.stdout.decode().splitlines()[1:]]
        codes = [[code(float(r[c + 1])) for r in rows if r[c + 1] != ""]
                 for c in range(len(channels))]
        self.assertEqual([len(k) for k in codes], [n for n, _, _ in channels])
        ramp = codes[channels.index((lengths[-1], "ramp", 128))]
        self.assertEqual([min(ramp), max(ramp)], [0, 255])
        self.load_page()
        self.pick([path])
        self.wait(lambda d: d.execute_script("return captures[0].coarse === false"))
        with self.subTest("each lane's scale: the channel's volts over every sample"):
            got = self.driver.execute_script(
                "return captures[0].opened.channels.map(c => [c.low, c.high])")
            self.assertEqual([[code(v) for v in pair] for pair in got],
                             [[min(k), max(k)] for k in codes])
        for c, (n, shape, center) in enumerate(channels):
            # The whole channel; a close window from a fraction of a row;
            # all but the ends, of few columns.
            start = n * 0.3 + 0.25
            views = [(0, n, 113), (start, min(n, start + 5000.5), 97), (3.5, n - 0.5, 29)]
            for first, last, columns in views:
                if not last > first:
                    continue
                with self.subTest(samples=n, shape=shape, center=center, first=first, last=last):
                    got = self.driver.execute_async_script(VIEW, 0, first, last, columns, c)
                    self.assertEqual([code(v) for v in got],
                                     expected_view(codes[c], first, last, columns))


def main():
    global ARGS
    p = page_test.page_arguments()
    p.add_argument("--demo", required=True)
    ARGS, rest = page_test.parse_page_arguments(p)
    ARGS.demo = os.path.abspath(ARGS.demo)
    page_test.ARGS = ARGS
    sys.exit(0 if page_test.run_tests("plot_test", ARGS, rest).result.wasSuccessful() else 1)

if __name__ == "__main__":
    main()
