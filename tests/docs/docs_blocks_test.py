#!/usr/bin/env python3
"""Runs every command of README.md and docs/*.md as a new user would.

Each fenced block is taken by its language:
  sh, bash   run with bash -e: the block passes when it exits 0;
  console    its '$ ' lines ('> ' continues one) run in one bash, and what
             each prints (standard output and error together) must be the
             lines under it; a line '...' stands for any lines, and a command
             that fails must be followed by 'echo $?';
  python     runs as a script of its own and passes when it exits 0;
  bat, cmd   run through 'wine cmd /c' when --windows-exe is given (the
             Windows suite), with that wfm2csv.exe on Wine's PATH: the block
             passes when it exits 0 and prints nothing.
Other blocks (text, json, matlab, ...) show things and are not run; a text
block that holds a '$ ' prompt is a command that would escape the test, and
fails it.

A comment on the line before a block changes that: '<!-- not-run: REASON -->'
leaves it out with its reason, '<!-- needs: PROGRAM -->' runs it only where
PROGRAM is installed, and '<!-- setup -->' marks the README's block that
every page starts from. Each page runs in a scratch folder of its own that
looks like the top of a checkout after the README's two commands: samples/
(a copy, with the demo's CSV that ./run.sh writes), tools/ and python/ (links
to the sources), build/native (a link to the build), with build/native on
PATH and build/native/python on PYTHONPATH, as the README says; 'python3' is
the Python the module is built for. Every block left out is printed with its
page, line and reason, and counted.

    docs_blocks_test.py --source . --build build/native --python /usr/bin/python3
                        [--windows-exe build/win64/wfm2csv.exe --runner tools/wine-run.sh]
                        [--page docs/cli.md ...]
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SHELL = {"sh", "bash"}
WINDOWS = {"bat", "cmd"}
RUN = SHELL | WINDOWS | {"console", "python"}
MARKER = re.compile(r"^<!--\s*(not-run|needs|setup)\s*(?::\s*(.*?))?\s*-->\s*$")
TIMEOUT = 180


class Block:
    def __init__(self, page, line, lang, text, marker):
        self.page, self.line, self.lang, self.text = page, line, lang, text
        self.kind, self.arg = marker or (None, None)

    def where(self):
        return "%s:%d (%s)" % (self.page, self.line, self.lang or "plain")


def blocks_of(path, rel):
    """The fenced blocks of a markdown file, each with the marker comment on
    the line before its fence, if any."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out, k = [], 0
    while k < len(lines):
        m = re.match(r"^```([A-Za-z0-9_+-]*)\s*$", lines[k])
        if not m:
            k += 1
            continue
        start, body = k, []
        k += 1
        while k < len(lines) and not re.match(r"^```\s*$", lines[k]):
            body.append(lines[k])
            k += 1
        k += 1
        marker = None
        if start > 0:
            mm = MARKER.match(lines[start - 1])
            if mm:
                marker = (mm.group(1), mm.group(2) or "")
        out.append(Block(rel, start + 1, m.group(1).lower(), "\n".join(body) + "\n", marker))
    return out


# ---- links ---------------------------------------------------------------------

def slug(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped,
    spaces as hyphens."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors_of(path):
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```", "", f.read(), flags=re.S | re.M)
    return {slug(m) for m in re.findall(r"^#+ (.*)$", text, re.M)}


def broken_links(source, page):
    """The relative links of a page whose file, or heading, is not there."""
    path = os.path.join(source, page)
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```", "", f.read(), flags=re.S | re.M)
    broken = []
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"^[a-z]+:", target):
            continue  # a web address
        file, _, anchor = target.partition("#")
        full = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
        if not os.path.exists(full):
            broken.append("%s: no file %s" % (target, os.path.relpath(full, source)))
        elif anchor and full.endswith(".md") and anchor not in anchors_of(full):
            broken.append("%s: no heading #%s in %s" % (target, anchor, os.path.relpath(full, source)))
    return broken


# ---- console blocks ----------------------------------------------------------------

def console_steps(text):
    """[(command, [expected lines])] of a console block."""
    steps = []
    for line in text.splitlines():
        if line.startswith("$ "):
            steps.append([line[2:], []])
        elif line.startswith("> ") and steps and not steps[-1][1]:
            steps[-1][0] += "\n" + line[2:]
        elif steps:
            steps[-1][1].append(line.rstrip())
        else:
            raise ValueError("output before the first '$ ' command")
    return steps


