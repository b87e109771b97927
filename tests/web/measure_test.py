#!/usr/bin/env python3
"""The page's measurement table and cursors, in headless Chromium.

  measure_test.py --page DIR --exe WFM2CSV --generator tools/wfmgen.py [--screenshot PNG]

Right after the first plot the table holds every channel of the whole
capture, as wfm2csv --measure --json gives them (for captures of ragged,
empty and flat channels, one sample, extreme scales, no sample times); after a zoom and a pan it
holds those of the rows shown, as wfm2csv --from/--to gives them for those
rows. Two time cursors and two level cursors placed by clicks give Δt, 1/Δt
and ΔV, the Save PNG button a PNG of the plot. --screenshot saves the page
with cursors and the table. Exits 77 (skipped) when Chromium, its driver or
Selenium is missing.
"""

import base64
import json
import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402  (the browser, the server and the page's steps)
from page_test import By, PageTest, generate, wfm2csv  # noqa: E402

try:
    from selenium.webdriver.common.action_chains import ActionChains
except ImportError:
    ActionChains = None

ARGS = None
QUANTITIES = ("samples", "min", "max", "vpp", "mean", "rms", "frequency", "period")


class MeasurementTable(PageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.capture = os.path.join(cls.dir, "mix.wfm")
        generate(cls.capture, "--channels", "5", "--length", "200000,150000,200000,0,180000",
                 "--shape", "sine,square,noise,ramp,const", "--cycles", "40,25,1,7,1",
                 "--scale", "0.5,2,0.01,1,0.2", "--offset=0.1,-0.3,0.02,0,0.05",
                 "--rate", "2.5e8")

    def cli(self, *window):
        r = wfm2csv(["--measure", "--json", *window, self.capture], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)["channels"]

    def table(self):
        """The table's rows: {channel: {quantity: value or None}}."""
        rows = self.driver.execute_script(
            "return [...document.querySelectorAll('table#measurements tr[data-channel]')].map(r =>"
            " [r.dataset.channel, Object.fromEntries([...r.querySelectorAll('td[data-quantity]')]"
            ".map(c => [c.dataset.quantity, c.dataset.value]))])")
        return {name: {q: (float(v) if v != "" else None) for q, v in cells.items()}
                for name, cells in rows}

    def measured_count(self):
        return self.driver.find_element(By.ID, "measurements").get_attribute("data-measured")

    def assert_agrees(self, page, cli):
        self.assertEqual(list(page), [c["channel"] for c in cli])
        for want in cli:
            got = page[want["channel"]]
            what = want["channel"]
            self.assertEqual(sorted(got), sorted(QUANTITIES), what)
            self.assertEqual(got["samples"], want["samples"], what)
            for key in ("min", "max", "vpp"):
                self.assertEqual(got[key], want[key], (what, key))
            if want["samples"]:
                near = 1e-12 * max(abs(want["min"]), abs(want["max"]))
                for key in ("mean", "rms"):
                    self.assertLessEqual(abs(got[key] - want[key]), near, (what, key))
            for key in ("frequency", "period"):
                if want[key] is None:
                    self.assertIsNone(got[key], (what, key))
                else:
                    self.assertAlmostEqual(got[key] / want[key], 1, delta=1e-9, msg=(what, key))

    def open_capture(self):
        self.load(self.server.url)
        self.pick([self.capture])
        self.wait(lambda d: self.measured_count())

    def test_the_whole_capture_then_the_rows_shown(self):
        self.open_capture()
        table = self.driver.find_element(By.ID, "measurements")
        rows = int(self.driver.execute_script(
            "return document.querySelector('.plot').dataset.last"))
        self.assertEqual((table.get_attribute("data-first"), table.get_attribute("data-end")),
                         ("0", str(rows)))
        cli = self.cli()
        # The table must reach each kind of value: a frequency, none, an empty channel.
        self.assertTrue(any(c["frequency"] for c in cli))
        self.assertTrue(any(c["samples"] and c["frequency"] is None for c in cli))
        self.assertTrue(any(c["samples"] == 0 for c in cli))
        self.assert_agrees(self.table(), cli)
        canvas = self.driver.find_element(By.CSS_SELECTOR, ".plot")
        for keys in ("+", "+", "\ue014"):  # zoom in twice, then pan right
            count = self.measured_count()
            canvas.send_keys(keys)
            self.wait(lambda d: self.measured_count() != count)
            first = int(table.get_attribute("data-first"))
            end = int(table.get_attribute("data-end"))
            shown = (float(canvas.get_attribute("data-first")),
                     float(canvas.get_attribute("data-last")))
            self.assertLessEqual(first, shown[0])
            self.assertGreaterEqual(end, shown[1])
            self.assertLess(end - first, rows)
            self.assert_agrees(self.table(), self.cli("--from", "%dr" % first, "--to", "%dr" % end))

    def test_each_kind_of_capture(self):
        for name, options in [
            ("extreme.wfm", ["--channels", "3", "--length", "30000", "--shape", "sine,noise,square",
                             "--scale", "1e-300,1e300,3e-310", "--offset=2e-301,-5e300,0",
                             "--cycles", "9"]),
            ("one.wfm", ["--channels", "2", "--length", "1", "--shape", "sine,const"]),
            ("untimed.wfm", ["--channels", "2", "--length", "5000", "--shape", "square,sine",
                             "--rate", "0"]),
            ("duty.wfm", ["--channels", "2", "--length", "64000", "--shape", "square",
                          "--duty", "0.2,0.7", "--cycles", "33,5"]),
        ]:
            with self.subTest(capture=name):
                path = os.path.join(self.dir, name)
                generate(path, *options)
                self.load(self.server.url)
                self.pick([path])
                self.wait(lambda d: self.measured_count())
                r = wfm2csv(["--measure", "--json", path], self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assert_agrees(self.table(), json.loads(r.stdout)["channels"])

    def click_at(self, canvas, fx, fy):
        """A click at the fractions (fx, fy) of the plot's width and height."""
        w, h = canvas.size["width"], canvas.size["height"]
        ActionChains(self.driver).move_to_element_with_offset(
            canvas, int((fx - 0.5) * w), int((fy - 0.5) * h)).click().perform()

    def test_cursors_and_the_picture(self):
        self.open_capture()
        canvas = self.driver.find_element(By.CSS_SELECTOR, ".plot")
        readout = self.driver.find_element(By.CSS_SELECTOR, ".cursor-readout")
        first = float(canvas.get_attribute("data-first"))
        last = float(canvas.get_attribute("data-last"))
        drawn = canvas.get_attribute("data-drawn")
        self.driver.find_element(By.CSS_SELECTOR, ".cursor-tools [data-mode=time]").click()
        self.click_at(canvas, 0.2, 0.1)
        self.click_at(canvas, 0.7, 0.1)
        self.wait(lambda d: readout.get_attribute("data-dt"))
        # Cursors do not zoom.
        self.assertEqual((float(canvas.get_attribute("data-first")),
                          float(canvas.get_attribute("data-last"))), (first, last))
        self.assertNotEqual(canvas.get_attribute("data-drawn"), drawn)
        dt = float(readout.get_attribute("data-dt"))
        want = 0.5 * (last - first) / 2.5e8
        self.assertAlmostEqual(dt / want, 1, delta=0.02)
        self.assertAlmostEqual(float(readout.get_attribute("data-inverse")) * dt, 1, delta=1e-12)
        # Level cursors in the first lane: a tenth of the lane apart.
        self.driver.find_element(By.CSS_SELECTOR, ".cursor-tools [data-mode=level]").click()
        self.click_at(canvas, 0.5, 0.02)
        self.click_at(canvas, 0.5, 0.12)
        self.wait(lambda d: readout.get_attribute("data-dv"))
        self.assertGreater(float(readout.get_attribute("data-dv")), 0)
        self.assertIn("Δt", readout.text)
        self.assertIn("ΔV", readout.text)
        # Dragging the second time cursor moves it, and Δt with it.
        self.driver.find_element(By.CSS_SELECTOR, ".cursor-tools [data-mode=time]").click()
        w, h = canvas.size["width"], canvas.size["height"]
        ActionChains(self.driver).move_to_element_with_offset(canvas, int(0.2 * w), 0) \
            .click_and_hold().move_by_offset(int(0.1 * w), 0).release().perform()
        self.wait(lambda d: float(readout.get_attribute("data-dt")) > dt * 1.1)
        if ARGS.screenshot:
            self.driver.execute_script("document.querySelector('table#measurements')"
                                       ".scrollIntoView({block: 'end'})")
            time.sleep(0.3)
            self.driver.save_screenshot(ARGS.screenshot)
        # The picture: a PNG of the plot's size.
        self.driver.find_element(By.CSS_SELECTOR, ".save-png").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "a.plot-png[download]"))
        link = self.driver.find_element(By.CSS_SELECTOR, "a.plot-png")
        self.assertEqual(link.get_attribute("download"), "mix.png")
        data = base64.b64decode(self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0]).then(r => r.arrayBuffer()).then(b => {"
            "  let s = ''; for (const x of new Uint8Array(b)) s += String.fromCharCode(x);"
            "  done(btoa(s)); })", link.get_attribute("href")))
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", data[16:24])
        self.assertEqual((width, height), (int(self.driver.execute_script(
            "return document.querySelector('.plot').width")), int(self.driver.execute_script(
                "return document.querySelector('.plot').height"))))


def main():
    global ARGS
    p = page_test.page_arguments()
    p.add_argument("--screenshot")
    ARGS, rest = page_test.parse_page_arguments(p)
    page_test.ARGS = ARGS
    program = page_test.run_tests("measure_test", ARGS, rest, needs=(ActionChains,))
    sys.exit(0 if program.result.wasSuccessful() else 1)

if __name__ == "__main__":
    main()
