"""What the module's tests share: waveform files from tools/wfmgen.py, the
wfm2csv program beside the module, and the outcome of wfm2csv for a file.

The test command passes the paths in the environment: KORVANE_WFMGEN,
KORVANE_WFM2CSV and KORVANE_FUZZ_CORPUS (and PYTHONPATH for the module).
"""

import importlib
import os
import re
import struct
import subprocess
import sys

import pytest

ERROR_LINE = re.compile(r"^wfm2csv: (.+): (.+) \(status (\d+)\)$")


def _load_generator():
    """Imports tools/wfmgen.py through sys.path, as the CLI tests do."""
    folder, name = os.path.split(os.path.abspath(os.environ["KORVANE_WFMGEN"]))
    sys.path.insert(0, folder)
    return importlib.import_module(os.path.splitext(name)[0])


WFMGEN = _load_generator()
WFM2CSV = os.environ["KORVANE_WFM2CSV"]
FUZZ_CORPUS = os.environ["KORVANE_FUZZ_CORPUS"]


def generate(path, *options):
    """Writes a waveform file with the generator's command-line options."""
    rc = WFMGEN.main([str(path)] + [str(o) for o in options])
    assert rc == 0, "wfmgen failed for %s %s" % (path, options)
    return path


def run_wfm2csv(*args):
    proc = subprocess.run([WFM2CSV] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def cli_outcome(path, tmp_path):
    """(status, reason) of converting `path` to npy with wfm2csv: (0, None) and
    the output's path when it converts, else the status and reason it prints."""
    out = tmp_path / (path.name + ".npy")
    code, _, err = run_wfm2csv("-q", "-f", "-F", "npy", "-o", out, path)
    if code == 0:
        return 0, out
    m = ERROR_LINE.match(err.strip())
    assert m, err
    return int(m.group(3)), m.group(2)


def records(path):
    """(dataOffset, dataLength) of each channel record of a waveform file."""
    data = path.read_bytes()
    count, = struct.unpack_from("<i", data, 352)
    lengths_then_offsets = (struct.unpack_from("<II", data, 424 + 120 * i + 48) for i in range(count))
    return [(offset, length) for length, offset in lengths_then_offsets]


@pytest.fixture
def gen(tmp_path):
    """gen(name, *options): a waveform file in the test's temporary folder."""
    return lambda name, *options: generate(tmp_path / name, *options)


@pytest.fixture
def ragged(gen):
    """Five ragged channels, two sharing their settings, one empty, awkward
    scales and offsets (values near zero whose last bits depend on the order
    of operations), long enough to cross the module's row tiles."""
    return gen("ragged.wfm", "--channels", 5, "--length", "200000,131073,0,65535,1",
               "--shape", "noise,sine,ramp,square,const", "--scale", "0.01,0.05,0.01,2,0.005",
               "--offset=-0.036,0.012,-0.036,-0.25,0", "--rate", 2.5e8, "--index", "0,1,2,3,5")
