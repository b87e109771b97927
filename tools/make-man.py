#!/usr/bin/env python3
"""Makes the man page wfm2csv(1) from the program's own help.

wfm2csv --help is the one place where the options, the examples, the exit
statuses and the status codes are written; --list-formats lists the formats.
This runs the program, turns each section of its help into roff, and puts
the sections into the hand-written page around them (cli/wfm2csv.1.in),
whose lines @OPTIONS@, @FORMATS@, @EXAMPLES@, @EXIT_STATUS@ and
@STATUS_CODES@ stand for them.

    make-man.py --exe build/native/wfm2csv --template cli/wfm2csv.1.in --output wfm2csv.1
"""

import argparse
import re
import subprocess
import sys


def run(exe, *args):
    r = subprocess.run([exe, *args], capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        sys.exit("make-man: %s %s failed (%d): %s" % (exe, " ".join(args), r.returncode, r.stderr))
    return r.stdout


def sections(help_text):
    """[(heading, [lines])] of the help: each 'Name:' heading (and 'Status
    codes, in ...:') with its indented lines."""
    found, current = [], None
    for line in help_text.splitlines():
        m = re.match(r"^(\S[^:]*):$", line) or re.match(r"^(Status codes), in .*:$", line)
        if m:
            current = (m.group(1), [])
            found.append(current)
        elif line.startswith("  ") and current is not None:
            current[1].append(line)
        elif line.strip():
            current = None  # a paragraph of its own ends the section
    return found


def entries(lines):
    """Two-column entries ('  TERM   text', continued by lines indented
    further) as [(term, text)]; the columns are two or more spaces apart."""
    out = []
    for line in lines:
        m = re.match(r"^  (\S+(?: \S+)*)(?: {2,}(.*))?$", line)
        if m and not line.startswith("    "):
            out.append([m.group(1), m.group(2) or ""])
        elif out:
            out[-1][1] += " " + line.strip()
    return [(term, " ".join(text.split())) for term, text in out]


def escape(text):
    """Plain text as roff: backslashes, minus signs, and a leading dot or
    quote that roff would read as a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def option_tag(term):
    """'-o, --output PATH' as bold option names and an italic value name."""
    parts = []
    for alternative in term.split(", "):
        name, _, value = alternative.partition(" ")
        parts.append("\\fB%s\\fR" % escape(name) + (" \\fI%s\\fR" % escape(value) if value else ""))
    return ", ".join(parts)


def sentence(text):
    """The help's short description as a sentence of the page."""
    text = escape(text)
    return text[:1].upper() + text[1:] + ("" if text.endswith(".") else ".")


def tagged(items, bold_tag=True):
    out = []
    for tag, text in items:
        out += [".TP", tag if not bold_tag else "\\fB%s\\fR" % escape(tag), text]
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--exe", required=True)
    ap.add_argument("--template", required=True)
    ap.add_argument("--output", required=True)
    opts = ap.parse_args()

    parts = sections(run(opts.exe, "--help"))
    named = dict(parts)
    options = []
    for heading, lines in parts:
        items = entries(lines)
        if items and all(term.startswith("-") for term, _ in items):
            options += [".SS %s" % heading] + tagged(
                [(option_tag(t), sentence(x)) for t, x in items], bold_tag=False)
    examples = []
    for command, what in entries(named.get("Examples", [])):
        examples += [".TP", "\\fB%s\\fR" % escape(command), sentence(what)]
    formats = []
    for line in run(opts.exe, "--list-formats").splitlines():
        fid, ext, text = line.split(None, 2)
        formats += [".TP", "\\fB%s\\fR (\\fI%s\\fR)" % (escape(fid), escape(ext)), sentence(text)]
    replacements = {
        "@OPTIONS@": options,
        "@FORMATS@": formats,
        "@EXAMPLES@": examples,
        "@EXIT_STATUS@": tagged([(c, sentence(t)) for c, t in entries(named["Exit status"])]),
        "@STATUS_CODES@": tagged([(c, sentence(t)) for c, t in entries(named["Status codes"])]),
    }
    for key, value in replacements.items():
        if not value:
            sys.exit("make-man: the help gave nothing for %s" % key)

    out = []
    with open(opts.template, encoding="utf-8") as f:
        for line in f.read().splitlines():
            out += replacements.get(line.strip(), [line])
    text = "\n".join(out) + "\n"
    left = re.findall(r"@[A-Z_]+@", text)
    if left:
        sys.exit("make-man: %s: unknown placeholders %s" % (opts.template, ", ".join(left)))
    with open(opts.output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
