"""The package as Python tools see it: its public names, its sources, its stub and its
version."""
import ast
import importlib.util
import inspect
import os
import re
import subprocess
import sys
import traceback

import pytest

import fringe

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PACKAGE = os.path.dirname(os.path.abspath(fringe.__file__))


def test_public_names_are_listed_and_nothing_else_leaks():
    for name in fringe.__all__:
        assert hasattr(fringe, name), name
    public = {n for n in dir(fringe) if not n.startswith("_")}
    assert public == set(fringe.__all__) - {"__version__"}
    # The only private names are the package's own modules and Python's dunders.
    private = {n for n in dir(fringe) if n.startswith("_") and not n.startswith("__")}
    assert private <= {"_core", "_minimize", "_records", "_tool"}, private


@pytest.mark.parametrize("name", ["minimize", "Optimizer", "OptimizeResult", "run", "campaign",
                                  "compare", "evaluate", "Records", "Comparison"])
def test_python_names_have_their_source_in_the_package(name):
    value = getattr(fringe, name)
    path = inspect.getsourcefile(value)
    assert os.path.dirname(os.path.abspath(path)) == PACKAGE
    assert inspect.getsource(value).lstrip().startswith(("def " + name, "class " + name))
    assert inspect.getdoc(value)


def test_evaluate_keeps_its_own_documentation():
    assert "instance" in inspect.signature(fringe.evaluate).parameters
    assert "problem(name, n, instance)" in fringe.evaluate.__doc__


def test_a_traceback_names_real_files():
    with pytest.raises(ValueError) as caught:
        fringe.minimize(lambda x: 0.0, [(0, 1)], budget=0)
    frames = traceback.extract_tb(caught.value.__traceback__)
    assert any(f.filename.endswith("_minimize.py") for f in frames), frames
    for f in frames:
        assert os.path.isfile(f.filename), f.filename


def test_the_stub_declares_every_public_name():
    stub = os.path.join(PACKAGE, "__init__.pyi")
    assert os.path.isfile(os.path.join(PACKAGE, "py.typed"))
    tree = ast.parse(open(stub, encoding="utf-8").read())
    declared = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            declared.add(node.name)
        elif isinstance(node, ast.Assign):
            declared.update(t.id for t in node.targets if isinstance(t, ast.Name))
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            declared.add(node.target.id)
    assert set(fringe.__all__) <= declared, set(fringe.__all__) - declared


def test_the_version_is_the_build_s():
    lists = os.path.join(SOURCE, "CMakeLists.txt")
    if not os.path.isfile(lists):
        pytest.skip("not run from the source tree")
    declared = re.search(r"project\(fringe VERSION ([0-9.]+)", open(lists).read()).group(1)
    assert fringe.__version__ == declared


@pytest.mark.skipif(importlib.util.find_spec("pyflakes") is None, reason="pyflakes not found")
def test_pyflakes_finds_nothing():
    files = sorted(os.path.join(PACKAGE, f) for f in os.listdir(PACKAGE) if f.endswith(".py"))
    done = subprocess.run([sys.executable, "-m", "pyflakes", *files], capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stdout + done.stderr
