"""The type stub names what the module has, and the module documents it."""

import ast
import os

import korvane


def stub_names():
    path = os.path.join(os.path.dirname(korvane.__file__), "korvane.pyi")
    tree = ast.parse(open(path, encoding="utf-8").read())
    top, members = set(), set()
    for node in tree.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
        if isinstance(node, ast.ClassDef) and node.name == "Capture":
            members = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
    return top, members


def test_the_stub_lists_the_module():
    top, members = stub_names()
    public = {n for n in vars(korvane) if not n.startswith("_")} | {"__version__"}
    assert top == public
    methods = {n for n in vars(korvane.Capture) if not n.startswith("_")}
    assert methods | {"__init__", "__len__", "__enter__", "__exit__"} == members


def test_everything_public_has_a_docstring():
    for name in ("open", "Capture", "WaveformError"):
        assert getattr(korvane, name).__doc__, name
    for name in ("volts", "codes", "time", "to_pandas", "close", "header", "channels"):
        assert getattr(korvane.Capture, name).__doc__, name
    assert "volts" in korvane.__doc__
