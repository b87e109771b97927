"""korvane.convert() and Ctrl-C: the job runs beside the calling thread, which
takes the interpreter's signals, so SIGINT stops it, wherever it waits, with
KeyboardInterrupt and without leaving anything unfinished behind.

Each case runs convert() in a child interpreter (a hang or a crash fails the
case, not the test run) and sends the child SIGINT."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

pytestmark = pytest.mark.skipif(os.name != "posix", reason="FIFOs and signals are POSIX's")

# Converts argv[1] into argv[2]; on KeyboardInterrupt, converts argv[1] once
# more into argv[3], so that the module is seen to be usable after a stop.
CHILD = textwrap.dedent("""
    import sys
    import korvane
    print("converting", flush=True)
    try:
        outcome = korvane.convert(sys.argv[1], sys.argv[2])
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
        print(korvane.convert(sys.argv[1], sys.argv[3])["converted"], flush=True)
    else:
        print("returned", outcome, flush=True)
""")


def start_child(tmp_path, source, output):
    proc = subprocess.Popen([sys.executable, "-c", CHILD, str(source), str(output),
                             str(tmp_path / "again.csv")], env=os.environ.copy(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert proc.stdout.readline() == "converting\n"
    return proc


def interrupt(proc):
    """Sends SIGINT; the child's remaining output, once it has ended."""
    proc.send_signal(signal.SIGINT)
    try:
        out, err = proc.communicate(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        pytest.fail("convert() went on for 5 s after SIGINT")
    assert proc.returncode == 0, err
    return out


def test_ctrl_c_stops_a_wait_for_a_fifos_reader(tmp_path, gen):
    source = gen("a.wfm", "--channels", 2, "--length", 1000)
    os.mkfifo(tmp_path / "out.csv")
    proc = start_child(tmp_path, source, tmp_path / "out.csv")
    time.sleep(0.3)  # into the wait for a reader, which never comes
    assert proc.poll() is None
    assert interrupt(proc) == "KeyboardInterrupt\nTrue\n"
    assert sorted(os.listdir(tmp_path)) == ["a.wfm", "again.csv", "out.csv"]
    assert (tmp_path / "out.csv").is_fifo()


def test_ctrl_c_stops_a_conversion_at_its_next_block(tmp_path, gen):
    # 300000 rows of CSV, a few MB, read slowly from a FIFO: the job is mid-way
    # through its 100 blocks when SIGINT comes, and writes no block after it.
    source = gen("long.wfm", "--channels", 1, "--length", 300000, "--shape", "noise")
    os.mkfifo(tmp_path / "out.csv")
    proc = start_child(tmp_path, source, tmp_path / "out.csv")
    got = []
    first = threading.Event()

    def read_slowly():
        with open(tmp_path / "out.csv", "rb") as fifo:
            while True:
                chunk = fifo.read(4096)
                if not chunk:
                    return
                got.append(chunk)
                first.set()
                time.sleep(0.002)

    reader = threading.Thread(target=read_slowly)
    reader.start()
    assert first.wait(10)
    out = interrupt(proc)
    reader.join(10)
    assert out == "KeyboardInterrupt\nTrue\n"
    whole = (tmp_path / "again.csv").read_bytes()
    written = b"".join(got)
    assert 0 < len(written) < len(whole) // 2
    assert whole.startswith(written)
    assert sorted(os.listdir(tmp_path)) == ["again.csv", "long.wfm", "out.csv"]
