#!/usr/bin/env python3
"""The browser page end to end, in headless Chromium through Selenium.

  page_test.py --page DIR --exe WFM2CSV --generator tools/wfmgen.py
               --corpus tests/fuzz/corpus [--screenshot PNG] [--package PACKAGE_SH]

DIR is the web build (build/web). The page is loaded from disk and from a
server on 127.0.0.1. For generated captures (several channels, ragged
lengths, a few MB) every format's download must hold wfm2csv's bytes for the
same choices, the row choices and the plain table among them, and a bad row
option or a window outside a capture shows wfm2csv's usage error; the fuzz
corpus's hostile files must show wfm2csv's status and sentence; no request
may leave the page's origin; "Save straight to files" writes wfm2csv's bytes
to the files picked (through a stand-in picker); Cancel in the middle of a
conversion split between 4 workers ends every one of them, offers nothing
and leaves the next run whole; a pool of 4 workers saving straight to a
file of the browser's private file system writes each piece at its place
as it comes, and the file holds wfm2csv's bytes; a timer in the page keeps
ticking during a conversion; the plot draws every channel's colour and
zooms; the web zip of tools/package.sh works unpacked and opened from disk.
Exits 77 (skipped) when Chromium, its driver or Selenium is missing.
"""

import argparse
import functools
import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# The generator's loading and wfm2csv's error line, as the CLI tests have them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import e2e_support  # noqa: E402

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as ChromeService
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    webdriver = None

ARGS = None
TIMEOUT = 60
# A file's result: its download, its status, or a -C list its channels refuse.
ANY_RESULT = ".result a[download], .result [data-status], .result .usage"


def start_browser(on_new_document=None, log=False):
    """Headless Chromium for the page's tests; `on_new_document`: a script run
    before each page's own, `log`: keep the browser's console for the test."""
    options = webdriver.ChromeOptions()
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                 "--allow-file-access-from-files", "--window-size=1280,1400",
                 "--force-device-scale-factor=1"):
        options.add_argument(flag)
    if log:
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    options.binary_location = shutil.which("chromium")
    service = ChromeService(executable_path=shutil.which("chromedriver"))
    driver = webdriver.Chrome(options=options, service=service)
    driver.set_script_timeout(TIMEOUT)
    if on_new_document:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": on_new_document})
    return driver


def page_arguments():
    """The options of every page test script: the web build, wfm2csv and the
    capture generator; a script adds its own."""
    p = argparse.ArgumentParser()
    p.add_argument("--page", required=True)
    p.add_argument("--exe", required=True)
    p.add_argument("--generator", required=True)
    return p


def parse_page_arguments(p):
    """`p`'s options (wfm2csv's path made absolute) and the rest, for unittest."""
    args, rest = p.parse_known_args()
    args.exe = os.path.abspath(args.exe)
    return args, rest


def run_tests(name, args, rest, needs=()):
    """Runs the calling script's tests against the web build in `args.page`:
    skipped (77) without Chromium, its driver or Selenium (or a module of
    `needs`), failed without the build. Returns unittest's program."""
    if (webdriver is None or any(module is None for module in needs)
            or not shutil.which("chromium") or not shutil.which("chromedriver")):
        print(f"{name}: skipped: chromium, chromium-driver or python3-selenium is missing")
        sys.exit(77)
    if not os.path.exists(os.path.join(args.page, "worker-bundle.js")):
        print(f"{name}: the web build is missing in {args.page} (tools/build.sh web)")
        sys.exit(1)
    return unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)


