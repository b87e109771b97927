#!/usr/bin/env python3
"""Browser figures of the page (docs/benchmarks.md): the time from picking a
capture to its first plot (coarse, for a long capture) and to its exact
plot, CSV conversion speed in the page against native wfm2csv on the same
capture, and the browser's peak memory.

  web_page.py --page build/web --exe build/native/wfm2csv [--samples N]
              [--csv-samples N] [--runs N] [--work build/bench] [--workers N]

The captures (4 channels of --samples and of --csv-samples samples) are
generated once into --work. Memory is the sum of the resident sizes of the
browser's processes, sampled every 50 ms.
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
    a = p.parse_args()
    os.makedirs(a.work, exist_ok=True)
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
