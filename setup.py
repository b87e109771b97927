"""The build of the Python module korvane for pip (see pyproject.toml): the
project's own CMake build of the target korvane, its output copied into the
wheel with the type stub and the pure-Python parts (python/korvane/)."""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The version of the project() call in CMakeLists.txt: one version for all."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"^project\(Korvane VERSION ([0-9.]+)", f.read(), re.M).group(1)


class CMakeBuild(build_ext):
    """Configures the project with CMake for this interpreter and builds the
    module's target alone."""

    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        options = ["-DCMAKE_BUILD_TYPE=Release", "-DKORVANE_TESTS=OFF",
                   "-DKORVANE_MODULE_PYTHON=" + sys.executable]
        try:  # pybind11 from the package index; Debian's pybind11-dev is found without it
            import pybind11
            options.append("-Dpybind11_DIR=" + pybind11.get_cmake_dir())
        except ImportError:
            pass
        if shutil.which("ninja"):
            options += ["-G", "Ninja"]
        subprocess.run(["cmake", "-S", ROOT, "-B", build] + options, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "korvane", "--parallel",
                        str(os.cpu_count() or 1)], check=True)
        built = glob.glob(os.path.join(build, "python", "korvane.*"))
        module = [p for p in built if not p.endswith(".pyi")]
        if len(module) != 1:
            raise RuntimeError("the CMake build made no korvane module for %s (is NumPy and "
                               "pybind11 there?)" % sys.executable)
        target = self.get_ext_fullpath(ext.name)
        into = os.path.dirname(target)
        os.makedirs(into, exist_ok=True)
        shutil.copyfile(module[0], target)
        shutil.copyfile(os.path.join(ROOT, "python", "korvane.pyi"),
                        os.path.join(into, "korvane.pyi"))
        parts = os.path.join(into, "korvane")
        os.makedirs(parts, exist_ok=True)
        for name in os.listdir(os.path.join(ROOT, "python", "korvane")):
            if name.endswith(".py") or name == "py.typed":
                shutil.copyfile(os.path.join(ROOT, "python", "korvane", name),
                                os.path.join(parts, name))


setup(
    version=project_version(),
    # Nothing for setuptools to find by itself: the module is CMake's.
    packages=[],
    py_modules=[],
    ext_modules=[Extension("korvane", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