class Server:
    """The web build served on a free port of 127.0.0.1."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/index.html"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def wfm2csv(args, cwd):
    return subprocess.run([ARGS.exe] + args, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)


def fingerprint(data):
    """What the page reports of a download: its size and SHA-256."""
    return (len(data), hashlib.sha256(data).hexdigest())


def generate(path, *options):
    """Writes a waveform file with the generator (--generator) and its options."""
    if e2e_support.WFMGEN is None:
        e2e_support.use_generator(ARGS.generator)
    e2e_support.gen(path, *options)


class PageTest(unittest.TestCase):
    """Shared steps of the page tests: load, pick, convert, read downloads."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvane-web-")
        cls.driver = start_browser()
        cls.server = Server(ARGS.page)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def load(self, url):
        self.driver.get(url)
        self.wait(lambda d: len(Select(d.find_element(By.ID, "format")).options) > 0)

    def wait(self, condition, timeout=TIMEOUT):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(condition)

    def pick(self, paths):
        self.driver.find_element(By.ID, "files").send_keys("\n".join(paths))
        # Each capture is opened (plotted or refused) before converting.
        self.wait(lambda d: d.execute_script(
            "return [...document.querySelectorAll('.capture')].every(c =>"
            " c.querySelector('.plot').dataset.drawn || c.querySelector('[data-status]'))"))

    def choose(self, fmt, channels="", time_column=False, rows=None, plain=False):
        """The options; `rows` maps the row boxes (from, to, every, rows) to texts."""
        Select(self.driver.find_element(By.ID, "format")).select_by_value(fmt)
        rows = rows or {}
        for box_id, text in [("channels", channels)] + [
                (box, rows.get(box, "")) for box in ("from", "to", "every", "rows")]:
            box = self.driver.find_element(By.ID, box_id)
            box.clear()
            if text:
                box.send_keys(text)
        for box_id, wanted in (("time", time_column), ("plain", plain)):
            box = self.driver.find_element(By.ID, box_id)
            if box.is_enabled() and box.is_selected() != wanted:
                box.click()

    def convert(self, count):
        """Clicks Convert; the results of `count` files: name -> bytes, or status."""
        self.driver.execute_script(
            "document.querySelectorAll('.result').forEach(r => r.replaceChildren())")
        self.driver.find_element(By.ID, "convert").click()
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, ANY_RESULT)) >= count
                  and d.find_element(By.ID, "convert").is_enabled())
        results = {}
        for a in self.driver.find_elements(By.CSS_SELECTOR, ".result a[download]"):
            # The download's SHA-256 and size, taken in the page: handing
            # megabytes back through the driver would take most of the test.
            digest = self.driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "fetch(arguments[0]).then(r => r.arrayBuffer()).then(b =>"
                "  crypto.subtle.digest('SHA-256', b).then(d => done([b.byteLength,"
                "    [...new Uint8Array(d)].map(x => x.toString(16).padStart(2, '0')).join('')])))",
                a.get_attribute("href"))
            results[a.get_attribute("download")] = tuple(digest)
        for e in self.driver.find_elements(By.CSS_SELECTOR, ".result [data-status]"):
            name = e.find_element(By.XPATH, "ancestor::section").find_element(By.CLASS_NAME, "name").text
            results[name] = (int(e.get_attribute("data-status")), e.text)
        for e in self.driver.find_elements(By.CSS_SELECTOR, ".result .usage"):
            name = e.find_element(By.XPATH, "ancestor::section").find_element(By.CLASS_NAME, "name").text
            results[name] = "usage: " + e.text
        return results


