#!/usr/bin/env python3
"""What repeats wfm2csv's help matches the program.

wfm2csv --help, --list-formats and the status list of --help are what the
program says. The man page is made from them when wfm2csv is built
(tools/make-man.py): this checks that the page made holds every option in
its group with its value name, every format, every example as an item of
its own, the exit statuses and the status codes with their reasons. The copies still written by hand are
checked against the program: the status codes and exit statuses tables of
docs/statuses.md, the formats table of docs/spreadsheets-and-matlab.md, and
in the bash completion every option, and a case for each that takes a
value. Formatting (roff escapes and fonts, markdown, line wrapping) does not
count.

    docs_match_help.py --exe build/native/wfm2csv --man build/native/wfm2csv.1
                       --statuses docs/statuses.md --formats docs/spreadsheets-and-matlab.md
                       --completion cli/wfm2csv.bash-completion
"""

import argparse
import re
import shlex
import subprocess
import sys
import unittest

OPTS = None


def run(*args):
    r = subprocess.run([OPTS.exe, *args], capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise AssertionError("wfm2csv %s failed: %r" % (" ".join(args), r))
    return r.stdout


def words(text):
    """Whitespace folded: wrapping never counts."""
    return " ".join(text.split())


# ---- the program's own texts --------------------------------------------------

def help_sections(text):
    """{"Output": [lines], ...}: each 'Name:' heading of --help and its lines."""
    sections, current = {}, None
    for line in text.splitlines():
        m = re.match(r"^(\S[^:]*):$", line) or re.match(r"^(Status codes), in", line)
        if m:
            current = sections.setdefault(m.group(1), [])
        elif line.startswith("  "):
            if current is not None:
                current.append(line)
        elif line.strip():
            current = None  # a paragraph of its own ends the section
    return sections


def term_list(lines):
    """Two-column entries of --help ('  TERM   text', continued lines indented
    further) as [(term, text)]."""
    entries = []
    for line in lines:
        m = re.match(r"^  (\S+(?: \S+)*)(?: {2,}(.*))?$", line)
        if m and not line.startswith("    "):
            entries.append([m.group(1), m.group(2) or ""])
        elif entries:
            entries[-1][1] += " " + line.strip()
    return [(term, words(text)) for term, text in entries]


def help_options(text):
    """{group: [(tag, description)]}, tag as '-o, --output PATH'."""
    groups = {}
    for name, lines in help_sections(text).items():
        entries = term_list(lines)
        if entries and all(term.startswith("-") for term, _ in entries):
            groups[name] = entries
    return groups


def limits_of(reason):
    """The 'ID takes ...' clauses of the format limit's reason."""
    m = re.search(r"\((.*)\)$", reason)
    return [c.strip() for c in m.group(1).split(";")] if m else []


def head(reason):
    """A reason without its closing parenthetical: the words every copy keeps."""
    return re.sub(r"\s*\(.*\)$", "", reason)


# ---- the man page ----------------------------------------------------------------

def roff_text(line):
    """One roff line as plain text: font macros joined as troff joins them,
    escapes resolved."""
    m = re.match(r"^\.(B|I|BR|RB|BI|IB|IR|RI)\s+(.*)$", line)
    if m:
        args = shlex.split(m.group(2).replace("\\", "\\\\"), posix=True)
        line = (" " if len(m.group(1)) == 1 else "").join(args)
    elif line.startswith("."):
        return ""
    line = re.sub(r"\\f[BIRP]", "", line)
    line = line.replace("\\-", "-").replace("\\(em", "-").replace("\\&", "").replace("\\e", "\\")
    return line


class Man:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.lines = f.read().splitlines()

    def section(self, name):
        """The lines of '.SH name' up to the next .SH."""
        out, inside = [], False
        for line in self.lines:
            if line.startswith(".SH "):
                inside = line[4:].strip().strip('"') == name
            elif inside:
                out.append(line)
        return out

    @staticmethod
    def items(lines):
        """[(subsection, tag, [roff lines of its text])] of the .TP items."""
        items, sub, k = [], None, 0
        while k < len(lines):
            line = lines[k]
            if line.startswith(".SS "):
                sub = line[4:].strip().strip('"')
            elif line.startswith(".TP"):
                tag = roff_text(lines[k + 1])
                body = []
                k += 2
                while k < len(lines) and not re.match(r"^\.(TP|SS|SH|PP)\b", lines[k]):
                    body.append(lines[k])
                    k += 1
                items.append((sub, words(tag), body))
                continue
            k += 1
        return items

    @staticmethod
    def text(body):
        return words(" ".join(roff_text(line) for line in body))


# ---- the docs pages ------------------------------------------------------------

def markdown_text(text):
    return words(re.sub(r"[`*]", "", text))


class Page:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8") as f:
            self.text = f.read()

    def section(self, title):
        m = re.search(r"^(#+) %s\n(.*?)(?=^#{1,%d} |\Z)" % (re.escape(title), 9), self.text,
                      re.S | re.M)
        if not m:
            raise AssertionError("%s has no section %r" % (self.path, title))
        return m.group(2)

    @staticmethod
    def table(section):
        """The rows of the section's first table, as lists of cells."""
        rows = []
        for line in section.splitlines():
            if line.startswith("|") and not re.match(r"^\|[-| ]+\|$", line):
                rows.append([c.strip() for c in line.strip().strip("|").split("|")])
        return rows[1:]  # without its heading row


# ---- the tests ------------------------------------------------------------------

class ManPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.help = run("--help")
        cls.man = Man(OPTS.man)
        cls.options = Man.items(cls.man.section("OPTIONS"))

    def test_every_option_in_its_group_with_its_value_name(self):
        want = {(group, tag) for group, entries in help_options(self.help).items()
                for tag, _ in entries}
        have = {(sub, tag) for sub, tag, _ in self.options}
        self.assertTrue(want, "no options found in --help")
        self.assertEqual(sorted(want - have), [], "options of --help missing from the man page")
        self.assertEqual(sorted(have - want), [], "options of the man page that --help lacks")

    def test_formats_every_format_with_its_extension(self):
        want = [tuple(line.split()[:2]) for line in run("--list-formats").splitlines()
                if line.strip()]
        have = [tuple(tag.replace("(", " ").replace(")", " ").split())
                for _, tag, _ in Man.items(self.man.section("FORMATS"))]
        self.assertEqual(have, want)

    def test_examples_each_on_its_own_item(self):
        want = [term for term, _ in term_list(help_sections(self.help)["Examples"])]
        have = [tag for _, tag, _ in Man.items(self.man.section("EXAMPLES"))]
        self.assertEqual(have[:len(want)], want)

    def test_exit_statuses(self):
        want = [term for term, _ in term_list(help_sections(self.help)["Exit status"])]
        have = [tag for _, tag, _ in Man.items(self.man.section("EXIT STATUS"))]
        self.assertEqual(have, want)

    def test_status_codes_with_their_reasons(self):
        want = term_list(help_sections(self.help)["Status codes"])
        # The page makes each reason a sentence: a capital, a full stop.
        have = {tag: Man.text(body)[:1].lower() + Man.text(body)[1:]
                for _, tag, body in Man.items(self.man.section("DIAGNOSTICS"))}
        self.assertEqual(list(have), [code for code, _ in want])
        for code, reason in want:
            self.assertTrue(have[code].startswith(head(reason)),
                            "status %s: %r, not %r" % (code, have[code], reason))
            # A format's limit is repeated as the program states it.
            if reason.startswith("the output format cannot hold"):
                for limit in limits_of(reason):
                    self.assertIn(limit, have[code], "status %s" % code)


class PageCopies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.help = run("--help")
        cls.statuses = Page(OPTS.statuses)
        cls.formats = Page(OPTS.formats)

    def test_formats_table_has_every_format(self):
        want = [tuple(line.split()[:2]) for line in run("--list-formats").splitlines()
                if line.strip()]
        have = [(markdown_text(row[0]), markdown_text(row[1]).replace("NAME", ""))
                for row in Page.table(self.formats.section("Formats"))]
        self.assertEqual(have, want)

    def test_status_codes_table(self):
        want = term_list(help_sections(self.help)["Status codes"])
        rows = Page.table(self.statuses.section("Status codes"))
        have = {row[0]: row for row in rows if row[0].isdigit()}
        self.assertEqual([c for c in have if c != "0"], [code for code, _ in want])
        for code, reason in want:
            self.assertTrue(markdown_text(have[code][2]).startswith(head(reason)),
                            "status %s: %r, not %r" % (code, have[code][2], reason))
            if reason.startswith("the output format cannot hold"):
                # The table names each format with a limit as -F ID.
                when = markdown_text(have[code][3])
                for limit in limits_of(reason):
                    self.assertIn("-F " + limit.split()[0], when, "status %s" % code)

    def test_exit_statuses_table(self):
        want = term_list(help_sections(self.help)["Exit status"])
        rows = Page.table(self.statuses.section("Exit statuses"))
        self.assertEqual([row[0] for row in rows], [code for code, _ in want])
        for (code, meaning), row in zip(want, rows):
            self.assertTrue(markdown_text(row[1]).startswith(re.split(r" *[(;]", meaning)[0]),
                            "exit status %s: %r, not %r" % (code, row[1], meaning))


class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.options = sum(help_options(run("--help")).values(), [])
        with open(OPTS.completion, encoding="utf-8") as f:
            cls.script = f.read()

    def flags(self, tag):
        return [w for w in tag.replace(",", " ").split() if w.startswith("-")]

    def test_every_option_is_offered(self):
        m = re.search(r'if \[\[ "\$cur" == -\* \]\]; then\s+COMPREPLY=\(\$\(compgen -W "([^"]*)"',
                      self.script)
        self.assertTrue(m, "no list of options in the completion")
        want = sorted(f for tag, _ in self.options for f in self.flags(tag))
        self.assertEqual(sorted(m.group(1).split()), want)

    def test_every_option_with_a_value_has_its_case(self):
        cases = set()
        for pattern in re.findall(r"^\s*(-[^)]*)\)\s*$", self.script, re.M):
            cases.update(p.strip() for p in pattern.split("|"))
        for tag, _ in self.options:
            if not tag.split()[-1].startswith("-"):  # a value name ends the tag
                self.assertEqual(sorted(set(self.flags(tag)) - cases), [], tag)


class Parsing(unittest.TestCase):
    """The readers above on the forms they meet."""

    def test_roff(self):
        self.assertEqual(roff_text(r'.BR \-o ", " \-\-output " \fIPATH\fR"'), "-o, --output PATH")
        self.assertEqual(roff_text(r".B \-\-list\-formats"), "--list-formats")
        self.assertEqual(roff_text(r".RB ( csv"), "(csv")
        self.assertEqual(roff_text(r"\fB\-\-from\fR \fIT\fR"), "--from T")

    def test_help_entries(self):
        lines = ["  4     header information error (cut", "        short)", "  5     x"]
        self.assertEqual(term_list(lines),
                         [("4", "header information error (cut short)"), ("5", "x")])


def main():
    global OPTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--statuses", required=True)
    parser.add_argument("--formats", required=True)
    parser.add_argument("--completion", required=True)
    OPTS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
