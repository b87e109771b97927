"""korvane.convert and the batch helpers ask the converter's own plan: the
format from the output's name, the same refusals and sentences as wfm2csv,
and the same walk of folders."""

import os

import pytest

import korvane
from conftest import run_wfm2csv


@pytest.fixture
def capture(gen):
    return gen("a.wfm", "--channels", 2, "--length", 3000, "--shape", "sine,noise")


@pytest.mark.parametrize("name", ["o.npy", "o.MAT", "o.wav", "o.json", "o.txt"])
def test_the_output_name_chooses_the_format_as_with_wfm2csv(capture, tmp_path, name):
    ours = tmp_path / "py" / name
    theirs = tmp_path / "cli" / name
    ours.parent.mkdir()
    theirs.parent.mkdir()
    assert korvane.convert(capture, ours)["converted"]
    assert run_wfm2csv("-o", theirs, capture)[0] == 0
    assert ours.read_bytes() == theirs.read_bytes()


def test_refusals_are_wfm2csvs_usage_sentences(capture, tmp_path):
    # (arguments, wfm2csv's arguments): the same sentence, nothing written.
    cases = [
        (dict(output=tmp_path / "o.npy", format="csv"), ["-F", "csv", "-o", tmp_path / "o.npy"]),
        (dict(output=tmp_path / "o.csv", format="doc"), None),
    ]
    for kwargs, cli in cases:
        with pytest.raises(ValueError) as raised:
            korvane.convert(capture, **kwargs)
        assert not os.path.exists(kwargs["output"])
        if cli:
            code, _, err = run_wfm2csv(*cli, capture)
            assert code == 2
            assert err.splitlines()[0] == "wfm2csv: " + str(raised.value)


def test_a_failed_file_wrote_no_rows(gen, tmp_path):
    cut = gen("cut.wfm", "--length", 5000, "--fault", "data-past-end")
    outcome = korvane.convert(cut, tmp_path / "cut.csv")
    assert (outcome["status"], outcome["rows"], outcome["bytes"]) == (6, 0, 0)
    assert not os.path.exists(tmp_path / "cut.csv")


def test_an_existing_output_names_the_argument_that_replaces_it(capture, tmp_path):
    (tmp_path / "o.csv").write_bytes(b"mine")
    outcome = korvane.convert(capture, tmp_path / "o.csv")
    assert outcome["status"] == 5 and "replace=True" in outcome["reason"], outcome
    assert "-f" not in outcome["reason"]
    assert (tmp_path / "o.csv").read_bytes() == b"mine"