class SameBytes(PageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.captures = []
        for name, options in [
            ("four.wfm", ["--channels", "4", "--length", "400000,250000,399999,1",
                          "--shape", "sine,square,noise,ramp"]),
            ("ragged.bin", ["--channels", "3", "--length", "300000,0,123457",
                            "--shape", "noise,sine,ramp", "--seed", "5"]),
            ("odd rate.wfm", ["--channels", "2", "--length", "70000",
                              "--rate", "3.3e7"]),
        ]:
            path = os.path.join(cls.dir, name)
            generate(path, *options)
            cls.captures.append(path)
        cls.formats = [line.split()[0] for line in
                       wfm2csv(["--list-formats"], cls.dir).stdout.decode().splitlines() if line.strip()]

    def expected(self, fmt, extra):
        """wfm2csv's output of each capture by its name, or its -C refusal."""
        out = {}
        for path in self.captures:
            name = os.path.basename(path)
            r = wfm2csv(["-q", "-F", fmt, "-o", "-"] + extra + [name], self.dir)
            if r.returncode == 0:
                out[os.path.splitext(name)[0] + "." + fmt] = r.stdout
            else:
                self.assertEqual(r.returncode, 2, r.stderr)  # a usage error: -C
                out[name] = "usage"
        return out

    def check_every_format(self, url):
        self.load(url)
        self.pick(self.captures)
        cases = [(fmt, "", False) for fmt in self.formats] + [
            ("csv", "CH3,1", True), ("npy", "2", False), ("csv", "", True)]
        for fmt, channels, time_column in cases:
            with self.subTest(url=url.split(":")[0], format=fmt, channels=channels, time=time_column):
                self.choose(fmt, channels, time_column)
                extra = (["-C", channels] if channels else []) + (["--time"] if time_column else [])
                expected = self.expected(fmt, extra)
                got = self.convert(len(self.captures))
                self.assertEqual(sorted(got), sorted(expected))
                for name, data in expected.items():
                    if data == "usage":
                        self.assertTrue(got[name].startswith("usage: -C " + channels + ": "), got[name])
                    else:
                        self.assertEqual(got[name], fingerprint(data), name)

    def test_from_disk(self):
        self.check_every_format("file://" + os.path.abspath(os.path.join(ARGS.page, "index.html")))
        self.check_row_choices()

    def check_row_choices(self):
        """The row boxes and Plain table as wfm2csv's options: the same bytes,
        or the same usage error (without "wfm2csv: ") for each capture."""
        cases = [
            ("csv", {"from": "10us", "to": "50000r"}, True, False),
            ("csv", {"every": "7"}, False, True),
            ("csv", {"rows": "1000"}, True, True),
            ("mat", {"from": "1000r", "to": "2ms"}, False, False),
            ("npy", {"rows": "501"}, False, False),
            # The window lies past the end of the shorter captures only.
            ("csv", {"from": "150000r"}, False, False),
            ("csv", {"from": "2.5x"}, False, False),
            ("csv", {"from": "3ms", "to": "1ms"}, False, False),
            ("csv", {"every": "0"}, False, False),
            ("csv", {"every": "2", "rows": "10"}, False, False),
        ]
        for fmt, rows, time_column, plain in cases:
            with self.subTest(format=fmt, rows=rows, time=time_column, plain=plain):
                self.choose(fmt, "", time_column, rows, plain)
                extra = [a for box, text in rows.items() for a in ("--" + box, text)]
                extra += (["--time"] if time_column else []) + (["--plain"] if plain else [])
                got = self.convert(len(self.captures))
                for path in self.captures:
                    name = os.path.basename(path)
                    r = wfm2csv(["-q", "-F", fmt, "-o", "-"] + extra + [name], self.dir)
                    if r.returncode == 0:
                        output = os.path.splitext(name)[0] + "." + fmt
                        self.assertEqual(got.get(output), fingerprint(r.stdout), output)
                    else:
                        self.assertEqual(r.returncode, 2, r.stderr)
                        line = r.stderr.decode().splitlines()[0]
                        self.assertEqual(got.get(name), "usage: " + line[len("wfm2csv: "):])

    def test_from_local_server(self):
        self.check_every_format(self.server.url)
        # Every request went to the page's own origin (or to its blob: URLs).
        origins = self.driver.execute_script(
            "return performance.getEntriesByType('resource').concat("
            "performance.getEntriesByType('navigation')).map(e => e.name)")
        for name in origins:
            self.assertTrue(name.startswith("http://127.0.0.1:%d/" % self.server.httpd.server_address[1])
                            or name.startswith("blob:") or name.startswith("data:"), name)
        policy = self.driver.find_element(
            By.CSS_SELECTOR, "meta[http-equiv='Content-Security-Policy']").get_attribute("content")
        self.assertIn("default-src 'self'", policy)


class PooledWorkers(SameBytes):
    """A pool of 4 workers forced on every capture, however short: CSV (with
    and without the time column, plain) and npy, joined from the pieces, hold
    wfm2csv's bytes; a window of rows is converted by one worker."""
    test_from_disk = None
    test_from_local_server = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        tiny = os.path.join(cls.dir, "tiny.wfm")
        generate(tiny, "--channels", "2", "--length", "3,2")
        cls.captures.append(tiny)
        cls.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                   {"source": "window.korvanePoolSize = 4;"})

    def test_pieces_join_into_the_bytes_of_wfm2csv(self):
        self.load("file://" + os.path.abspath(os.path.join(ARGS.page, "index.html")))
        self.pick(self.captures)
        # (format, -C, --time, --plain, row boxes, workers of the 400,000-row capture)
        cases = [("csv", "", False, False, {}, 4), ("csv", "", True, False, {}, 4),
                 ("csv", "", False, True, {}, 4), ("csv", "CH3,1", True, True, {}, 4),
                 ("npy", "", False, False, {}, 4), ("npy", "2", True, False, {}, 4),
                 ("csv", "", False, False, {"every": "3"}, 1), ("json", "", False, False, {}, 1)]
        for fmt, channels, time_column, plain, rows, workers in cases:
            with self.subTest(format=fmt, channels=channels, time=time_column, plain=plain, rows=rows):
                self.choose(fmt, channels, time_column, rows, plain)
                extra = (["-C", channels] if channels else []) + (["--time"] if time_column else [])
                extra += (["--plain"] if plain else [])
                extra += [a for box, text in rows.items() for a in ("--" + box, text)]
                expected = self.expected(fmt, extra)
                got = self.convert(len(self.captures))
                self.assertEqual(sorted(got), sorted(expected))
                for name, data in expected.items():
                    if data == "usage":  # a -C list naming no channel of a capture
                        self.assertTrue(got[name].startswith("usage: -C " + channels + ": "), got[name])
                    else:
                        self.assertEqual(got[name], fingerprint(data), name)
                used = {a.get_attribute("download"): a.get_attribute("data-workers") for a in
                        self.driver.find_elements(By.CSS_SELECTOR, ".result a[download]")}
                self.assertEqual(used["four." + fmt], str(workers))
                if "tiny." + fmt in used:
                    self.assertEqual(used["tiny." + fmt], str(min(workers, 3)))


