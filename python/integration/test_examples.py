"""The examples of python/examples as a user runs them: plot_demo.py writes
its picture where it is told or into the current folder (never into the
checkout's docs/), and says how to build the module when there is none;
dask_demo.py runs its LocalCluster to the end and writes wfm2csv's bytes."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import generate, run_wfm2csv

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples")
ROOT = os.path.dirname(os.path.dirname(EXAMPLES))
DEMO = os.path.join(ROOT, "samples", "demo.wfm")
PNG = b"\x89PNG\r\n\x1a\n"


def run_example(name, *args, cwd, script_dir=EXAMPLES, env=None):
    return subprocess.run([sys.executable, "-B", os.path.join(script_dir, name)]
                          + [str(a) for a in args], cwd=cwd, env=env, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=600, text=True)


def without_module_path():
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    return env


def test_plot_demo_writes_into_the_current_folder_or_where_told(tmp_path):
    docs_png = os.path.join(ROOT, "docs", "python-plot.png")
    before = os.stat(docs_png) if os.path.exists(docs_png) else None
    r = run_example("plot_demo.py", cwd=tmp_path)
    assert r.returncode == 0, r
    assert r.stdout.strip() == "python-plot.png"
    drawn = (tmp_path / "python-plot.png").read_bytes()
    assert drawn.startswith(PNG)
    assert sorted(os.listdir(tmp_path)) == ["python-plot.png"]
    told = tmp_path / "pictures" / "run.png"
    told.parent.mkdir()
    r = run_example("plot_demo.py", DEMO, told, cwd=tmp_path)
    assert (r.returncode, r.stdout.strip()) == (0, str(told)), r
    assert told.read_bytes() == drawn  # the same capture, the same bytes
    # Another capture, another picture.
    other = generate(tmp_path / "other.wfm", "--channels", 1, "--length", 500)
    r = run_example("plot_demo.py", other, tmp_path / "other.png", cwd=tmp_path)
    assert r.returncode == 0, r
    assert (tmp_path / "other.png").read_bytes() not in (b"", drawn)
    if before is not None:
        after = os.stat(docs_png)
        assert (after.st_mtime_ns, after.st_size) == (before.st_mtime_ns, before.st_size)


def test_plot_demo_finds_the_checkouts_build(tmp_path):
    built = os.path.join(ROOT, "build", "native")
    if os.path.realpath(os.environ.get("KORVANE_BUILD_DIR", "")) != os.path.realpath(built):
        pytest.skip("the module under test is not the checkout's build/native")
    r = run_example("plot_demo.py", DEMO, tmp_path / "p.png", cwd=tmp_path,
                    env=without_module_path())
    assert r.returncode == 0, r
    assert (tmp_path / "p.png").read_bytes().startswith(PNG)


@pytest.mark.parametrize("name", ["plot_demo.py", "dask_demo.py"])
def test_an_example_without_a_module_says_how_to_build_it(tmp_path, name):
    # A checkout with no build: the examples alone.
    scripts = tmp_path / "checkout" / "python" / "examples"
    shutil.copytree(EXAMPLES, scripts, ignore=shutil.ignore_patterns("__pycache__"))
    r = run_example(name, DEMO, tmp_path / "out", cwd=tmp_path, script_dir=scripts,
                    env=without_module_path())
    assert r.returncode == 1, r
    assert "the korvane module is not built" in r.stderr, r
    assert "tools/build.sh native --target korvane" in r.stderr, r
    assert sorted(os.listdir(tmp_path)) == ["checkout"]


def test_dask_demo_converts_and_summarises_on_a_local_cluster(tmp_path):
    captures = tmp_path / "captures"
    captures.mkdir()
    names = ["run%d.wfm" % i for i in range(3)]
    for i, name in enumerate(names):
        generate(captures / name, "--channels", 1 + i, "--length", 2000 + 1000 * i, "--seed", i)
    r = run_example("dask_demo.py", captures, "npy", cwd=tmp_path)
    assert r.returncode == 0, r
    lines = r.stdout.splitlines()
    ours = run_wfm2csv("-q", "-F", "npy", "-d", tmp_path / "wfm2csv", *sorted(captures.iterdir()))
    assert ours.returncode == 0, ours
    for i, name in enumerate(names):
        stem = name[:-4]
        assert ((tmp_path / "npy" / (stem + ".npy")).read_bytes()
                == (tmp_path / "wfm2csv" / (stem + ".npy")).read_bytes()), name
        assert any(l.startswith(str(captures / name) + " -> ") for l in lines), r.stdout
        statistics = [l for l in lines if l.startswith(str(captures / name) + " CH")
                      and ": min " in l]
        assert len(statistics) == 1 + i, r.stdout
    assert len([l for l in lines if ": mean " in l]) == len(names), r.stdout
    # A capture that fails: told with its status, and the exit status says so.
    generate(captures / "magic.wfm", "--fault", "bad-magic")
    r = run_example("dask_demo.py", captures, "npy2", cwd=tmp_path)
    assert r.returncode == 1, r
    assert "magic.wfm: " in r.stderr and "(status 7)" in r.stderr, r
