#!/usr/bin/env python3
"""Browser figures of the page (docs/benchmarks.md): the time from picking a
capture to its first plot (coarse, for a long capture) and to its exact
plot, CSV conversion speed in the page against native wfm2csv on the same
capture, and the browser's peak memory.

  web_page.py --page build/web --exe build/native/wfm2csv [--samples N]
              [--csv-samples N] [--runs N] [--work build/bench] [--workers N]
              [--large N [--large-stream]]

The captures (4 channels of --samples and of --csv-samples samples) are
generated once into --work. Memory is the sum of the resident sizes of the
browser's processes, sampled every 50 ms.

--large N takes a capture of 4 channels of N samples instead (500000000: a
2 GB file): the time from picking it to its first plot, to its exact plot
and to its measurement table, the browser's peak memory meanwhile, and what
Convert does with its CSV as a download (refused before it starts, or how
far it got). --large-stream then also saves it "straight to files" through a
stand-in save dialog whose file counts the bytes written and keeps none: the
time, the peak memory and the size against wfm2csv's.
"""

import argparse
import functools
import http.server
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
import page_test  # noqa: E402  (the browser's options and the local server)
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def tree_rss(pid):
    """Resident bytes of pid and all its descendants."""
    children = {}
    rss = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
            rss[int(entry)] = int(fields[21]) * os.sysconf("SC_PAGE_SIZE")
        except (OSError, IndexError, ValueError):
            pass
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        total += rss.get(p, 0)
        todo.extend(children.get(p, []))
    return total


class PeakMemory:
    def __init__(self, pid):
        self.pid, self.peak, self.stop = pid, 0, False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            self.peak = max(self.peak, tree_rss(self.pid))
            time.sleep(0.05)

    def reset(self):
        self.peak = tree_rss(self.pid)


def generate(path, samples):
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "wfmgen.py"), path, "--channels", "4",
                        "--length", str(samples), "--shape", "sine,square,noise,ramp"], check=True)


# A save dialog whose file keeps nothing: it counts the bytes written.
COUNTING_PICKER = """
window.korvaneCounted = null;
window.showSaveFilePicker = async () => ({
  async createWritable() {
    const counted = { bytes: 0, writes: 0, closed: false, aborted: false };
    window.korvaneCounted = counted;
    return {
      async write(data) {
        counted.writes += 1;
        counted.bytes += data.byteLength !== undefined ? data.byteLength : (data.size || data.data.byteLength);
      },
      async close() { counted.closed = true; },
      async abort() { counted.aborted = true; },
    };
  },
});
"""


