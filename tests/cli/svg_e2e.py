#!/usr/bin/env python3
"""wfm2csv -F svg end to end: the picture of a capture.

  svg_e2e.py --exe PATH --generator tools/wfmgen.py [--runner WINE_RUN]
             [--demo samples/demo.wfm --png OUT.png]

The SVG must parse with Python's XML parser, hold one panel per channel in
output order, and every point of a panel's envelope must lie within that
channel's smallest and largest sample (read from the waveform file itself),
with the envelope reaching both. With --demo, the demo capture's picture is
rendered to PNG with rsvg-convert: the picture the README shows.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)

SVG = "{http://www.w3.org/2000/svg}"
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def channel_volts(data):
    """Per channel record: (name, [volts of each sample]) in exact arithmetic
    ((code - 128) x division / 25 - offset), which may differ from the
    converter's doubles in their last bits: far below the tolerance of a
    picture's coordinates (check_picture)."""
    _, channels = e2e.parse_wfm(data)
    out = []
    for c in channels:
        table = [(k - 128) * c["div"] / 25 - c["off"] for k in range(256)]
        out.append(("CH%d" % (c["index"] + 1), [table[k] for k in c["codes"]]))
    return out


def panels(svg_bytes):
    """[(channel, attributes, [(x, y)] of the envelope)] in document order."""
    root = ET.fromstring(svg_bytes)
    assert root.tag == SVG + "svg", root.tag
    found = []
    for g in root.iter(SVG + "g"):
        if g.get("class") != "panel":
            continue
        points = []
        for path in g.iter(SVG + "path"):
            if path.get("class") == "envelope":
                d = path.get("d")
                assert d.startswith("M"), d[:20]
                points = [tuple(map(float, p.split(","))) for p in d[1:].split()]
        found.append((g.get("data-channel"), g.attrib, points))
    return found


class SvgTests(e2e.TempDirTest):
    def check_picture(self, wfm, svg, chosen=None):
        data = e2e.read(self.path(wfm))
        channels = channel_volts(data)
        if chosen is not None:
            channels = [channels[j] for j in chosen]
        got = panels(e2e.read(self.path(svg)))
        self.assertEqual([p[0] for p in got], [c[0] for c in channels])
        for (name, volts), (_, a, points) in zip(channels, got):
            with self.subTest(channel=name):
                if not volts:
                    self.assertEqual(points, [])
                    continue
                top, bottom = float(a["data-volts-top"]), float(a["data-volts-bottom"])
                y_top, y_bottom = float(a["data-y-top"]), float(a["data-y-bottom"])
                per_px = (top - bottom) / (y_bottom - y_top)
                shown = [top - (y - y_top) * per_px for _, y in points]
                tolerance = 0.06 * per_px  # coordinates carry one decimal
                self.assertGreaterEqual(min(shown), min(volts) - tolerance)
                self.assertLessEqual(max(shown), max(volts) + tolerance)
                # The envelope reaches both extremes of the channel.
                self.assertLessEqual(min(shown), min(volts) + tolerance)
                self.assertGreaterEqual(max(shown), max(volts) - tolerance)
                # One x per pixel column at most, left to right.
                xs = [x for x, _ in points]
                self.assertEqual(xs, sorted(xs))
                self.assertLessEqual(len(set(xs)), 1200)

    def test_one_panel_per_channel_with_the_envelope_inside_its_samples(self):
        self.gen("r.wfm", "--channels", 4, "--length", "300000,2999,0,1234",
                 "--shape", "noise,sine,ramp,square", "--scale", "0.01,0.05,0.01,2",
                 "--offset=-0.036,0.012,-0.036,-0.25", "--rate", 2.5e8)
        r = self.run_cli("-q", "-F", "svg", "r.wfm")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.check_picture("r.wfm", "r.svg")
        size = os.path.getsize(self.path("r.svg"))
        self.assertLess(size, 400_000)
        # Titles name the channel, its scale and its coupling.
        text = e2e.read(self.path("r.svg")).decode("utf-8")
        self.assertIn(">CH2</tspan>", text)
        self.assertIn("50 mV/div", text)
        self.assertIn("DC", text)

    def test_chosen_channels_and_a_short_capture(self):
        self.gen("s.wfm", "--channels", 3, "--length", "7,5,7", "--shape", "noise",
                 "--rate", 1e3)
        r = self.run_cli("-q", "-F", "svg", "-C", "CH3,CH2", "s.wfm")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.check_picture("s.wfm", "s.svg", [2, 1])

    def test_no_sampling_frequency_draws_sample_numbers(self):
        self.gen("z.wfm", "--channels", 1, "--length", 5000, "--rate", 0)
        r = self.run_cli("-q", "-F", "svg", "z.wfm")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.check_picture("z.wfm", "z.svg")
        self.assertIn(b">sample</text>", e2e.read(self.path("z.svg")))

    def test_extreme_settings_still_draw_a_well_formed_picture(self):
        self.gen("x.wfm", "--channels", 4, "--length", 3000, "--shape", "noise",
                 "--scale", "0,1e-300,1e300,5e-324", "--offset=1e300,-1e300,0,1e-310",
                 "--rate", 1e-300)
        e2e.patch(self.path("x.wfm"), e2e.record_at(3, "div"), "<d", float("nan"))
        r = self.run_cli("-q", "-F", "svg", "x.wfm")
        self.assertEqual((r.code, r.err), (0, ""), r)
        got = panels(e2e.read(self.path("x.svg")))
        self.assertEqual([p[0] for p in got], ["CH1", "CH2", "CH3", "CH4"])

    def test_too_many_panels_is_a_format_limit(self):
        self.gen("many.wfm", "--channels", 65, "--length", 10)
        r = self.run_cli("-q", "-F", "svg", "many.wfm")
        self.assertErrors(r, [("many.wfm", 10)])
        # The reason says what the format cannot hold.
        self.assertIn("cannot hold this capture (svg takes at most 64 channels)", r.err)
        r = self.run_cli("-q", "-F", "svg", "-C", "1,65", "many.wfm")
        self.assertEqual((r.code, r.err), (0, ""), r)

    def test_the_demo_picture_renders(self):
        if not e2e.OPTS.demo:
            self.skipTest("no --demo given")
        if not shutil.which("rsvg-convert"):
            self.skipTest("rsvg-convert (librsvg2-bin) is not installed")
        shutil.copy(e2e.OPTS.demo, self.path("demo.wfm"))
        r = self.run_cli("-q", "-F", "svg", "demo.wfm")
        self.assertEqual((r.code, r.err), (0, ""), r)
        self.check_picture("demo.wfm", "demo.svg")
        png = os.path.abspath(e2e.OPTS.png)
        subprocess.run(["rsvg-convert", "-o", png, self.path("demo.svg")], check=True,
                       timeout=120)
        head = e2e.read(png)[:24]
        self.assertEqual(head[:8], PNG_MAGIC)
        width, height = struct.unpack(">II", head[16:24])
        svg = e2e.read(self.path("demo.svg")).decode("utf-8")
        want = re.search(r'<svg[^>]* width="(\d+)" height="(\d+)"', svg)
        self.assertEqual((width, height), (int(want.group(1)), int(want.group(2))))


def main():
    return e2e.run_cases(SvgTests, "--demo", "--png")


if __name__ == "__main__":
    sys.exit(main())
