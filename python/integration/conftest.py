"""What the xarray, Dask and pip tests share: waveform files from
tools/wfmgen.py (KORVANE_WFMGEN) and the wfm2csv beside the module
(KORVANE_WFM2CSV). They run apart from python/tests, in their own test
commands: they need xarray, Dask and a build of the wheel. The generator is
loaded by the CLI tests' support module, tests/cli/e2e_support.py."""

import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "cli"))
import e2e_support  # noqa: E402

WFMGEN = e2e_support.use_generator(os.environ["KORVANE_WFMGEN"])
WFM2CSV = os.environ["KORVANE_WFM2CSV"]


def generate(path, *options):
    e2e_support.gen(path, *options)
    return path


def run_wfm2csv(*args):
    return subprocess.run([WFM2CSV] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600)


@pytest.fixture
def gen(tmp_path):
    """gen(name, *options): a waveform file in the test's temporary folder."""
    return lambda name, *options: generate(tmp_path / name, *options)


@pytest.fixture
def ragged(gen):
    """Four ragged channels, one empty, odd scales and offsets."""
    return gen("ragged.wfm", "--channels", 4, "--length", "70000,131073,0,65535",
               "--shape", "noise,sine,ramp,square", "--scale", "0.01,0.05,0.01,2",
               "--offset=-0.036,0.012,-0.036,-0.25", "--rate", 2.5e8)
