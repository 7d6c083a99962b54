"""The documents' Python examples run as they are written."""
import pathlib
import re

import pytest

import fringe

ROOT = pathlib.Path(__file__).resolve().parents[2]


def example(document, marker):
    text = (ROOT / document).read_text(encoding="utf-8")
    found = re.search(r"<!-- " + marker + r" -->\n```python\n(.*?)\n```", text, re.S)
    assert found, f"{document} has no {marker} block"
    return found.group(1)


def test_readme_python_example_runs(capsys):
    if "cmaes" not in fringe.available_algorithms():
        pytest.skip("the example runs pagmo2's cmaes (Debian: libpagmo-dev)")
    exec(compile(example("README.md", "python-example"), "README.md", "exec"), {})
    assert capsys.readouterr().out.strip()
