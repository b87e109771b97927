"""The fuzz corpus's manifest, corpus.tsv beside this file: each file of
corpus/ with the status its conversion ends in, the channel records the
header reader keeps, and wfm2csv's reason for a file that fails. The Python
tests take their faulty files from it (the C++ tests through
tests/support/corpus_manifest.h)."""

import collections
import os

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST = os.path.join(HERE, "corpus.tsv")
CORPUS = os.path.join(HERE, "corpus")

CorpusFile = collections.namedtuple("CorpusFile", "name status records sentence what path")


def read():
    """Every file of the manifest, in its order. The manifest and the folder
    must agree: each file of corpus/ listed once, each listed file there."""
    files = []
    with open(MANIFEST, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 5:
                raise ValueError("%s:%d: not five tab-separated fields" % (MANIFEST, number))
            name, status, records, sentence, what = fields
            files.append(CorpusFile(name, int(status), int(records),
                                    None if sentence == "-" else sentence, what,
                                    os.path.join(CORPUS, name)))
    listed = [f.name for f in files]
    if sorted(listed) != sorted(os.listdir(CORPUS)):
        raise ValueError("%s and %s disagree: listed %s, present %s" % (
            MANIFEST, CORPUS, sorted(listed), sorted(os.listdir(CORPUS))))
    return files


def faulty():
    """The files that fail to convert."""
    return [f for f in read() if f.status != 0]
