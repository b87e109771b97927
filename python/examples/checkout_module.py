"""Finds the korvane module for the examples: the one on the path (a pip
install, or PYTHONPATH), else the one a native build of this checkout made
(build/native/python). When neither loads, it says what to run and exits."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILT = os.path.join(ROOT, "build", "native", "python")
BUILD_COMMAND = "tools/install-deps.sh --tests && tools/build.sh native --target korvane"


def _module_python():
    """The Python that build/native's module was built for (the configure
    step picks one with NumPy), or None."""
    try:
        with open(os.path.join(ROOT, "build", "native", "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("KORVANE_MODULE_PYTHON:"):
                    return line.split("=", 1)[1].strip() or None
    except OSError:
        pass
    return None


def _built():
    try:
        return any(name.startswith("korvane.") and name.endswith(".so")
                   for name in os.listdir(BUILT))
    except OSError:
        return False


def fail(program, text):
    print("%s: %s" % (program, text), file=sys.stderr)
    sys.exit(1)


def import_korvane(program):
    """The korvane module; `program` names the example in its messages."""
    try:
        import korvane
        return korvane
    except ImportError:
        pass
    if not _built():
        fail(program, "the korvane module is not built (./run.sh builds wfm2csv alone); in %s "
             "run:\n  %s" % (ROOT, BUILD_COMMAND))
    sys.path.insert(0, BUILT)
    try:
        import korvane
        return korvane
    except ImportError as error:
        python = _module_python() or "the Python with NumPy it was built for"
        fail(program, "the korvane module in %s does not load in %s (%s); run the example with "
             "the Python it was built for:\n  %s %s" % (BUILT, sys.executable, error, python,
                                                       " ".join(sys.argv)))
