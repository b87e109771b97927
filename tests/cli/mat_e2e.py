#!/usr/bin/env python3
"""wfm2csv -F mat: the MAT-file read back by scipy.io.loadmat.

  mat_e2e.py --exe PATH --generator tools/wfmgen.py [--runner WINE_RUN]

Every capture is written as .mat and as .npy; the volts (and the times) that
loadmat gives must be the .npy's bit for bit, NaN payloads included. The
names and settings must be those of --info --json. GNU Octave loads the same
files in readers_e2e.py.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)

import numpy  # noqa: E402
import scipy.io  # noqa: E402

# (name, generator options, wfm2csv options)
CASES = [
    ("ragged", ["--channels", 4, "--length", "3000,2999,0,1234", "--shape",
                "noise,sine,ramp,square", "--scale", "0.01,0.05,0.01,2",
                "--offset=-0.036,0.012,-0.036,-0.25"], []),
    # Settings whose volts are not numbers: NaN and infinite scales.
    ("bad", ["--channels", 3, "--length", 777, "--scale", "nan,inf,0.1",
             "--offset", "0,1,nan"], []),
    ("timed", ["--channels", 2, "--length", "4097,5000", "--rate", 2.5e8], ["--time"]),
    ("one", ["--channels", 1, "--length", 70001], []),
    ("odd", ["--channels", 1, "--length", 3], ["--time"]),
    ("chosen", ["--channels", 4, "--length", 2000], ["-C", "CH3,CH1"]),
    ("many", ["--channels", 40, "--length", 1001, "--shared-data"], []),
    # Chosen rows: the same rows as the npy, and num holds their numbers.
    ("window", ["--channels", 2, "--length", "3000,1500", "--rate", 3e6],
     ["--from", "100r", "--to", "2500r", "--every", 7, "--time"]),
    # An --every past the window: its first row alone.
    ("every-max", ["--channels", 2, "--length", "3000,1500", "--rate", 3e6],
     ["--from", "1000r", "--every", 2**64 - 1, "--time"]),
    ("every-2-63", ["--channels", 1, "--length", 3000], ["--every", 2**63]),
    ("peaks", ["--channels", 3, "--length", "5000,4000,100", "--shape", "noise,sine,square"],
     ["--rows", 60]),
]

ROW_CHOICES = ("--from", "--to", "--every", "--rows")


def csv_numbers(text):
    return [int(line.split(",", 1)[0]) for line in text.splitlines()[1:] if line]


def bits(a):
    return a.view("<u%d" % a.dtype.itemsize)


class MatTests(e2e.TempDirTest):
    def both(self, name, gen_args, cli_args):
        self.gen(name + ".wfm", *gen_args)
        for fmt in ("mat", "npy"):
            r = self.run_cli("-q", "-F", fmt, *map(str, cli_args), name + ".wfm")
            self.assertEqual((r.code, r.err), (0, ""), r)
        return scipy.io.loadmat(self.path(name + ".mat")), numpy.load(self.path(name + ".npy"))

    def test_variables_match_the_npy_bit_for_bit(self):
        for name, gen_args, cli_args in CASES:
            with self.subTest(name):
                mat, npy = self.both(name, gen_args, cli_args)
                timed = "--time" in cli_args
                volts = mat["volts"]
                self.assertEqual(volts.dtype, numpy.dtype("float32"))
                want = npy[:, 1:].astype(numpy.float32) if timed else npy
                self.assertEqual(volts.shape, want.shape)
                numpy.testing.assert_array_equal(bits(volts), bits(want))
                if timed:
                    self.assertEqual(mat["time"].shape, (npy.shape[0], 1))
                    numpy.testing.assert_array_equal(bits(mat["time"][:, 0]), bits(npy[:, 0]))
                else:
                    self.assertNotIn("time", mat)
                if any(o in cli_args for o in ROW_CHOICES):
                    plain = self.run_cli("--plain", "-o", "-", *map(str, cli_args), name + ".wfm")
                    self.assertEqual(plain.code, 0, plain)
                    want_num = numpy.array(csv_numbers(plain.out), dtype=numpy.float64)
                    self.assertEqual(mat["num"].shape, (len(want_num), 1))
                    numpy.testing.assert_array_equal(mat["num"][:, 0], want_num)
                else:
                    self.assertNotIn("num", mat)  # every row, in order

    def test_names_and_settings_are_the_description(self):
        mat, _ = self.both("r", CASES[0][1], ["-C", "CH4,CH2"])
        info = self.run_cli("--info", "--json", "r.wfm")
        want = json.loads(info.out)
        self.assertEqual([c[0] for c in mat["channels"][0]], ["CH4", "CH2"])
        s = mat["settings"][0, 0]
        self.assertEqual(s["deviceName"][0], want["deviceName"])
        self.assertEqual(s["samplingFrequency"][0, 0], want["samplingFrequency"])
        self.assertEqual(s["samples"][0, 0], want["samples"])
        channels = s["channels"]
        self.assertEqual(channels.shape, (1, 2))
        described = {c["name"]: c for c in want["channels"]}
        self.assertEqual([c["name"][0] for c in channels[0]], ["CH4", "CH2"])
        for got in channels[0]:
            w = described[got["name"][0]]
            self.assertEqual(got["scale"][0, 0], w["scale"])
            self.assertEqual(got["length"][0, 0], w["length"])

    def test_text_that_is_not_ascii(self):
        mat, _ = self.both("u", ["--channels", 1, "--length", 10, "--device", "Scope ünï 波形"], [])
        self.assertEqual(mat["settings"][0, 0]["deviceName"][0], "Scope ünï 波形")

    def test_a_capture_past_the_size_limit_is_status_10(self):
        # 64 records sharing one 8.4 M-sample block: volts would be 2.15 GB.
        self.gen("big.wfm", "--channels", 64, "--length", 8_400_000, "--shared-data")
        r = self.run_cli("-q", "-F", "mat", "big.wfm")
        self.assertErrors(r, [("big.wfm", 10)])
        self.assertIn("2 GiB", r.err)
        for hint in ("--rows", "--from/--to", "-F npy"):
            self.assertIn(hint, r.err)
        self.assertFalse(os.path.exists(self.path("big.mat")))

    def test_only_the_variables_written_count_toward_the_limit(self):
        # 300 M rows claimed by a file cut after its first samples: volts
        # (1.2 GB) fit, so the job starts and finds the data short (status
        # 6); with --time the time variable (2.4 GB) is refused first.
        self.gen("long.wfm", "--channels", 1, "--length", 300_000_000, "--shape", "const",
                 "--fault", "truncate=4096")
        for args, status in (([], 6), (["--time"], 10), (["--from", "0r"], 10)):
            with self.subTest(args=args):
                r = self.run_cli("-q", "-F", "mat", *args, "long.wfm")
                self.assertErrors(r, [("long.wfm", status)])
                self.assertFalse(os.path.exists(self.path("long.mat")))


def main():
    return e2e.run_cases(MatTests)


if __name__ == "__main__":
    sys.exit(main())
