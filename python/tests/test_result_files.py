"""fringe.compare reading result files: what the tool refuses, refused in the tool's words
(the file, the field and the run), for a file and for a document alike, and within the
tool's bounds for an endless pipe or an over-long line."""
import copy
import gzip
import json
import os
import resource
import subprocess
import sys

import pytest

import fringe

NOT_A_NUMBER = [(None, "null"), ({}, "an object"), ("x", 'a string "x"'), ([1], "an array"),
                (True, "true")]
NOT_A_COUNT = [(None, "null"), ("7", 'a string "7"'), (1.5, "1.5"), (3.0, "3.0"), (-1, "-1"),
               ({}, "an object")]
NOT_A_STRING = [(None, "null"), (7, "7"), ({}, "an object"), (["x"], "an array")]
NOT_AN_ARRAY = [(None, "null"), (7, "7"), ({}, "an object"), ("x", 'a string "x"')]
NOT_AN_OBJECT = [(None, "null"), (7, "7"), ([], "an array"), ("x", 'a string "x"')]

# Where a bad value goes, how the refusal names that field, what it says belongs there, and
# the bad values of its kind. runs[1] is ydse's, runs[4] random's (300 evaluations).
FIELDS = [
    (["runs", 1, "best_fitness"], "runs[1].best_fitness", "a number", NOT_A_NUMBER),
    (["runs", 4, "trace_best", 0], "runs[4].trace_best[0]", "a number", NOT_A_NUMBER),
    (["functions", 0, "lower"], "functions[0].lower", "a number", NOT_A_NUMBER),
    (["settings", "tol"], "settings.tol", "a number from 0", NOT_A_NUMBER),
    (["ladder", 0], "ladder[0]", "a number from 0", NOT_A_NUMBER),
    (["runs", 1, "evaluations"], "runs[1].evaluations", "a whole number from 0",
     NOT_A_COUNT + [(9223372036854775808, "9223372036854775808")]),
    (["runs", 1, "run"], "runs[1].run", "a whole number from 0 to 2147483647",
     NOT_A_COUNT + [(2147483648, "2147483648")]),
    (["runs", 4, "trace_evaluations", 0], "runs[4].trace_evaluations[0]",
     "a whole number from 1 to 300", NOT_A_COUNT),
    (["settings", "runs"], "settings.runs", "a whole number from 1 to 10000000",
     NOT_A_COUNT + [(0, "0"), (10000001, "10000001")]),
    (["settings", "seed"], "settings.seed", "a whole number from 0 to 18446744073709551615",
     NOT_A_COUNT),
    (["functions", 0, "budget"], "functions[0].budget", "a whole number from 1", NOT_A_COUNT),
    (["runs", 4, "algorithm"], "runs[4].algorithm", "a string", NOT_A_STRING),
    (["functions", 0, "name"], "functions[0].name", "a name (a string, not empty)",
     NOT_A_STRING + [("", 'a string ""')]),
    (["settings", "generator"], "settings.generator", "a string", NOT_A_STRING),
    (["ladder"], "ladder", "an array", NOT_AN_ARRAY),
    (["runs", 4, "trace_evaluations"], "runs[4].trace_evaluations", "an array", NOT_AN_ARRAY),
    (["algorithms"], "algorithms", "an array", NOT_AN_ARRAY),
    (["settings"], "settings", "an object", NOT_AN_OBJECT),
    (["runs", 4], "runs[4]", "an object", NOT_AN_OBJECT),
]
CASES = [(where, path, expected, value, found)
         for where, path, expected, values in FIELDS for value, found in values]


@pytest.fixture(scope="module")
def result_file(tool, tmp_path_factory):
    path = tmp_path_factory.mktemp("made") / "r.json"
    subprocess.run([tool, "run", "sphere", "--dim", "2", "--algorithm", "ydse,random", "--runs",
                    "3", "--budget", "300", "--quiet", "--out", str(path)], check=True)
    doc = json.loads(path.read_text())
    assert doc["runs"][1]["algorithm"] == "ydse" and doc["runs"][4]["algorithm"] == "random"
    return doc