# Watches every worker the page starts: the messages each sends (its pieces
# among them), whether the page ended it, and any message that reaches the
# page after it was ended.
WATCH_WORKERS = """
(() => {
  const Real = window.Worker;
  window.korvaneWorkers = [];
  window.Worker = class extends Real {
    constructor(...args) {
      super(...args);
      const w = { messages: 0, pieces: 0, answered: false, ended: false, late: 0 };
      window.korvaneWorkers.push(w);
      this.korvaneWatch = w;
      this.addEventListener('message', (event) => {
        if (w.ended) w.late += 1;
        w.messages += 1;
        if (event.data && event.data.type === 'piece') w.pieces += 1;
        if (event.data && event.data.type === 'convert') w.answered = true;
      });
    }
    terminate() { this.korvaneWatch.ended = true; super.terminate(); }
  };
})();
"""


class PooledCancel(PageTest):
    """Cancel in the middle of a pooled conversion (4 workers, each sending
    pieces): every worker of the run is ended and sends nothing more, no
    download is offered, the page says it was cancelled, and the next pooled
    conversion still holds wfm2csv's bytes."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvane-web-")
        cls.driver = start_browser("window.korvanePoolSize = 4;" + WATCH_WORKERS, log=True)
        cls.server = Server(ARGS.page)
        # Long enough that each window's worker sends many pieces.
        cls.capture = os.path.join(cls.dir, "pooled.wfm")
        generate(cls.capture, "--channels", "4", "--length", "12000000,11999999,12000000,5",
                 "--shape", "sine,noise,ramp,square")

    def test_cancel_ends_every_worker_and_the_next_run_holds_the_bytes_of_wfm2csv(self):
        self.load(self.server.url)
        self.pick([self.capture])
        self.choose("csv", "", True)
        self.driver.get_log("browser")
        before = self.driver.execute_script("return window.korvaneWorkers.length")
        self.driver.find_element(By.ID, "convert").click()
        # Cancel is pressed in the task that sees every window's worker
        # sending pieces with none of them done (the first worker of the run
        # only checks the choices).
        self.wait(lambda d: d.execute_script(
            "const run = window.korvaneWorkers.slice(arguments[0] + 1);"
            "if (run.length < 4 || !run.every(w => w.pieces > 0 && !w.answered)) return false;"
            "document.querySelector('.progress .cancel').click(); return true;", before))
        self.wait(lambda d: d.find_element(By.ID, "convert").is_enabled())
        counted = self.driver.execute_script(
            "return window.korvaneWorkers.slice(arguments[0]).map(w => w.messages)", before)
        # A while for any message still on its way to arrive.
        time.sleep(1)
        run = self.driver.execute_script("return window.korvaneWorkers.slice(arguments[0])", before)
        self.assertEqual(len(run), 5, run)
        for w in run:
            self.assertTrue(w["ended"], run)
            self.assertEqual(w["late"], 0, run)
        self.assertEqual([w["messages"] for w in run], counted)
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, ".result").text, "Cancelled.")
        self.assertFalse(self.driver.find_elements(By.CSS_SELECTOR, ".result a[download]"))
        self.assertEqual([e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"], [])
        # The next run, pooled again, is whole.
        self.choose("csv")
        got = self.convert(1)
        r = wfm2csv(["-q", "-o", "-", self.capture], self.dir)
        self.assertEqual(got, {"pooled.csv": fingerprint(r.stdout)})
        link = self.driver.find_element(By.CSS_SELECTOR, ".result a[download]")
        self.assertEqual(link.get_attribute("data-workers"), "4")


class RefusedFiles(PageTest):
    def test_hostile_files_show_their_status(self):
        corpus = sorted(os.path.join(ARGS.corpus, n) for n in os.listdir(ARGS.corpus))
        self.load(self.server.url)
        self.pick(corpus)
        self.choose("csv")
        got = self.convert(len(corpus))
        for path in corpus:
            name = os.path.basename(path)
            r = wfm2csv(["-q", "-o", "-", path], self.dir)
            with self.subTest(file=name):
                if r.returncode == 0:
                    self.assertEqual(got.get(os.path.splitext(name)[0] + ".csv"), fingerprint(r.stdout))
                else:
                    # The page shows the error line's sentence and status, without
                    # "wfm2csv: FILE: ".
                    line = e2e_support.ERROR_LINE.match(r.stderr.decode())
                    self.assertIsNotNone(line, r.stderr)
                    self.assertEqual(line.group(1), path)
                    self.assertEqual(got.get(name), (int(line.group(3)),
                                                     "%s (status %s)" % (line.group(2), line.group(3))))
        # The page still works after them.
        self.assertEqual(self.driver.execute_script("return 1 + 1"), 2)


# A stand-in for the browser's save picker (File System Access API), put in
# place before the page's own script runs: each file "picked" is kept in the
# page under its suggested name, as the pieces written to it and where each
# went (after the one before, or at the position a write names). A write
# lands a moment after it is asked for, as on a disk, so that a file closed
# before its writes are done shows them as late.
STAND_IN_SAVE_PICKER = """
window.korvaneSaved = {};
window.showSaveFilePicker = async ({ suggestedName }) => {
  const file = { pieces: [], closed: false, late: 0, picks: 1, end: 0 };
  if (window.korvaneSaved[suggestedName]) file.picks += window.korvaneSaved[suggestedName].picks;
  window.korvaneSaved[suggestedName] = file;
  return {
    kind: 'file',
    name: suggestedName,
    createWritable: async () => ({
      write: (data) => new Promise((resolve) => {
        const placed = data && data.type === 'write';
        const copy = new Uint8Array(placed ? data.data : data).slice();
        const at = placed ? data.position : file.end;
        file.end = at + copy.length;
        setTimeout(() => { if (file.closed) file.late += 1; file.pieces.push({ at, copy }); resolve(); }, 0);
      }),
      close: async () => { file.closed = true; },
    }),
  };
};
// The bytes of a stand-in file: each piece where it was written.
window.korvaneBytes = (file) => {
  const bytes = new Uint8Array(file.pieces.reduce((n, p) => Math.max(n, p.at + p.copy.length), 0));
  for (const p of file.pieces) bytes.set(p.copy, p.at);
  return bytes;
};
"""


class SaveStraightToFiles(PageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                   {"source": STAND_IN_SAVE_PICKER})
        cls.captures = []
        for name, options in [
            ("long.wfm", ["--channels", "4", "--length", "300000,200000,299999,7",
                          "--shape", "noise,sine,ramp,square"]),
            ("two.bin", ["--channels", "2", "--length", "1000,0"]),
        ]:
            path = os.path.join(cls.dir, name)
            generate(path, *options)
            cls.captures.append(path)
        cls.formats = [line.split()[0] for line in
                       wfm2csv(["--list-formats"], cls.dir).stdout.decode().splitlines() if line.strip()]

    def saved(self):
        """What the stand-in picker's files hold: name -> (size, SHA-256), the
        number of pieces, late writes, closed, times picked."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "Promise.all(Object.entries(window.korvaneSaved).map(async ([name, f]) => {"
            "  const bytes = window.korvaneBytes(f);"
            "  const d = await crypto.subtle.digest('SHA-256', bytes);"
            "  return [name, bytes.byteLength, [...new Uint8Array(d)].map(x =>"
            "    x.toString(16).padStart(2, '0')).join(''), f.pieces.length, f.late, f.closed,"
            "    f.picks];"
            "})).then(done)")

    def test_each_output_is_written_to_its_picked_file_as_it_is_made(self):
        self.load(self.server.url)
        self.assertTrue(self.driver.find_element(By.ID, "direct-choice").is_displayed())
        self.pick(self.captures)
        direct = self.driver.find_element(By.ID, "direct")
        if not direct.is_selected():
            direct.click()
        for fmt in self.formats:
            with self.subTest(format=fmt):
                self.choose(fmt)
                self.driver.execute_script(
                    "window.korvaneSaved = {};"
                    "document.querySelectorAll('.result').forEach(r => r.replaceChildren())")
                self.driver.find_element(By.ID, "convert").click()
                self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, ".result a"))
                          >= len(self.captures) and d.find_element(By.ID, "convert").is_enabled())
                expected = {}
                for path in self.captures:
                    name = os.path.basename(path)
                    r = wfm2csv(["-q", "-F", fmt, "-o", "-", name], self.dir)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    expected[os.path.splitext(name)[0] + "." + fmt] = r.stdout
                saved = {name: rest for name, *rest in self.saved()}
                self.assertEqual(sorted(saved), sorted(expected))
                for name, data in expected.items():
                    size, digest, pieces, late, closed, picks = saved[name]
                    self.assertEqual((size, digest), fingerprint(data), name)
                    self.assertEqual((late, closed, picks), (0, True, 1), name)
                # An output of megabytes goes to its file in pieces as it is made.
                if len(expected["long." + fmt]) > 1 << 20:
                    self.assertGreater(saved["long." + fmt][2], 10)
                # Nothing is held for download: each result names its saved file.
                links = self.driver.find_elements(By.CSS_SELECTOR, ".result a")
                self.assertEqual(sorted(a.text for a in links),
                                 sorted("Saved " + name for name in expected))
                for a in links:
                    self.assertIsNone(a.get_dom_attribute("href"), a.text)
                    self.assertIsNone(a.get_dom_attribute("download"), a.text)