def lines_match(expected, actual):
    """Whether the actual lines are the expected ones, '...' standing for any
    run of lines (none too)."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(lines_match(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and lines_match(expected[1:], actual[1:])


def console_script(steps):
    """One bash script running the commands in turn, each followed by a
    marker line with its exit status; the status is set again after the
    marker, so that a following 'echo $?' still shows it."""
    parts = []
    for k, (command, _) in enumerate(steps):
        parts.append(command)
        parts.append("__st=$?; printf '\\n@@END %d %%d\\n' \"$__st\"; (exit \"$__st\")" % k)
    return "\n".join(parts) + "\n"


def check_console(block, run):
    steps = console_steps(block.text)
    proc = run(["bash", "-c", console_script(steps)])
    out = proc.stdout
    chunks = re.split(r"\n@@END (\d+) (\d+)\n", out)
    # chunks: [out0, k0, st0, out1, k1, st1, ..., tail]
    results = {}
    for j in range(0, len(chunks) - 1, 3):
        results[int(chunks[j + 1])] = (chunks[j], int(chunks[j + 2]))
    problems = []
    for k, (command, expected) in enumerate(steps):
        if k not in results:
            problems.append("$ %s: did not run (the shell ended before it)" % command)
            break
        text, status = results[k]
        actual = [l.rstrip() for l in text.splitlines()]
        while actual and not actual[-1]:
            actual.pop()
        while expected and not expected[-1]:
            expected = expected[:-1]
        if not lines_match(expected, actual):
            problems.append("$ %s\n  expected:\n    %s\n  printed:\n    %s" % (
                command, "\n    ".join(expected) or "(nothing)", "\n    ".join(actual) or "(nothing)"))
        next_command = steps[k + 1][0] if k + 1 < len(steps) else ""
        if status != 0 and next_command.strip() != "echo $?":
            problems.append("$ %s: exit status %d, and no 'echo $?' shows it" % (command, status))
    return problems


# ---- the run -------------------------------------------------------------------

class Runner:
    def __init__(self, opts):
        self.opts = opts
        self.tmp = tempfile.mkdtemp(prefix="docs-blocks-")
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin)
        os.symlink(opts.python, os.path.join(self.bin, "python3"))

    def scratch(self, page):
        """A fresh folder laid out as the top of a checkout after the two
        commands, for one page."""
        root = os.path.join(self.tmp, re.sub(r"[^A-Za-z0-9]+", "-", page))
        os.makedirs(os.path.join(root, "build"))
        os.makedirs(os.path.join(root, "home"))
        shutil.copytree(os.path.join(self.opts.source, "samples"), os.path.join(root, "samples"))
        for name in ("tools", "python"):
            os.symlink(os.path.join(self.opts.source, name), os.path.join(root, name))
        os.symlink(self.opts.build, os.path.join(root, "build", "native"))
        return root

    def env(self, root):
        env = dict(os.environ)
        for name in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV", "MAKEFLAGS"):
            env.pop(name, None)
        env.update(
            PATH=os.pathsep.join([os.path.join(root, "build", "native"), self.bin,
                                  env.get("PATH", os.defpath)]),
            PYTHONPATH=os.path.join(root, "build", "native", "python"),
            HOME=os.path.join(root, "home"),
            LC_ALL="C.UTF-8",
            MPLBACKEND="Agg",  # no display here: matplotlib draws into files only
        )
        return env

    def run_in(self, root):
        env = self.env(root)

        def run(args, **kw):
            return subprocess.run(args, cwd=root, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, errors="replace",
                                  timeout=TIMEOUT, stdin=subprocess.DEVNULL, **kw)
        return run

    def windows_run(self, root, text):
        exe_dir = os.path.dirname(os.path.abspath(self.opts.windows_exe))
        env = self.env(root)
        env["WINEPATH"] = "Z:" + exe_dir.replace("/", "\\")
        env["WINEDEBUG"] = "-all"
        script = os.path.join(root, "block.bat")
        with open(script, "w", encoding="utf-8", newline="\r\n") as f:
            f.write("@echo off\n" + text)
        cmd = [self.opts.runner, "cmd", "/c", "block.bat"] if self.opts.runner else \
            ["wine", "cmd", "/c", "block.bat"]
        env.setdefault("KORVANE_WINE_ARCH", self.opts.wine_arch)
        return subprocess.run(cmd, cwd=root, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace",
                              timeout=TIMEOUT, stdin=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True, help="the native build: wfm2csv and python/")
    ap.add_argument("--python", required=True, help="the Python the module is built for")
    ap.add_argument("--windows-exe", help="run the bat blocks, with this wfm2csv.exe")
    ap.add_argument("--runner", help="runs a Windows program (tools/wine-run.sh)")
    ap.add_argument("--wine-arch", default="win64")
    ap.add_argument("--page", action="append", help="only these pages (relative to --source)")
    opts = ap.parse_args()
    opts.source = os.path.abspath(opts.source)
    opts.build = os.path.abspath(opts.build)

    pages = opts.page or (["README.md"] + sorted(
        os.path.relpath(p, opts.source) for p in glob.glob(os.path.join(opts.source, "docs", "*.md"))))
    all_blocks = {p: blocks_of(os.path.join(opts.source, p), p) for p in pages}
    readme = blocks_of(os.path.join(opts.source, "README.md"), "README.md")
    setups = [b for b in readme if b.kind == "setup"]
    if len(setups) != 1:
        sys.exit("docs_blocks: README.md needs exactly one block marked <!-- setup --> (%d)"
                 % len(setups))
    setup = setups[0]

    windows = bool(opts.windows_exe)
    links = [(p, problem) for p in pages for problem in broken_links(opts.source, p)]
    for page, problem in links:
        print("FAIL %s: link %s" % (page, problem))
    runner = Runner(opts)
    ran = {"shell": 0, "console": 0, "python": 0, "bat": 0}
    left_out, failures = [], []
    try:
        for page in pages:
            root = None
            for b in all_blocks[page]:
                if b.lang not in RUN:
                    if re.search(r"^\$ ", b.text, re.M):
                        failures.append((b, ["a '$ ' prompt in a %s block: mark it console "
                                             "(run and checked) or not-run with a reason"
                                             % (b.lang or "plain")]))
                    if b.kind == "not-run":
                        left_out.append((b, b.arg))
                    continue
                if b.kind == "not-run":
                    if not b.arg:
                        failures.append((b, ["not-run without a reason"]))
                    left_out.append((b, b.arg))
                    continue
                if b.kind == "needs" and not shutil.which(b.arg):
                    left_out.append((b, "needs %s, which is not installed here" % b.arg))
                    continue
                if windows != (b.lang in WINDOWS):
                    if not windows:
                        left_out.append((b, "a Windows cmd block: the Windows suite's "
                                            "docs_blocks runs it through wine cmd /c"))
                    continue
                if root is None:
                    root = runner.scratch(page)
                    run = runner.run_in(root)
                    # The demo's CSV that ./run.sh leaves, then the README's setup.
                    first = "" if windows else "wfm2csv -q -f samples/demo.wfm\n"
                    r = run(["bash", "-e", "-c", first + setup.text])
                    if r.returncode != 0:
                        failures.append((setup, ["the setup failed in the folder of %s (%d):\n%s"
                                                 % (page, r.returncode, r.stdout)]))
                        break
                if b.kind == "setup":
                    ran["shell"] += 1  # it ran just now, as every page's start
                    print("ok   %s (setup)" % b.where(), flush=True)
                    continue
                problems = []
                try:
                    if b.lang in SHELL:
                        r = run(["bash", "-e", "-c", b.text])
                        if r.returncode != 0:
                            problems.append("exit status %d:\n%s" % (r.returncode, r.stdout))
                        ran["shell"] += 1
                    elif b.lang == "console":
                        problems = check_console(b, run)
                        ran["console"] += 1
                    elif b.lang == "python":
                        script = os.path.join(root, "block_%d.py" % b.line)
                        with open(script, "w", encoding="utf-8") as f:
                            f.write(b.text)
                        r = run(["python3", os.path.basename(script)])
                        if r.returncode != 0:
                            problems.append("exit status %d:\n%s" % (r.returncode, r.stdout))
                        ran["python"] += 1
                    else:
                        # Quiet when it works, as wfm2csv is off a console; the
                        # block's 'if errorlevel' lines print only on failure.
                        r = runner.windows_run(root, b.text)
                        if r.returncode != 0 or r.stdout.strip():
                            problems.append("exit status %d, printed:\n%s" % (r.returncode, r.stdout))
                        ran["bat"] += 1
                except subprocess.TimeoutExpired:
                    problems.append("still running after %d s" % TIMEOUT)
                status = "FAIL" if problems else "ok"
                print("%-4s %s" % (status, b.where()), flush=True)
                if problems:
                    failures.append((b, problems))
    finally:
        shutil.rmtree(runner.tmp, ignore_errors=True)

    print()
    print("blocks run: %d shell, %d console, %d Python, %d Windows cmd"
          % (ran["shell"], ran["console"], ran["python"], ran["bat"]))
    print("blocks not run here: %d" % len(left_out))
    for b, reason in left_out:
        print("  %s: %s" % (b.where(), reason))
    if failures or links:
        print()
        for b, problems in failures:
            print("FAILED %s" % b.where())
            for p in problems:
                print("  " + p.replace("\n", "\n  "))
        sys.exit(1)
    if not windows and sum(ran.values()) == 0:
        sys.exit("docs_blocks: no block ran")


if __name__ == "__main__":
    main()
