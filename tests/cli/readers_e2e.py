#!/usr/bin/env python3
"""wfm2csv's WAV and MAT outputs opened by the programs people open them
with: Debian's sigrok-cli reads -F wav, GNU Octave loads -F mat. What they
read must be what the CSV of the same capture says.

  readers_e2e.py --exe PATH --generator tools/wfmgen.py

sigrok-cli gives the channels and the rate with every output module; its
"analog" module (the one to look at a file with) prints two decimals, its
"csv" module six significant digits: the volts are compared with the CSV's
values made float32 (what a WAV holds) at each module's precision. Octave's
variables are compared bit for bit: volts as float32, the settings, the
names. tools/install-deps.sh --tests installs both programs.
"""

import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wfm2csv_e2e as e2e  # noqa: E402  (the shared runner and temporary folders)

import numpy  # noqa: E402

# (name, generator options, wfm2csv options): one and two channels (plain
# IEEE float WAV), more (WAVE_FORMAT_EXTENSIBLE), a rate that is not whole
# hertz, ragged channels (the WAV pads an ended channel with 0 V), picked
# and reordered channels.
CASES = [
    ("one", ["--channels", 1, "--length", 3001, "--shape", "noise", "--scale", 0.0123], []),
    ("two", ["--channels", 2, "--length", 2000, "--shape", "sine,noise", "--scale", "0.05,2.7",
             "--offset=0.001,-0.3", "--rate", 2.5e8], []),
    ("four", ["--channels", 4, "--length", 1500, "--shape", "noise,sine,ramp,square",
              "--rate", 1e6 / 3], []),
    ("ragged", ["--channels", 3, "--length", "1200,700,1", "--shape", "noise"], []),
    ("picked", ["--channels", 4, "--length", 900, "--shape", "noise"], ["-C", "CH4,CH2"]),
]
# sigrok-cli 0.7.2 (Debian 12) ends its "analog" output of any WAV file, one
# of Python's wave module's or SciPy's as well, with this GLib assertion and
# status 1, after printing every sample.
SIGROK_ANALOG_EXIT = "g_atomic_ref_count_dec: assertion 'old_value > 0' failed\n"
# Octave 7 as Debian builds it says this on every exit; its status stays 0.
OCTAVE_EXIT_NOISE = "error: ignoring const execution_exception& while preparing to exit"


def need(program):
    path = shutil.which(program)
    if not path:
        raise AssertionError("%s is missing: tools/install-deps.sh --tests installs it" % program)
    return path