# The save picker answered with a file of the origin's private file system
# (navigator.storage.getDirectory()), the browser's own writable streams:
# each write's position is noted (null for one after the write before).
OPFS_SAVE_PICKER = """
window.korvaneWrites = [];
window.showSaveFilePicker = async ({ suggestedName }) => {
  const dir = await navigator.storage.getDirectory();
  await dir.removeEntry(suggestedName).catch(() => {});
  return dir.getFileHandle(suggestedName, { create: true });
};
const korvaneWrite = FileSystemWritableFileStream.prototype.write;
FileSystemWritableFileStream.prototype.write = function (data) {
  window.korvaneWrites.push(data && data.type === 'write' ? data.position : null);
  return korvaneWrite.call(this, data);
};
"""


class PooledToFile(PageTest):
    """A pool of 4 workers saving straight to a file of the browser's own
    (its private file system): each worker's pieces are written at their
    place as they come, out of the order of the rows, and the file holds
    wfm2csv's bytes, for CSV (time column, plain, a -C list) and npy."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvane-web-")
        cls.driver = start_browser("window.korvanePoolSize = 4;" + OPFS_SAVE_PICKER)
        cls.server = Server(ARGS.page)
        cls.capture = os.path.join(cls.dir, "placed.wfm")
        generate(cls.capture, "--channels", "4", "--length", "600000,400000,599999,3",
                 "--shape", "noise,sine,ramp,square")

    def test_pieces_land_at_their_place_and_the_file_holds_the_bytes_of_wfm2csv(self):
        self.load(self.server.url)
        self.pick([self.capture])
        self.driver.find_element(By.ID, "direct").click()
        # (format, -C, --time, --plain)
        cases = [("csv", "", False, False), ("csv", "", True, False), ("csv", "", False, True),
                 ("csv", "CH3,1", True, True), ("npy", "", False, False), ("npy", "2,4", True, False)]
        for fmt, channels, time_column, plain in cases:
            with self.subTest(format=fmt, channels=channels, time=time_column, plain=plain):
                self.choose(fmt, channels, time_column, None, plain)
                self.driver.execute_script(
                    "window.korvaneWrites = [];"
                    "document.querySelectorAll('.result').forEach(r => r.replaceChildren())")
                self.driver.find_element(By.ID, "convert").click()
                self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".result a, .result p")
                          and d.find_element(By.ID, "convert").is_enabled())
                name = "placed." + fmt
                link = self.driver.find_element(By.CSS_SELECTOR, ".result a")
                self.assertEqual(link.text, "Saved " + name)
                self.assertEqual(link.get_attribute("data-workers"), "4")
                got = self.driver.execute_async_script(
                    "const done = arguments[arguments.length - 1];"
                    "navigator.storage.getDirectory().then(d => d.getFileHandle(arguments[0]))"
                    ".then(h => h.getFile()).then(f => f.arrayBuffer()).then(b =>"
                    "  crypto.subtle.digest('SHA-256', b).then(d => done([b.byteLength,"
                    "    [...new Uint8Array(d)].map(x => x.toString(16).padStart(2, '0')).join('')])))",
                    name)
                extra = (["-C", channels] if channels else []) + (["--time"] if time_column else [])
                extra += ["--plain"] if plain else []
                r = wfm2csv(["-q", "-F", fmt] + extra + ["-o", "-", self.capture], self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(tuple(got), fingerprint(r.stdout))
                # Every write names its place, and a later window's piece
                # lands before an earlier one's last.
                writes = self.driver.execute_script("return window.korvaneWrites")
                self.assertNotIn(None, writes)
                self.assertTrue(any(b < a for a, b in zip(writes, writes[1:])), writes[:40])


class PlotAndResponsiveness(PageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.big = os.path.join(cls.dir, "big.wfm")
        generate(cls.big, "--channels", "4", "--length", "3000000",
                 "--shape", "sine,square,noise,ramp")
        # The page converts big in about a third of a second, too short to
        # see its timer tick a few times: the timer's test takes a capture
        # four times as long.
        cls.long = os.path.join(cls.dir, "long.wfm")
        generate(cls.long, "--channels", "4", "--length", "12000000",
                 "--shape", "sine,square,noise,ramp")

    def test_timer_ticks_during_a_conversion(self):
        self.load(self.server.url)
        self.pick([self.long])
        self.choose("csv")
        before = int(self.driver.find_element(By.ID, "ticks").get_attribute("data-ticks"))
        self.driver.find_element(By.ID, "convert").click()
        seen = set()
        # One round trip per look, so that a conversion of a second is seen
        # often enough on a busy machine.
        while True:
            done, running, ticks = self.driver.execute_script(
                "return [document.querySelector('.result a[download]') !== null,"
                " !document.querySelector('.progress').hidden,"
                " Number(document.getElementById('ticks').dataset.ticks)]")
            if done:
                break
            if running:
                seen.add(ticks)
            time.sleep(0.05)
        self.assertGreater(len(seen), 3, "the page's timer stood still while converting")
        self.assertGreater(max(seen), before)

    def test_cancel_stops_a_conversion_and_the_next_one_runs(self):
        self.load(self.server.url)
        self.pick([self.big])
        self.choose("csv", "", True)
        self.driver.find_element(By.ID, "convert").click()
        # Cancel is pressed in the same task that sees it shown, so that the
        # conversion cannot end between the two, however busy the machine.
        self.wait(lambda d: d.execute_script(
            "const b = document.querySelector('.progress .cancel');"
            "if (!b || !b.offsetParent) return false; b.click(); return true;"))
        self.wait(lambda d: d.find_element(By.ID, "convert").is_enabled())
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, ".result").text, "Cancelled.")
        self.assertFalse(self.driver.find_elements(By.CSS_SELECTOR, ".result a[download]"))
        self.choose("npy")
        got = self.convert(1)
        r = wfm2csv(["-q", "-F", "npy", "-o", "-", self.big], self.dir)
        self.assertEqual(got, {"big.npy": fingerprint(r.stdout)})

    def colour_counts(self, png_path, colours):
        """Pixels of each colour (exactly, as drawn) in a screenshot."""
        from PIL import Image  # noqa: WPS433
        image = Image.open(png_path).convert("RGB")
        wanted = {tuple(int(c[i:i + 2], 16) for i in (1, 3, 5)): c for c in colours}
        counts = {c: 0 for c in colours}
        for rgb, n in ((p, 1) for p in image.getdata()):
            if rgb in wanted:
                counts[wanted[rgb]] += n
        return counts

    def test_plot_draws_every_channel_and_zooms(self):
        self.load(self.server.url)
        self.pick([self.big])
        canvas = self.driver.find_element(By.CSS_SELECTOR, ".plot")
        colours = canvas.get_attribute("data-colours").split()
        self.assertEqual(len(colours), 4)
        shot = os.path.join(self.dir, "plot.png")
        canvas.screenshot(shot)
        if ARGS.screenshot:
            self.driver.save_screenshot(ARGS.screenshot)
        counts = self.colour_counts(shot, colours)
        for colour, n in counts.items():
            self.assertGreater(n, 200, f"channel colour {colour} is hardly drawn: {counts}")
        # Hiding a channel removes its colour: once the plot is drawn again
        # and that drawing has reached the screen (two frames later).
        drawn = int(canvas.get_attribute("data-drawn"))
        box = self.driver.find_element(By.CSS_SELECTOR, "input[data-channel='CH2']")
        box.click()
        self.assertFalse(box.is_selected())
        self.wait(lambda d: int(canvas.get_attribute("data-drawn")) > drawn)
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done()))")
        canvas.screenshot(shot)
        self.assertLess(self.colour_counts(shot, colours)[colours[1]], 20)
        # Zooming in with the keyboard shows a narrower range around the middle.
        first, last = float(canvas.get_attribute("data-first")), float(canvas.get_attribute("data-last"))
        drawn = canvas.get_attribute("data-drawn")
        canvas.send_keys("+")
        self.wait(lambda d: canvas.get_attribute("data-drawn") != drawn)
        first2, last2 = float(canvas.get_attribute("data-first")), float(canvas.get_attribute("data-last"))
        self.assertLess(last2 - first2, last - first)
        self.assertGreater(first2, first)
        # The wheel zooms too; 0 shows everything again.
        drawn = canvas.get_attribute("data-drawn")
        self.driver.execute_script(
            "arguments[0].dispatchEvent(new WheelEvent('wheel', {deltaY: -100, clientX: arguments[0]"
            ".getBoundingClientRect().left + 10, clientY: arguments[0].getBoundingClientRect().top + 10,"
            " cancelable: true}))", canvas)
        self.wait(lambda d: canvas.get_attribute("data-drawn") != drawn)
        self.assertLess(float(canvas.get_attribute("data-last")) - float(canvas.get_attribute("data-first")),
                        last2 - first2)
        canvas.send_keys("0")
        self.wait(lambda d: float(canvas.get_attribute("data-last")) == last)


class PackagedPage(PageTest):
    def test_web_zip_works_unpacked_from_disk(self):
        if not ARGS.package:
            self.skipTest("no --package script")
        dist = os.path.join(self.dir, "dist")
        r = subprocess.run([ARGS.package, "--dest", dist, "--build", ARGS.page, "web"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        archive = r.stdout.strip()
        self.assertRegex(os.path.basename(archive), r"^korvane-[0-9.]+-web\.zip$")
        unpacked = os.path.join(self.dir, "unpacked")
        subprocess.run(["unzip", "-q", archive, "-d", unpacked], check=True)
        folder = os.path.join(unpacked, os.path.basename(archive)[:-len(".zip")])
        self.assertEqual(sorted(os.listdir(folder)),
                         ["LICENSE.txt", "index.html", "measure.css", "measure.js", "page.js",
                          "samples", "style.css", "worker-bundle.js"])
        demo = os.path.join(folder, "samples", "demo.wfm")
        self.load("file://" + os.path.join(folder, "index.html"))
        self.pick([demo])
        self.choose("csv", "", True)
        got = self.convert(1)
        r = wfm2csv(["-q", "--time", "-o", "-", demo], self.dir)
        self.assertEqual(got, {"demo.csv": fingerprint(r.stdout)})


def main():
    global ARGS
    p = page_arguments()
    p.add_argument("--corpus", required=True)
    p.add_argument("--screenshot")
    p.add_argument("--package", help="tools/package.sh, to test the web zip")
    ARGS, rest = parse_page_arguments(p)
    sys.exit(0 if run_tests("page_test", ARGS, rest).result.wasSuccessful() else 1)

if __name__ == "__main__":
    main()