def with_value(doc, where, value):
    changed = copy.deepcopy(doc)
    at = changed
    for key in where[:-1]:
        at = at[key]
    at[where[-1]] = value
    return changed


@pytest.mark.parametrize("where,path,expected,value,found", CASES,
                         ids=[f"{c[1]}={c[4]}" for c in CASES])
def test_a_field_of_the_wrong_kind_is_refused_as_the_tool_refuses_it(
        tool, tmp_path, result_file, where, path, expected, value, found):
    changed = with_value(result_file, where, value)
    bad = tmp_path / "bad.json"
    bad.write_text(json.dumps(changed, indent=2))
    said = f"{path}: expected {expected}, found {found}"
    with pytest.raises(ValueError) as refused:
        fringe.compare(bad)
    assert str(refused.value) == f"compare {bad}: {said}"
    # The tool says the same line, with its exit status for bad input.
    made = subprocess.run([tool, "compare", str(bad)], capture_output=True, text=True)
    assert (made.returncode, made.stderr) == (2, f"fringe: {refused.value}\n")
    # A document given instead of a file is read by the same checks.
    with pytest.raises(ValueError) as refused:
        fringe.compare(changed)
    assert str(refused.value) == f"compare records 0: {said}"


def test_a_compressed_result_file_reads_as_the_plain_one(tool, tmp_path, result_file):
    plain = tmp_path / "r.json"
    plain.write_text(json.dumps(result_file, indent=2))
    own = tmp_path / "own.json.gz"  # the tool's own compressed output
    made = subprocess.run([tool, "run", "sphere", "--dim", "2", "--algorithm", "ydse,random",
                           "--runs", "3", "--budget", "300", "--quiet", "--out", str(own)],
                          capture_output=True, text=True)
    if "writes no compressed files" in made.stderr:
        pytest.skip("built without zlib")
    assert made.returncode == 0, made.stderr
    renamed = tmp_path / "packed"  # compressed by gzip, under a name that does not say so
    renamed.write_bytes(gzip.compress(plain.read_bytes()))
    expected = repr(dict(fringe.compare(plain)))
    for path in (own, renamed):
        assert repr(dict(fringe.compare(path))) == expected, path
    cut = tmp_path / "cut.json.gz"
    cut.write_bytes(own.read_bytes()[:len(own.read_bytes()) // 2])
    with pytest.raises(ValueError) as refused:
        fringe.compare(cut)
    assert str(refused.value) == f"compare {cut}: is cut short: its gzip stream ends early"


# The address space of the child that reads, where the module is not built with the
# sanitizers (which reserve far more): a reader holding an endless input fails at once.
LIMITED = "libasan" not in os.environ.get("LD_PRELOAD", "")
WRITER = r"""
import sys
head, line = sys.argv[1].encode(), sys.argv[2].encode() * 4096
try:
    sys.stdout.buffer.write(head)
    while True:
        sys.stdout.buffer.write(line)
except (BrokenPipeError, OSError):
    pass
"""
READER = r"""
import fringe
try:
    fringe.compare("/dev/stdin")
except ValueError as e:
    print(e)
"""


def limit_memory():
    if LIMITED:
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


@pytest.mark.parametrize("head,line,said", [
    ("", "y\n", "is not JSON"),
    ('{"kind": "algorithm comparison", "functions": [', "1,\n",
     "functions goes on for more than 8388608 values, more than any run or list fringe writes"),
    ('{"kind": "algorithm comparison", "x": "', "x",
     "has a line longer than 64 MiB (line 1): not a record"),
])
def test_an_endless_pipe_is_refused_within_the_bound(head, line, said):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    with subprocess.Popen([sys.executable, "-c", WRITER, head, line],
                          stdout=subprocess.PIPE) as writer:
        child = subprocess.run([sys.executable, "-c", READER], stdin=writer.stdout,
                               capture_output=True, text=True, env=env,
                               preexec_fn=limit_memory, timeout=120)
        writer.stdout.close()  # the writer's next write fails, and it ends
    assert child.returncode == 0, child.stderr
    assert child.stdout == f"compare /dev/stdin: {said}\n", child.stdout + child.stderr
