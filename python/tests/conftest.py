"""What the module's tests share: waveform files from tools/wfmgen.py, the
wfm2csv program beside the module, and the outcome of wfm2csv for a file.

The test command passes the paths in the environment: KORVANE_WFMGEN,
KORVANE_WFM2CSV and KORVANE_FUZZ_CORPUS (and PYTHONPATH for the module).
The generator's loading, wfm2csv's error line and the waveform file's layout
come from the CLI tests' support module, tests/cli/e2e_support.py.
"""

import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "cli"))
import e2e_support  # noqa: E402
from e2e_support import ERROR_LINE  # noqa: E402

WFMGEN = e2e_support.use_generator(os.environ["KORVANE_WFMGEN"])
WFM2CSV = os.environ["KORVANE_WFM2CSV"]
FUZZ_CORPUS = os.environ["KORVANE_FUZZ_CORPUS"]


def generate(path, *options):
    """Writes a waveform file with the generator's command-line options."""
    e2e_support.gen(path, *options)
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
    _, channels = e2e_support.parse_wfm(path.read_bytes())
    return [(c["at"], c["length"]) for c in channels]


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
