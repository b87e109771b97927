#!/usr/bin/env python3
"""Peak memory of wfm2csv on files made to make it grow; run by tools/bench.sh.

Each case is a waveform file from tools/wfmgen.py whose records name one
shared region (--shared-data), so a few MB of file claim hundreds of GB of
output. The converter writes each format to the null device (through a link,
so no clean-up can ever remove the device itself) for at most --seconds; the
peak resident memory of that time is compared with the bound 64 MB + 40 x
the file's size. Memory that grows with the output shows within seconds.
"""

import argparse
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"

# name: (channels, samples, distinct scales): the last makes each record's
# tables its own.
CASES = {
    "shared-30000x1.2M": (30000, 1200000, False),
    "shared-10000x1.2M": (10000, 1200000, False),
    "distinct-40000x100": (40000, 100, True),
}


def generate(gen, folder, name, channels, samples, distinct):
    path = os.path.join(folder, name + ".wfm")
    if not os.path.exists(path):
        doc = {"channels": channels, "length": samples, "sharedData": True,
               "channel": [{"shape": "noise",
                            "scale": 0.001 * (i + 1) if distinct else 1.0}
                           for i in range(channels)]}
        with tempfile.NamedTemporaryFile("w", suffix=".json") as desc:
            json.dump(doc, desc)
            desc.flush()
            subprocess.run([sys.executable, gen, path + ".part", "--json", desc.name],
                           check=True, stdout=subprocess.DEVNULL)
        os.rename(path + ".part", path)
    return path


def cap_memory():
    """A build whose memory grows with its output stops at 6 GB of address
    space (ending with status 9) instead of taking the shared machine's."""
    resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))


def peak(exe, wfm, fmt, sink, seconds):
    """(peak RSS bytes, whether it ended by itself) of one limited run."""
    with tempfile.NamedTemporaryFile("r") as out:
        cmd = [TIME, "-f", "%M", "-o", out.name, exe, "-q", "-f", "-o", sink, wfm]
        if fmt:
            cmd[6:6] = ["-F", fmt]
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=cap_memory)
        try:
            proc.wait(timeout=seconds)
            ended = True
        except subprocess.TimeoutExpired:
            # SIGKILL to the converter (time's one child); time still reports
            # its peak.
            with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                for child in f.read().split():
                    os.kill(int(child), signal.SIGKILL)
            proc.wait()
            ended = False
        text = out.read().split()
    return int(text[-1]) * 1024, ended


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--exe", required=True, action="append", help="wfm2csv (repeatable)")
    p.add_argument("--generator", required=True)
    p.add_argument("--folder", required=True)
    p.add_argument("--seconds", type=float, default=15)
    p.add_argument("--formats", default="csv,npy,wav")
    a = p.parse_args()

    os.makedirs(a.folder, exist_ok=True)
    sink = os.path.join(a.folder, "null-link")

    def relink():
        # A converter that removes its unfinished output removes the link (or
        # what a killed run left in its place); each run gets it anew.
        if os.path.lexists(sink):
            os.remove(sink)
        os.symlink(os.devnull, sink)

    try:
        for name, (channels, samples, distinct) in CASES.items():
            wfm = generate(a.generator, a.folder, name, channels, samples, distinct)
            size = os.path.getsize(wfm)
            limit = 64e6 + 40 * size
            for exe in a.exe:
                for fmt in a.formats.split(","):
                    if fmt != "csv" and subprocess.run(
                            [exe, "--list-formats"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL).stdout.find(fmt.encode()) < 0:
                        continue  # a build without that format
                    relink()
                    rss, ended = peak(exe, wfm, None if fmt == "csv" else fmt, sink, a.seconds)
                    print("%-22s %5.1f MB file  %-4s %-40s peak %7.1f MB (limit %6.1f)%s %s"
                          % (name, size / 1e6, fmt, exe[-40:], rss / 1e6, limit / 1e6,
                             "" if ended else " (stopped after %gs)" % a.seconds,
                             "ok" if rss <= limit else "OVER"), flush=True)
    finally:
        if os.path.lexists(sink):
            os.remove(sink)


if __name__ == "__main__":
    main()