def native_bytes(exe, path, extra=()):
    """The size of wfm2csv's output, read from its standard output."""
    process = subprocess.Popen([exe, "-q", *extra, "-o", "-", path], stdout=subprocess.PIPE)
    total = 0
    while True:
        chunk = process.stdout.read(1 << 22)
        if not chunk:
            break
        total += len(chunk)
    if process.wait() != 0:
        raise RuntimeError("wfm2csv failed")
    return total


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def large(a):
    """The figures of one large capture (--large)."""
    path = os.path.join(a.work, f"web-large-4x{a.large}.wfm")
    generate(path, a.large)
    size = os.path.getsize(path)
    driver = page_test.start_browser(COUNTING_PICKER if a.large_stream else None)
    server = page_test.Server(a.page)
    memory = PeakMemory(driver.service.process.pid)
    wait = functools.partial(WebDriverWait, driver, 3600, 0.05)
    try:
        print(f"large capture: {path} ({size / 1e9:.2f} GB); load average {load_average()}", flush=True)
        driver.get(server.url)
        wait().until(lambda d: len(Select(d.find_element(By.ID, "format")).options) > 0)
        idle = tree_rss(driver.service.process.pid)
        memory.reset()
        driver.find_element(By.ID, "files").send_keys(path)
        wait().until(lambda d: d.execute_script("return window.korvaneFirstPlot"))
        first = driver.execute_script("return window.korvaneFirstPlot - window.korvanePicked") / 1000
        first_peak = memory.peak
        wait().until(lambda d: d.execute_script("return window.korvaneExactPlot"))
        exact = driver.execute_script("return window.korvaneExactPlot - window.korvanePicked") / 1000
        wait().until(lambda d: d.execute_script(
            "const t = document.querySelector('table.measurements');"
            "return t && t.dataset.end === String(arguments[0])", a.large))
        measured = driver.execute_script("return performance.now() - window.korvanePicked") / 1000
        print(f"  pick to first plot {first:.2f} s (peak browser memory {first_peak / 2**20:.0f} MiB), "
              f"to the exact plot {exact:.2f} s, to the whole capture's measurements {measured:.2f} s; "
              f"peak browser memory {memory.peak / 2**20:.0f} MiB (idle page {idle / 2**20:.0f} MiB); "
              f"load average {load_average()}", flush=True)

        memory.reset()
        started = time.perf_counter()
        driver.find_element(By.ID, "convert").click()
        wait().until(lambda d: d.find_element(By.ID, "convert").is_enabled())
        took = time.perf_counter() - started
        text = driver.find_element(By.CSS_SELECTOR, ".result").text.replace("\n", " / ")
        print(f"  CSV as a download: {took:.2f} s to \"{text}\"; peak browser memory "
              f"{memory.peak / 2**20:.0f} MiB; load average {load_average()}", flush=True)

        if a.large_stream:
            driver.find_element(By.ID, "direct").click()
            memory.reset()
            started = time.perf_counter()
            driver.find_element(By.ID, "convert").click()
            wait().until(lambda d: d.find_element(By.ID, "convert").is_enabled()
                         and d.find_element(By.CSS_SELECTOR, ".progress").get_attribute("hidden"))
            took = time.perf_counter() - started
            counted = driver.execute_script("return window.korvaneCounted")
            text = driver.find_element(By.CSS_SELECTOR, ".result").text.replace("\n", " / ")
            peak = memory.peak
            native = native_bytes(a.exe, path)
            print(f"  CSV saved straight to a file: {took:.2f} s, {counted['bytes'] / 1e9:.2f} GB in "
                  f"{counted['writes']} writes ({counted['bytes'] / took / 1e6:.0f} MB/s), closed "
                  f"{counted['closed']}; wfm2csv's output {native / 1e9:.2f} GB "
                  f"({'the same size' if native == counted['bytes'] else 'A DIFFERENT SIZE'}); \"{text}\"; "
                  f"peak browser memory {peak / 2**20:.0f} MiB; load average {load_average()}", flush=True)
    finally:
        memory.stop = True
        driver.quit()
        server.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--page", default=os.path.join(ROOT, "build", "web"))
    p.add_argument("--exe", default=os.path.join(ROOT, "build", "native", "wfm2csv"))
    p.add_argument("--samples", type=int, default=25_000_000)
    p.add_argument("--csv-samples", type=int, default=5_000_000)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--work", default=os.path.join(ROOT, "build", "bench"))
    p.add_argument("--workers", type=int, default=0,
                   help="the page's pool of conversion workers (default: one per core it reports, at most 8)")
    p.add_argument("--large", type=int, default=0,
                   help="samples of each of 4 channels of a large capture (500000000: 2 GB) to open and convert")
    p.add_argument("--large-stream", action="store_true",
                   help="with --large: also save its CSV straight to a (stand-in) file")
    a = p.parse_args()
    os.makedirs(a.work, exist_ok=True)
    if a.large:
        large(a)
        return
    plot_file = os.path.join(a.work, f"web-plot-4x{a.samples}.wfm")
    csv_file = os.path.join(a.work, f"web-csv-4x{a.csv_samples}.wfm")
    generate(plot_file, a.samples)
    generate(csv_file, a.csv_samples)

    driver = page_test.start_browser()
    if a.workers > 0:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                               {"source": f"window.korvanePoolSize = {a.workers};"})
    server = page_test.Server(a.page)
    memory = PeakMemory(driver.service.process.pid)
    wait = functools.partial(WebDriverWait, driver, 600, 0.02)
    try:
        firsts, exacts, plot_peaks = [], [], []
        for _ in range(a.runs):
            driver.get(server.url)
            wait().until(lambda d: len(Select(d.find_element(By.ID, "format")).options) > 0)
            memory.reset()
            driver.find_element(By.ID, "files").send_keys(plot_file)
            # A page without a coarse first plot draws it exact (korvaneFirstPlot only).
            wait().until(lambda d: d.execute_script(
                "return window.korvaneExactPlot || (window.korvaneFirstPlot && !('korvaneExactPlot' in window)"
                " && !document.querySelector('.plot[data-coarse]') && !document.querySelector('.refining'))"))
            firsts.append(driver.execute_script("return window.korvaneFirstPlot - window.korvanePicked") / 1000)
            exacts.append(driver.execute_script(
                "return (window.korvaneExactPlot || window.korvaneFirstPlot) - window.korvanePicked") / 1000)
            plot_peaks.append(memory.peak)
        print(f"pick to first plot, 4 x {a.samples} samples: "
              f"median {statistics.median(firsts):.2f} s (runs {', '.join(f'{x:.2f}' for x in firsts)}), "
              f"to the exact plot median {statistics.median(exacts):.2f} s "
              f"(runs {', '.join(f'{x:.2f}' for x in exacts)}); "
              f"peak browser memory {max(plot_peaks) / 2**20:.0f} MiB")

        browser, csv_peaks = [], []
        for _ in range(a.runs):
            driver.get(server.url)
            wait().until(lambda d: len(Select(d.find_element(By.ID, "format")).options) > 0)
            driver.find_element(By.ID, "files").send_keys(csv_file)
            wait().until(lambda d: d.execute_script("return window.korvaneFirstPlot"))
            memory.reset()
            driver.find_element(By.ID, "convert").click()
            link = wait().until(lambda d: d.find_elements(By.CSS_SELECTOR, ".result a[download]"))[0]
            # The page's time from Convert to the joined result (the core's
            # own time when one worker converts).
            browser.append(float(link.get_attribute("data-ms")) / 1000)
            workers = link.get_attribute("data-workers") or "1"
            size = int(link.get_attribute("data-bytes"))
            csv_peaks.append(memory.peak)
        native = []
        out = os.path.join(a.work, "web-native.csv")
        for _ in range(a.runs):
            started = time.perf_counter()
            subprocess.run([a.exe, "-q", "-f", "-o", out, csv_file], check=True)
            native.append(time.perf_counter() - started)
        os.remove(out)
        b, n = statistics.median(browser), statistics.median(native)
        print(f"CSV, 4 x {a.csv_samples} samples ({size / 1e6:.0f} MB), {workers} workers of "
              f"{driver.execute_script('return navigator.hardwareConcurrency')} cores: browser {b:.2f} s "
              f"({size / b / 1e6:.0f} MB/s), native {n:.2f} s ({size / n / 1e6:.0f} MB/s): "
              f"browser at {n / b:.2f} of native; peak browser memory {max(csv_peaks) / 2**20:.0f} MiB")
    finally:
        memory.stop = True
        driver.quit()
        server.close()


if __name__ == "__main__":
    page_test.ARGS = None
    main()