class ReaderTests(e2e.TempDirTest):
    def csv_columns(self, name, cli_args):
        """{channel: float32 array} of the CSV, NaN where a channel has ended."""
        r = self.run_cli("--plain", "-o", "-", *map(str, cli_args), name + ".wfm")
        self.assertEqual(r.code, 0, r)
        lines = r.out.splitlines()
        names = lines[0].split(",")[1:]
        rows = [line.split(",")[1:] for line in lines[1:] if line]
        return {n: numpy.array([float(row[j]) if row[j] else numpy.nan for row in rows],
                               dtype=numpy.float32) for j, n in enumerate(names)}

    def written(self, name, gen_args, cli_args, fmt):
        if not os.path.exists(self.path(name + ".wfm")):
            self.gen(name + ".wfm", *gen_args)
        r = self.run_cli("-q", "-f", "-F", fmt, *map(str, cli_args), name + ".wfm")
        self.assertEqual((r.code, r.err), (0, ""), r)
        return self.path(name + "." + fmt)

    def rate(self, name):
        info = self.run_cli("--info", "--json", name + ".wfm")
        self.assertEqual(info.code, 0, info)
        return json.loads(info.out)["samplingFrequency"]

    def sigrok(self, wav, module):
        proc = subprocess.run([need("sigrok-cli"), "-I", "wav", "-i", wav, "-O", module],
                              capture_output=True, text=True, timeout=300,
                              stdin=subprocess.DEVNULL)
        outcome = (proc.returncode, proc.stderr)
        if module == "analog" and outcome == (1, SIGROK_ANALOG_EXIT):
            outcome = (0, "")  # every sample printed; the tests below count them
        self.assertEqual(outcome, (0, ""), (module, wav, proc.stderr))
        return proc.stdout.splitlines()

    def test_sigrok_reads_the_channels_rate_and_volts_of_the_wav(self):
        for name, gen_args, cli_args in CASES:
            with self.subTest(name):
                wav = self.written(name, gen_args, cli_args, "wav")
                columns = self.csv_columns(name, cli_args)
                # A channel that has ended is 0 V in the WAV.
                want = numpy.column_stack([numpy.nan_to_num(c, nan=0.0)
                                           for c in columns.values()])
                rate = "META samplerate: %d" % round(self.rate(name))

                # The module to look at a file with: "CHn: VALUE" per sample.
                lines = self.sigrok(wav, "analog")
                self.assertEqual(lines[0], rate)
                samples = [re.fullmatch(r"CH(\d+): (\S+) ?", line) for line in lines[1:]]
                self.assertTrue(all(samples), lines[:10])
                count = want.shape[1]
                self.assertTrue([int(m.group(1)) for m in samples]
                                == list(range(1, count + 1)) * want.shape[0],
                                "the channels of each sample are not CH1 to CH%d" % count)
                got = numpy.array([float(m.group(2)) for m in samples]).reshape(want.shape)
                # Two decimals: within half of the last one of the float32 value.
                numpy.testing.assert_array_less(numpy.abs(got - want.astype(numpy.float64)),
                                                0.005 + 1e-9)

                # The csv module: six significant digits (C's %g) of each float32.
                lines = self.sigrok(wav, "csv:header=false")
                self.assertEqual(lines[0], rate)
                self.assertEqual(lines[1], "," * (count - 1))  # no channel labels
                rows = lines[2:]
                self.assertEqual(len(rows), want.shape[0])
                expected = [",".join("%g" % float(v) for v in row) for row in want]
                differ = [i for i, (a, b) in enumerate(zip(rows, expected)) if a != b]
                self.assertEqual(differ, [], [(rows[i], expected[i]) for i in differ[:5]])

    def test_octave_loads_the_mat_file(self):
        octave = need("octave-cli")
        files = []
        for name, gen_args, cli_args in CASES:
            self.written(name, gen_args, cli_args + ["--time"], "mat")
            files.append(name)
        # One Octave run for every file: each variable's class and size, the
        # volts and times as the hex of their bits, the names and settings.
        script = """
for f = strsplit('%s', ',')
  s = load([f{1} '.mat']);
  out = fopen([f{1} '.octave.txt'], 'w');
  fprintf(out, 'fields %%s\\n', strjoin(sort(fieldnames(s))', ' '));
  fprintf(out, 'volts %%s %%d %%d\\n', class(s.volts), size(s.volts));
  fprintf(out, 'time %%s %%d %%d\\n', class(s.time), size(s.time));
  fprintf(out, 'channels %%s\\n', strjoin(s.channels, ' '));
  fprintf(out, 'rate %%.17g\\n', s.settings.samplingFrequency);
  fprintf(out, 'device %%s\\n', s.settings.deviceName);
  fprintf(out, 'v %%s\\n', strjoin(cellstr(num2hex(s.volts(:)))', ' '));
  fprintf(out, 't %%s\\n', strjoin(cellstr(num2hex(s.time(:)))', ' '));
  fclose(out);
end
""" % ",".join(files)
        proc = subprocess.run([octave, "--no-gui", "--quiet", "--no-init-file", "--eval", script],
                              cwd=self.dir, capture_output=True, text=True, timeout=300,
                              stdin=subprocess.DEVNULL)
        noise = [l for l in proc.stderr.splitlines() if l and l != OCTAVE_EXIT_NOISE]
        self.assertEqual((proc.returncode, noise), (0, []), proc.stderr)
        for (name, _, cli_args) in CASES:
            with self.subTest(name):
                columns = self.csv_columns(name, cli_args + ["--time"])
                times = columns.pop("Time")
                info = json.loads(self.run_cli("--info", "--json", name + ".wfm").out)
                with open(self.path(name + ".octave.txt"), encoding="utf-8") as f:
                    got = dict(line.rstrip("\n").split(" ", 1) for line in f)
                rows = len(times)
                self.assertEqual(got["volts"], "single %d %d" % (rows, len(columns)))
                self.assertEqual(got["time"], "double %d 1" % rows)
                self.assertEqual(got["channels"], " ".join(columns))
                self.assertEqual(float(got["rate"]), info["samplingFrequency"])
                self.assertEqual(got["device"], info["deviceName"])
                # Column after column, as Octave stores a matrix; NaN where a
                # channel has ended, in the payload the CSV's empty cell stands for.
                volts = numpy.array([int(h, 16) for h in got["v"].split()], dtype=numpy.uint32)
                volts = volts.view(numpy.float32).reshape(len(columns), rows)
                for j, (channel, want) in enumerate(columns.items()):
                    same = (volts[j] == want) | (numpy.isnan(volts[j]) & numpy.isnan(want))
                    self.assertTrue(same.all(), (channel, numpy.flatnonzero(~same)[:5]))
                # The CSV's times are its text; Octave's the double behind it.
                t = numpy.array([int(h, 16) for h in got["t"].split()], dtype=numpy.uint64)
                t = t.view(numpy.float64)
                numpy.testing.assert_allclose(t, times.astype(numpy.float64), rtol=1e-6)


def main():
    return e2e.run_cases(ReaderTests)


if __name__ == "__main__":
    sys.exit(main())
