#!/usr/bin/env python3
"""wfm2csv --plain and the format taken from the output's name.

  plain_and_names_e2e.py --exe PATH --generator tools/wfmgen.py [--runner WINE_RUN]

--plain must be the block form without its first 20 lines, and pandas'
read_csv with no arguments must read it as the same numbers as the block form
with header=20. -o NAME.EXT must write the format of EXT when -F is not given.
"""

import io
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_support as e2e  # noqa: E402  (what every end-to-end test shares)

import pandas  # noqa: E402

NPY_MAGIC = b"\x93NUMPY"
CSV_START = b"Device Name,"

# (what the case shows, wfm2csv options, exit status, files left beside r.wfm
# with the first bytes of the one named first)
NAME_CASES = [
    ("known extension", ["-o", "x.npy"], 0, ["x.npy"], NPY_MAGIC),
    ("extension in capitals", ["-o", "X.NPY"], 0, ["X.NPY"], NPY_MAGIC),
    ("known extension, dotted name", ["-o", "run.2.mat"], 0, ["run.2.mat"], b"MATLAB 5.0"),
    ("unknown extension keeps CSV", ["-o", "x.txt"], 0, ["x.txt"], CSV_START),
    ("no extension keeps CSV", ["-o", "x"], 0, ["x"], CSV_START),
    ("-F agreeing", ["-F", "npy", "-o", "x.npy"], 0, ["x.npy"], NPY_MAGIC),
    ("-F with an unknown extension", ["-F", "npy", "-o", "x.dat"], 0, ["x.dat"], NPY_MAGIC),
    ("-F conflicting", ["-F", "csv", "-o", "x.npy"], 2, [], None),
    ("-F conflicting, its default spelled out", ["-F", "wav", "-o", "x.csv"], 2, [], None),
    ("-d batches keep -F's extension", ["-F", "npy", "-d", "out"], 0, ["out"], None),
]


class PlainTests(e2e.TempDirTest):
    def test_plain_is_the_block_form_without_its_settings(self):
        self.gen("r.wfm", "--channels", 3, "--length", "2000,1999,1500",
                 "--scale", "0.01,0.5,nan")
        for extra in ([], ["--time"], ["-C", "CH2"]):
            with self.subTest(extra):
                self.ok("-f", *extra, "-o", "block.csv", "r.wfm")
                self.ok("-f", "--plain", *extra, "-o", "plain.csv", "r.wfm")
                block = e2e.read(self.path("block.csv"))
                plain = e2e.read(self.path("plain.csv"))
                self.assertEqual(plain, b"\r\n".join(block.split(b"\r\n")[20:]))
                self.assertTrue(plain.startswith(b"Num,"))
                got = pandas.read_csv(io.BytesIO(plain))
                want = pandas.read_csv(io.BytesIO(block), header=20)
                pandas.testing.assert_frame_equal(got, want)
                self.assertEqual(list(got.columns[:1]), ["Num"])

    def test_plain_to_standard_output_and_in_a_batch(self):
        self.gen("a.wfm", "--channels", 2, "--length", 300)
        self.gen("b.wfm", "--channels", 1, "--length", 200)
        r = self.run_cli("--plain", "-o", "-", "a.wfm")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(r.out.startswith("Num,CH1,CH2\n"), r.out[:40])
        self.ok("--plain", "-d", "out", "a.wfm", "b.wfm")
        self.assertEqual(e2e.read(self.path("out", "a.csv")),
                         r.out.replace("\n", "\r\n").encode())
        self.assertTrue(e2e.read(self.path("out", "b.csv")).startswith(b"Num,CH1\r\n0,"))

    def test_plain_with_another_format_is_a_usage_error(self):
        self.gen("r.wfm", "--channels", 1, "--length", 10)
        for args in (["-F", "npy"], ["-o", "r.wav"], ["--info"]):
            with self.subTest(args):
                r = self.run_cli("--plain", *args, "r.wfm")
                self.assertEqual(r.code, 2, r)
                self.assertEqual(sorted(os.listdir(self.dir)), ["r.wfm"])

    def test_format_from_the_output_name(self):
        for what, args, code, left, start in NAME_CASES:
            with self.subTest(what):
                self.gen("r.wfm", "--channels", 2, "--length", 100)
                r = self.run_cli("-q", *args, "r.wfm")
                self.assertEqual(r.code, code, r)
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if n != "r.wfm"), left, r)
                if start is not None:
                    self.assertTrue(e2e.read(self.path(left[0])).startswith(start), what)
                if code == 2:
                    # The error names both formats' extensions.
                    self.assertIn("-F " + args[1], r.err)
                    self.assertIn("extension", r.err)
                for name in left:
                    if os.path.isdir(self.path(name)):
                        shutil.rmtree(self.path(name))
                    else:
                        os.remove(self.path(name))
        # A folder's dot names no format, and -d outputs take -F's extension.
        self.ok("-F", "npy", "-d", "out.mat", "r.wfm")
        self.assertEqual(os.listdir(self.path("out.mat")), ["r.npy"])


def main():
    return e2e.run_cases(PlainTests)


if __name__ == "__main__":
    sys.exit(main())
