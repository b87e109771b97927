#!/usr/bin/env python3
"""The browser page under hostile and heavy input, in headless Chromium.

  page_hostile_test.py --page DIR --exe WFM2CSV --generator tools/wfmgen.py
                       [--figures FILE]

Files that wfm2csv refuses are refused as soon as they are opened, with its
status and sentence; a lane without finite volts says so and why; a -C list
naming no channel of a file shows wfm2csv's line; a result's download is
released when it is replaced or its file removed; "Save straight to files"
through a stand-in file picker: a whole output is committed, a cancelled or
failed one aborted, a dismissed dialog said; an output too large to hold is
refused before it starts, and one growing past the bound while it runs is
stopped; 20,000 channels keep the page's elements and its
longest task bounded; a slow file holds up no later one; the console stays
free of the page's own policy's refusals. The frame times and the browser's
peak memory are printed (and written to --figures).
Exits 77 (skipped) when Chromium, its driver or Selenium is missing.
"""

import json
import os
import re
import shutil
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test as base  # noqa: E402  (the page tests' shared steps)
from page_test import fingerprint, generate, wfm2csv  # noqa: E402

try:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.chrome.service import Service as ChromeService
    from selenium import webdriver
except ImportError:
    webdriver = None

ARGS = None
FIGURES = {}

# Watches the page's main thread from its first script on: the longest task
# (Long Tasks API) and the longest gap between animation frames.
WATCH = """
window.korvaneLongest = 0;
window.korvaneFrameGap = 0;
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) window.korvaneLongest = Math.max(window.korvaneLongest, e.duration);
}).observe({ entryTypes: ['longtask'] });
let korvaneLastFrame = performance.now();
const korvaneFrame = (now) => {
  window.korvaneFrameGap = Math.max(window.korvaneFrameGap, now - korvaneLastFrame);
  korvaneLastFrame = now;
  requestAnimationFrame(korvaneFrame);
};
requestAnimationFrame(korvaneFrame);
"""

# A stand-in for the File System Access API's save dialog: what is written
# goes to window.korvaneSaved, and only a close commits it. `korvanePicker`
# says what the dialog and the file do: 'save', 'dismiss', 'fail' (a write
# fails, as on a full disk) or 'slow' (each write takes a while).
PICKER = """
window.korvanePicker = 'save';
window.korvaneSaved = null;
window.showSaveFilePicker = async (options) => {
  const mode = window.korvanePicker;
  if (mode === 'dismiss') throw new DOMException('The user aborted a request.', 'AbortError');
  const saved = { name: options.suggestedName, pieces: [], end: 0, writes: 0, closed: false, aborted: false, committed: null };
  window.korvaneSaved = saved;
  return {
    async createWritable() {
      return {
        async write(piece) {
          saved.writes += 1;
          if (mode === 'fail' && saved.writes >= 3) throw new DOMException('There is not enough space on the disk.', 'QuotaExceededError');
          if (mode === 'slow') await new Promise((r) => setTimeout(r, 20));
          // After the write before, or where a write names.
          const placed = piece && piece.type === 'write';
          const bytes = new Uint8Array(placed ? piece.data : piece).slice();
          const at = placed ? piece.position : saved.end;
          saved.end = at + bytes.length;
          saved.pieces.push({ at, bytes });
        },
        async close() {
          saved.closed = true;
          const whole = new Uint8Array(saved.pieces.reduce((n, p) => Math.max(n, p.at + p.bytes.length), 0));
          for (const p of saved.pieces) whole.set(p.bytes, p.at);
          saved.committed = new Blob([whole]);
        },
        async abort() { saved.aborted = true; saved.pieces = []; },
      };
    },
  };
};
"""


def number_digits(rows):
    """The characters of the row numbers 0 .. rows - 1 in decimal."""
    return sum(d * max(0, min(rows, 10 ** d) - (10 ** (d - 1) if d > 1 else 0)) for d in range(1, 12))


def least_csv(rows, channels):
    """The fewest bytes of the CSV rows of `channels` full channels: each
    row's number, a comma and a character for each cell, its line's end."""
    return number_digits(rows) + rows * (1 + 2 * channels)


