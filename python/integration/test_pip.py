"""The module as Python users install it: `pip install .` and a wheel from
`python3 -m build`, each into a virtual environment (made with
--system-site-packages, since nothing can come from the package index), and
`cmake --install --component python` for those who build with CMake."""

import os
import shutil
import subprocess
import sys
import zipfile

import pytest

import korvane

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("KORVANE_BUILD_DIR")
CHECK = ("import korvane, korvane.dask, xarray, sys; "
         "print(korvane.__version__, korvane.__file__); "
         "print(sorted(xarray.backends.list_engines()))")


def run(*args, **kw):
    proc = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=1500,
                          **kw)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return proc.stdout


def make_venv(path):
    run(sys.executable, "-m", "venv", "--system-site-packages", path)
    return os.path.join(path, "bin", "python")


def outside_env():
    """The environment without the build folder's module on the path."""
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    return env


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    """The source tree copied without builds, so that setuptools' own build
    folder and metadata stay out of the real one."""
    copy = tmp_path_factory.mktemp("src") / "korvane"
    shutil.copytree(ROOT, copy, ignore=shutil.ignore_patterns(
        ".git", "build", "dist", "__pycache__", "*.egg-info"))
    return copy


@pytest.fixture(scope="module")
def wheel(source, tmp_path_factory):
    out = tmp_path_factory.mktemp("wheel")
    # The build requirements are met by Debian's packages (cmake, pybind11-dev,
    # python3-numpy), which pip's metadata does not see: hence no check.
    run(sys.executable, "-m", "build", "--wheel", "--no-isolation", "--skip-dependency-check",
        "--outdir", out, source, env=outside_env())
    wheels = list(out.glob("korvane-*.whl"))
    assert len(wheels) == 1, wheels
    return wheels[0]


def test_the_wheel_holds_the_module_stub_and_metadata(wheel):
    assert wheel.name.startswith("korvane-%s-cp3" % korvane.__version__)
    with zipfile.ZipFile(wheel) as z:
        names = set(z.namelist())
        info = "korvane-%s.dist-info/" % korvane.__version__
        metadata = z.read(info + "METADATA").decode()
        entry_points = z.read(info + "entry_points.txt").decode()
    assert {"korvane.pyi", "korvane/py.typed", "korvane/_xarray.py", "korvane/dask.py",
            info + "LICENSE"} <= names
    assert [n for n in names if n.startswith("korvane.cpython-") and n.endswith(".so")]
    assert "Version: %s\n" % korvane.__version__ in metadata
    assert "License: MIT\n" in metadata
    assert "Classifier: License :: OSI Approved :: MIT License" in metadata
    assert "korvane = korvane._xarray:KorvaneBackendEntrypoint" in entry_points


def test_the_wheel_installs_into_a_fresh_venv(wheel, tmp_path):
    python = make_venv(tmp_path / "venv")
    run(python, "-m", "pip", "install", "--no-index", "--no-deps", wheel, env=outside_env())
    out = run(python, "-c", CHECK, cwd=tmp_path, env=outside_env()).splitlines()
    version, where = out[0].split()
    assert version == korvane.__version__ and where.startswith(str(tmp_path / "venv"))
    assert "'korvane'" in out[1]


def test_pip_install_dot(source, tmp_path):
    python = make_venv(tmp_path / "venv")
    run(python, "-m", "pip", "install", "--no-index", "--no-build-isolation", ".",
        cwd=source, env=outside_env())
    out = run(python, "-c", CHECK, cwd=tmp_path, env=outside_env()).splitlines()
    assert out[0].split()[0] == korvane.__version__ and "'korvane'" in out[1]


@pytest.mark.skipif(not BUILD, reason="KORVANE_BUILD_DIR names the CMake build")
def test_cmake_install_of_the_component(tmp_path):
    env = dict(outside_env(), DESTDIR=str(tmp_path))
    run("cmake", "--install", BUILD, "--component", "python", env=env)
    found = [os.path.join(d, f) for d, _, files in os.walk(tmp_path) for f in files]
    platlib = os.path.dirname(next(p for p in found if p.endswith("korvane.pyi")))
    out = run(sys.executable, "-c", CHECK, cwd=tmp_path,
              env=dict(outside_env(), PYTHONPATH=platlib)).splitlines()
    assert out[0].split() == [korvane.__version__, os.path.join(
        platlib, os.path.basename(korvane.__file__))]