def start_browser():
    return base.start_browser(on_new_document=WATCH + PICKER, log=True)


def descendants(pid):
    """The processes below `pid` (the browser's, below its driver)."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    kids = [int(k) for k in f.read().split()]
                found += kids
                todo += kids
        except OSError:
            pass
    return found


def resident_bytes(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


class PeakMemory:
    """The browser's resident memory, summed over its processes, sampled
    every 50 ms while in use; `peak` is the most seen."""

    def __init__(self, driver):
        self.root = driver.service.process.pid
        self.peak = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop.is_set():
            self.peak = max(self.peak, resident_bytes(descendants(self.root)))
            time.sleep(0.05)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


class HostileTest(base.PageTest):
    @classmethod
    def setUpClass(cls):
        cls.dir = base.tempfile.mkdtemp(prefix="korvane-web-hostile-")
        cls.driver = start_browser()
        cls.server = base.Server(ARGS.page)

    def make(self, name, *options):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            generate(path, *options)
        return path

    def opened(self):
        """Waits until every picked file is plotted, refused or failed."""
        self.wait(lambda d: d.execute_script(
            "return [...document.querySelectorAll('.capture')].every(c =>"
            " c.querySelector('.plot').dataset.drawn || c.querySelector('[data-status]'))"))

    def result_text(self, name):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('.capture')].filter(c =>"
            " c.querySelector('.name').textContent === arguments[0])"
            ".map(c => c.querySelector('.result').innerText)[0]", name)

    def wfm2csv_line(self, args):
        r = wfm2csv(args, self.dir)
        return r.returncode, r.stderr.decode().splitlines()[0] if r.stderr else ""


class RefusedOnOpening(HostileTest):
    def test_files_refused_by_wfm2csv_are_refused_when_opened(self):
        cases = [
            # A record claiming 4 Gi samples: its data runs past the end and
            # its offset + length wraps past 2^32.
            ("claims.wfm", ["--channels", "2", "--length", "500", "--fault", "claim=4294967295"]),
            ("huge.wfm", ["--channels", "2", "--length", "500", "--fault", "claim=2000000000"]),
            ("cut.wfm", ["--channels", "2", "--length", "5000", "--fault", "data-past-end"]),
            ("away.wfm", ["--channels", "3", "--length", "5000", "--fault", "offset-past-end"]),
        ]
        paths = [self.make(name, *options) for name, options in cases]
        self.load(self.server.url)
        with PeakMemory(self.driver) as memory:
            self.driver.find_element(By.ID, "files").send_keys("\n".join(paths))
            self.opened()
            for path in paths:
                name = os.path.basename(path)
                code, line = self.wfm2csv_line(["-q", "-o", "-", name])
                with self.subTest(file=name):
                    self.assertEqual(code, 1)
                    status = re.search(r"\(status (\d+)\)$", line)
                    # Shown at once, before any conversion, in wfm2csv's words.
                    self.assertEqual(self.result_text(name), line[len("wfm2csv: " + name + ": "):])
                    self.assertIsNotNone(status, line)
            self.assertEqual(self.driver.execute_script(
                "return document.querySelectorAll('.plot-area:not([hidden])').length"), 0)
            # Converting one channel of the file claiming 4 Gi samples is
            # refused as wfm2csv -C CH2 --every 3 refuses it.
            self.choose("csv", "CH2", rows={"every": "3"})
            got = self.convert(len(paths))
        code, line = self.wfm2csv_line(["-q", "-C", "CH2", "--every", "3", "-o", "-", "claims.wfm"])
        self.assertEqual(code, 1)
        # The status and the sentence of wfm2csv's line.
        self.assertEqual(got["claims.wfm"], (int(re.search(r"\(status (\d+)\)", line).group(1)),
                                             line[len("wfm2csv: claims.wfm: "):]))
        FIGURES["claims_4Gi_-C_CH2_peak_bytes"] = memory.peak
        print(f"\nfile claiming 4 Gi samples, -C CH2 --every 3: browser peak "
              f"{memory.peak / 2**20:.0f} MiB", flush=True)
        self.assertLess(memory.peak, 2 * 2**30)


class NonFiniteScales(HostileTest):
    def test_lanes_without_finite_values_say_why(self):
        path = self.make("scales.wfm", "--channels", "5", "--length", "20000",
                         # CH3: volts of 1e298 and more, past what the plot can hold.
                         "--scale", "nan,inf,1e300,1,1", "--offset", "0,0,4.95e299,nan,0.5")
        self.load(self.server.url)
        self.pick([path])
        notes = self.driver.find_element(By.CSS_SELECTOR, ".plot").get_attribute("data-notes")
        self.assertEqual(notes.split("\n"), [
            "CH1: no finite values: its vertical scale is not a number",
            "CH2: no finite values: its vertical scale is infinite",
            "CH3: no finite values: its scale and offset give volts too large to plot",
            "CH4: no finite values: its vertical offset is not a number",
        ])
        # The sound channel is drawn in its colour.
        shot = os.path.join(self.dir, "scales.png")
        canvas = self.driver.find_element(By.CSS_SELECTOR, ".plot")
        canvas.screenshot(shot)
        colours = canvas.get_attribute("data-colours").split()
        counts = base.PlotAndResponsiveness.colour_counts(self, shot, colours)
        self.assertGreater(counts[colours[4]], 100, counts)
        for c in range(4):
            self.assertEqual(counts[colours[c]], 0, counts)
        # Its conversion is wfm2csv's, the non-finite cells as they are.
        self.choose("csv")
        got = self.convert(1)
        self.assertEqual(got, {"scales.csv": fingerprint(wfm2csv(["-q", "-o", "-", path], self.dir).stdout)})


class ChannelChoiceErrors(HostileTest):
    def test_a_list_naming_no_channel_shows_the_line_of_wfm2csv(self):
        paths = [self.make("two.wfm", "--channels", "2", "--length", "100"),
                 self.make("three.wfm", "--channels", "3", "--length", "100")]
        self.load(self.server.url)
        self.pick(paths)
        for channels in ("CH3", "CH9,1", "0", "CH1,CH1", ","):
            with self.subTest(channels=channels):
                self.choose("csv", channels)
                got = self.convert(2)
                for path in paths:
                    name = os.path.basename(path)
                    code, line = self.wfm2csv_line(["-q", "-C", channels, "-o", "-", name])
                    if code == 0:
                        continue
                    self.assertEqual(code, 2)
                    self.assertIn(name, line)
                    self.assertEqual(got[name], "usage: " + line[len("wfm2csv: "):])


class ReleasedResults(HostileTest):
    def href(self):
        return self.driver.find_element(By.CSS_SELECTOR, ".result a[download]").get_attribute("href")

    def readable(self, href):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0]).then(r => r.arrayBuffer()).then(() => done(true), () => done(false))", href)

    def test_a_result_is_released_when_replaced_or_its_file_removed(self):
        path = self.make("release.wfm", "--channels", "2", "--length", "200000")
        self.load(self.server.url)
        self.pick([path])
        self.choose("csv")
        self.driver.find_element(By.ID, "convert").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".result a[download]"))
        first = self.href()
        self.assertTrue(self.readable(first))
        self.wait(lambda d: d.find_element(By.ID, "convert").is_enabled())
        self.driver.find_element(By.ID, "convert").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".result a[download]")
                  and d.find_element(By.ID, "convert").is_enabled())
        second = self.href()
        self.assertNotEqual(first, second)
        self.assertFalse(self.readable(first))
        self.assertTrue(self.readable(second))
        self.assertIn("The earlier result was released.", self.result_text("release.wfm"))
        self.driver.find_element(By.CSS_SELECTOR, ".capture .remove").click()
        self.wait(lambda d: not d.find_elements(By.CSS_SELECTOR, ".capture"))
        self.assertFalse(self.readable(second))
        self.assertEqual(self.driver.execute_script("return window.korvaneReleased"), 2)
        self.assertTrue(self.driver.find_element(By.ID, "convert").get_attribute("disabled"))


class SaveStraightToFiles(HostileTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.big = os.path.join(cls.dir, "big.wfm")
        generate(cls.big, "--channels", "4", "--length", "3000000", "--shape", "sine,square,noise,ramp")

    def saved(self):
        return self.driver.execute_script(
            "const s = window.korvaneSaved; return s && {name: s.name, writes: s.writes,"
            " closed: s.closed, aborted: s.aborted, committed: s.committed ? s.committed.size : null}")

    def run_direct(self, mode):
        self.driver.execute_script("window.korvanePicker = arguments[0]; window.korvaneSaved = null", mode)
        self.driver.find_element(By.ID, "convert").click()

    def settled(self):
        self.wait(lambda d: d.find_element(By.ID, "convert").is_enabled()
                  and d.find_element(By.CSS_SELECTOR, ".progress").get_attribute("hidden"), 120)

    def test_saving_cancelling_failing_and_dismissing(self):
        self.load(self.server.url)
        self.pick([self.big])
        self.choose("csv")
        box = self.driver.find_element(By.ID, "direct")
        self.assertTrue(box.is_displayed())
        box.click()
        expected = wfm2csv(["-q", "-o", "-", self.big], self.dir).stdout

        # A whole output is committed, and holds wfm2csv's bytes.
        self.run_direct("save")
        self.settled()
        self.assertEqual(self.saved()["committed"], len(expected))
        digest = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.korvaneSaved.committed.arrayBuffer().then(b => crypto.subtle.digest('SHA-256', b))"
            ".then(d => done([...new Uint8Array(d)].map(x => x.toString(16).padStart(2, '0')).join('')))")
        self.assertEqual((len(expected), digest), fingerprint(expected))
        self.assertIn("Saved big.csv", self.result_text("big.wfm"))

        # Cancel aborts the file: nothing is committed.
        self.run_direct("slow")
        self.wait(lambda d: (self.saved() or {}).get("writes", 0) >= 3)
        self.driver.find_element(By.CSS_SELECTOR, ".progress .cancel").click()
        self.settled()
        s = self.saved()
        self.assertEqual((s["aborted"], s["closed"], s["committed"]), (True, False, None), s)
        self.assertEqual(self.result_text("big.wfm"), "Cancelled.")

        # A failed write is told, the file aborted, and the page recovers.
        self.driver.get_log("browser")
        self.run_direct("fail")
        self.settled()
        s = self.saved()
        self.assertEqual((s["aborted"], s["closed"], s["committed"]), (True, False, None), s)
        self.assertEqual(s["writes"], 3, s)
        text = self.result_text("big.wfm")
        self.assertIn("Writing big.csv failed: There is not enough space on the disk.", text)
        self.assertIn("nothing was saved", text)
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

        # Dismissing the dialog says so.
        self.run_direct("dismiss")
        self.settled()
        self.assertIsNone(self.saved())
        self.assertIn("the save dialog for big.csv was dismissed", self.result_text("big.wfm"))

        # And the next run saves again.
        self.run_direct("save")
        self.settled()
        self.assertEqual(self.saved()["committed"], len(expected))


class TooLargeToHold(HostileTest):
    def test_an_output_too_large_to_hold_is_refused_before_it_starts(self):
        channels, length = 256, 16_000_000
        path = self.make("shared.wfm", "--channels", str(channels), "--length", str(length),
                         "--shared-data", "--shape", "noise")
        self.assertLess(os.path.getsize(path), 17_000_000)
        self.load(self.server.url)
        with PeakMemory(self.driver) as memory:
            self.pick([path])
            opened = time.monotonic()
            self.choose("csv")
            self.driver.find_element(By.ID, "convert").click()
            self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".result .too-large")
                      and d.find_element(By.ID, "convert").is_enabled())
            refused = time.monotonic() - opened
        text = self.driver.find_element(By.CSS_SELECTOR, ".result .too-large").text
        least = least_csv(length, channels)
        self.assertIn(f"the output would take at least {least} bytes, more than the {2**31}", text)
        self.assertFalse(self.driver.find_elements(By.CSS_SELECTOR, ".result a[download]"))
        FIGURES["shared_256x16M_peak_bytes"] = memory.peak
        print(f"\n256 channels sharing 16 MB: refused in {refused:.2f} s; browser peak "
              f"{memory.peak / 2**20:.0f} MiB", flush=True)
        self.assertLess(memory.peak, 2 * 2**30)
        # A window small enough to hold converts as wfm2csv does.
        self.choose("csv", "CH1,CH256", rows={"to": "20000r"})
        got = self.convert(1)
        r = wfm2csv(["-q", "-C", "CH1,CH256", "--to", "20000r", "-o", "-", path], self.dir)
        self.assertEqual(got, {"shared.csv": fingerprint(r.stdout)})


class HeldOutputBound(HostileTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A bound of 1 MB: the CSV's least size (least_csv) is below it for
        # the first capture, its text above it.
        cls.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                   {"source": "window.korvaneHeldLimit = 1000000;" + base.WATCH_WORKERS})

    def test_an_output_growing_past_the_bound_is_stopped_and_the_next_one_refused(self):
        path = self.make("grows.wfm", "--channels", "4", "--length", "60000")
        self.assertLess(least_csv(60000, 4), 1000000)
        self.assertGreater(len(wfm2csv(["-q", "-o", "-", path], self.dir).stdout), 1000000)
        self.load(self.server.url)
        self.pick([path])
        self.choose("csv")
        self.driver.find_element(By.ID, "convert").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".result .too-large")
                  and d.find_element(By.ID, "convert").is_enabled())
        self.assertIn("Stopped: the output passed", self.result_text("grows.wfm"))
        self.assertFalse(self.driver.find_elements(By.CSS_SELECTOR, ".result a[download]"))
        # Refused before it starts when even its least size is too large.
        self.choose("npy", rows={"to": "2000r"})
        got = self.convert(1)
        self.assertEqual(got, {"grows.npy": fingerprint(
            wfm2csv(["-q", "-F", "npy", "--to", "2000r", "-o", "-", path], self.dir).stdout)})
        generate(os.path.join(self.dir, "wide.wfm"), "--channels", "20", "--length", "60000")
        self.driver.find_element(By.CSS_SELECTOR, ".capture .remove").click()
        self.pick([os.path.join(self.dir, "wide.wfm")])
        self.choose("npy")
        self.driver.find_element(By.ID, "convert").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".result .too-large")
                  and d.find_element(By.ID, "convert").is_enabled())
        # A 32-bit float a sample.
        self.assertIn(f"Not converted: the output would take at least {4 * 20 * 60000} bytes, more than the "
                      "1000000 this page can hold in memory", self.result_text("wide.wfm"))

    def test_a_capture_too_large_to_hold_is_refused_before_it_starts_or_saved_straight_to_a_file(self):
        # A large capture scaled to the bound: a byte a sample fits in it,
        # and its CSV, which cannot, is refused before a row is made.
        channels, length = 4, 200000
        path = self.make("large.wfm", "--channels", str(channels), "--length", str(length),
                         "--shape", "sine,noise,ramp,square")
        self.assertLess(channels * length, 1000000)
        expected = wfm2csv(["-q", "-o", "-", path], self.dir).stdout
        self.load(self.server.url)
        self.pick([path])
        self.choose("csv")
        before = self.driver.execute_script("return window.korvaneWorkers.length")
        self.driver.find_element(By.ID, "convert").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".result .too-large")
                  and d.find_element(By.ID, "convert").is_enabled())
        text = self.result_text("large.wfm")
        least = least_csv(length, channels)
        self.assertLessEqual(least, len(expected))
        self.assertIn(f"Not converted: the output would take at least {least} bytes, "
                      "more than the 1000000 this page can hold in memory", text)
        self.assertIn('Tick "Save straight to files" to write it to disk as it is made', text)
        self.assertFalse(self.driver.find_elements(By.CSS_SELECTOR, ".result a[download]"))
        run = self.driver.execute_script("return window.korvaneWorkers.slice(arguments[0])", before)
        self.assertTrue(run)
        self.assertEqual([(w["pieces"], w["ended"]) for w in run], [(0, True)] * len(run), run)
        # Whatever the choices, an output is refused before it starts only
        # when it is larger than the bound, and the size said is no more
        # than its own; one that fits is the download of wfm2csv's bytes.
        # (format, -C, --time, row boxes, refused before it starts)
        cases = [("csv", "", False, {"every": "2"}, True),
                 ("csv", "1,3", True, {"from": "5000r", "to": "150000r", "every": "7"}, False),
                 ("csv", "4", False, {"from": "190000r"}, False),
                 ("npy", "", False, {}, True), ("npy", "2", True, {"to": "20000r"}, False),
                 ("wav", "", False, {}, True), ("mat", "1,3", False, {}, True)]
        for fmt, chosen, time_column, rows, refused in cases:
            with self.subTest(format=fmt, channels=chosen, time=time_column, rows=rows):
                self.choose(fmt, chosen, time_column, rows)
                args = (["-C", chosen] if chosen else []) + (["--time"] if time_column else [])
                args += [a for box, value in rows.items() for a in ("--" + box, value)]
                real = wfm2csv(["-q", "-F", fmt] + args + ["-o", "-", path], self.dir).stdout
                if refused:
                    self.driver.execute_script(
                        "document.querySelectorAll('.result').forEach(r => r.replaceChildren())")
                    self.driver.find_element(By.ID, "convert").click()
                    self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".result .too-large")
                              and d.find_element(By.ID, "convert").is_enabled())
                else:
                    self.assertEqual(self.convert(1), {"large." + fmt: fingerprint(real)})
                said = re.search(r"Not converted: the output would take at least (\d+) bytes",
                                 self.result_text("large.wfm"))
                self.assertEqual(bool(said), refused, self.result_text("large.wfm"))
                if said:
                    self.assertGreater(int(said.group(1)), 1000000)
                    self.assertLessEqual(int(said.group(1)), len(real))
        # Straight to a file it is written whole, with no bound.
        self.choose("csv")
        self.driver.find_element(By.ID, "direct").click()
        self.driver.execute_script("window.korvanePicker = 'save'; window.korvaneSaved = null")
        self.driver.find_element(By.ID, "convert").click()
        self.wait(lambda d: d.find_element(By.ID, "convert").is_enabled()
                  and d.find_element(By.CSS_SELECTOR, ".progress").get_attribute("hidden"), 120)
        self.assertIn("Saved large.csv", self.result_text("large.wfm"))
        digest = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.korvaneSaved.committed.arrayBuffer().then(b => crypto.subtle.digest('SHA-256', b)"
            ".then(d => done([b.byteLength, [...new Uint8Array(d)].map(x => x.toString(16).padStart(2, '0')).join('')])))")
        self.assertEqual(tuple(digest), fingerprint(expected))


class ManyChannels(HostileTest):
    def test_twenty_thousand_channels_keep_the_page_responsive(self):
        path = self.make("many.wfm", "--channels", "20000", "--length", "1")
        self.load(self.server.url)
        with PeakMemory(self.driver) as memory:
            self.pick([path])
            canvas = self.driver.find_element(By.CSS_SELECTOR, ".plot")
            # Redraws: the pager, a zoom, a resize.
            for _ in range(3):
                drawn = canvas.get_attribute("data-drawn")
                self.driver.find_element(By.CSS_SELECTOR, ".pager .later").click()
                self.wait(lambda d: canvas.get_attribute("data-drawn") != drawn)
            self.assertIn("of 20000 channels", self.driver.find_element(By.CSS_SELECTOR, ".pager .lanes").text)
            box = self.driver.find_element(By.CSS_SELECTOR, ".pager .lane-first")
            drawn = canvas.get_attribute("data-drawn")
            self.driver.execute_script(
                "arguments[0].value = '19995'; arguments[0].dispatchEvent(new Event('change'))", box)
            self.wait(lambda d: canvas.get_attribute("data-drawn") != drawn)
            self.assertTrue(self.driver.find_element(By.CSS_SELECTOR, ".pager .lanes").text
                            .endswith("CH20000 of 20000 channels"))
            drawn = canvas.get_attribute("data-drawn")
            self.driver.set_window_size(900, 1200)
            self.wait(lambda d: canvas.get_attribute("data-drawn") != drawn)
            # The settings list shows a page of lines, and a page more on asking.
            self.driver.find_element(By.CSS_SELECTOR, ".settings summary").click()
            settings = lambda d: len(d.find_elements(By.CSS_SELECTOR, ".settings dd"))  # noqa: E731
            self.wait(lambda d: settings(d) == 200)
            self.driver.find_element(By.CSS_SELECTOR, ".settings .more").click()
            self.wait(lambda d: settings(d) == 400)
            time.sleep(0.3)  # the last frames are measured too
            elements, longest, gap = self.driver.execute_script(
                "return [document.getElementsByTagName('*').length, window.korvaneLongest, window.korvaneFrameGap]")
        self.driver.set_window_size(1280, 1400)
        FIGURES.update({"many_20000_elements": elements, "many_20000_longest_task_ms": longest,
                        "many_20000_longest_frame_gap_ms": gap, "many_20000_peak_bytes": memory.peak})
        print(f"\n20,000 channels: {elements} elements, longest task {longest:.0f} ms, longest frame "
              f"gap {gap:.0f} ms, browser peak {memory.peak / 2**20:.0f} MiB", flush=True)
        self.assertLess(elements, 2000)
        # The page must never block for long: well under the 33 s a redraw
        # took with a lane and a checkbox per channel, with room for a
        # loaded machine.
        self.assertLess(longest, 3000)
        # Its conversion is wfm2csv's.
        self.choose("csv")
        got = self.convert(1)
        self.assertEqual(got, {"many.csv": fingerprint(wfm2csv(["-q", "-o", "-", path], self.dir).stdout)})


class SlowFileBlocksNoOther(HostileTest):
    def test_a_slow_file_holds_up_no_later_one_and_can_be_cancelled(self):
        slow = self.make("slow.wfm", "--channels", "2000", "--length", "4000000", "--shared-data",
                         "--shape", "noise")
        quick = self.make("quick.wfm", "--channels", "2", "--length", "1000")
        self.load(self.server.url)
        self.driver.find_element(By.ID, "files").send_keys(slow + "\n" + quick)
        self.wait(lambda d: d.execute_script(
            "return document.querySelectorAll('.capture')[1].querySelector('.plot').dataset.drawn"))
        # The slow one was picked first and is still being opened.
        first = self.driver.find_elements(By.CSS_SELECTOR, ".capture")[0]
        self.assertTrue(first.find_element(By.CSS_SELECTOR, ".opening").is_displayed())
        first.find_element(By.CSS_SELECTOR, ".cancel-open").click()
        self.wait(lambda d: "Not opened: cancelled." in self.result_text("slow.wfm"))
        self.assertFalse(first.find_element(By.CSS_SELECTOR, ".opening").is_displayed())
        # The quick one converts.
        self.choose("csv")
        self.driver.find_element(By.ID, "convert").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".result a[download]")
                  and d.find_element(By.ID, "convert").is_enabled())


class QuietConsole(HostileTest):
    def test_workers_start_without_refusals_of_the_policy(self):
        paths = [self.make(f"q{i}.wfm", "--channels", "2", "--length", "1000") for i in range(6)]
        self.load(self.server.url)
        self.driver.get_log("browser")
        self.pick(paths)
        self.choose("csv")
        got = self.convert(len(paths))
        self.assertEqual(len(got), len(paths))
        messages = [e["message"] for e in self.driver.get_log("browser")]
        self.assertEqual([m for m in messages if "Content Security Policy" in m or "Refused" in m], [])
        policy = self.driver.find_element(
            By.CSS_SELECTOR, "meta[http-equiv='Content-Security-Policy']").get_attribute("content")
        script_src = re.search(r"script-src ([^;]*)", policy).group(1)
        self.assertNotIn("blob:", script_src)


def main():
    global ARGS
    p = base.page_arguments()
    p.add_argument("--figures", help="a JSON file for the measured figures")
    ARGS, rest = base.parse_page_arguments(p)
    base.ARGS = ARGS
    program = base.run_tests("page_hostile_test", ARGS, rest)
    if ARGS.figures:
        with open(ARGS.figures, "w") as f:
            json.dump(FIGURES, f, indent=1)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
