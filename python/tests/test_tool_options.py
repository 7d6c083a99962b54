"""fringe.run, fringe.campaign and fringe.compare against the tool: every option by name,
across the suites (catalogue, scalable at moved instances, bbob) and the algorithms."""
import json
import math
import subprocess

import pytest

import fringe


def tool_document(tool, tmp_path, arguments):
    out = tmp_path / "tool.json"
    subprocess.run([tool, *arguments, "--format", "json", "--quiet", "--out", str(out)],
                   check=True, capture_output=True, text=True)
    return json.loads(out.read_text())


def as_python(value):
    """The tool's JSON as the module gives it: its strings for non-finite reals as floats."""
    if isinstance(value, str) and value in ("inf", "-inf", "nan"):
        return float(value)
    if isinstance(value, list):
        return [as_python(v) for v in value]
    if isinstance(value, dict):
        return {k: as_python(v) for k, v in value.items()}
    return value


def tool_records(doc):
    if doc.get("kind") == "algorithm comparison":
        return [as_python(r) for r in doc["runs"]]
    return [{"objective": o["name"], **as_python(run)} for o in doc["objectives"]
            for run in o["runs"]]


def assert_same(a, b):
    # repr shows every bit of a float (and NaN as nan): equal reprs are equal records.
    assert len(a) == len(b)
    for x, y in zip(a, b):
        assert list(x) == list(y)
        for key in x:
            assert repr(x[key]) == repr(y[key]), key


# Each row: the tool's command line, then the same as fringe.run/campaign arguments.
CONFIGURATIONS = [
    pytest.param(
        ["run", "MF_f7", "--runs", "3", "--max-iter", "120", "--np", "12", "--seed", "5"],
        ("run", "MF_f7", dict(runs=3, max_iter=120, np=12, seed=5)), id="catalogue"),
    pytest.param(
        # 10/3 needs all 17 digits: a shorter text of it is another box and other records.
        ["run", "sphere", "--dim", "3", "--instance", "4", "--lb", "-2", "--ub",
         "3.3333333333333335", "--target", "0.1", "--runs", "3", "--max-iter", "60", "--np", "8"],
        ("run", "sphere", dict(dim=3, instance=4, lb=-2, ub=10 / 3, target=0.1, runs=3,
                               max_iter=60, np=8)), id="scalable-box-target"),
    pytest.param(
        ["campaign", "--objectives", "rastrigin,rosenbrock", "--dims", "2,5", "--instances",
         "1-3", "--runs", "2", "--budget", "300n", "--generator", "mt64", "--tol", "1e-3",
         "--seed", "18446744073709551615"],
        ("campaign", None, dict(objectives=["rastrigin", "rosenbrock"], dims=[2, 5],
                                instances=(1, 3), runs=2, budget_per_n=300, generator="mt64",
                                tol=1e-3, seed=2**64 - 1)), id="scalable-moved"),
    pytest.param(
        ["run", "bbob_f8", "--dim", "5", "--runs", "2", "--budget", "1e2n"],
        ("run", "bbob_f8", dict(dim=5, runs=2, budget="1e2n")), id="bbob-default-year"),
    pytest.param(
        ["campaign", "--objectives", "schwefel_2_22", "--origin-check", "--instances", "1-2",
         "--dim", "4", "--runs", "2", "--max-iter", "50"],
        ("campaign", None, dict(objectives="schwefel_2_22", origin_check=True, instances="1-2",
                                dim=4, runs=2, max_iter=50)), id="origin-check"),
    pytest.param(
        ["campaign", "--objectives", "bbob_f3,bbob_f21", "--dim", "2", "--year", "2013",
         "--runs", "1", "--budget", "500", "--jobs", "3"],
        ("campaign", None, dict(objectives="bbob_f3,bbob_f21", dim=2, year=2013, runs=1,
                                budget=500, jobs=3)), id="bbob-year"),
    pytest.param(
        ["run", "MV_f29", "--algorithm", "ydse,random,de", "--runs", "3", "--budget", "2000",
         "--seed", "11"],
        ("run", "MV_f29", dict(algorithms=["ydse", "random", "de"], runs=3, budget=2000,
                               seed=11)), id="catalogue-algorithms"),
    pytest.param(
        ["campaign", "--objectives", "bbob_f1,bbob_f15,ellipsoid", "--dims", "2,3",
         "--instances", "1-2", "--algorithm", "ydse,cmaes,random", "--targets", "1e2,1,1e-2",
         "--budget", "2e2n", "--runs", "2", "--seed", "99", "--np", "10"],
        ("campaign", None, dict(objectives="bbob_f1,bbob_f15,ellipsoid", dims=(2, 3),
                                instances=range(1, 3), algorithms="ydse,cmaes,random",
                                targets=[1e2, 1, 1e-2], budget="2e2n", runs=2, seed=99,
                                np=10)), id="suites-algorithms-targets"),
    pytest.param(
        ["campaign", "--objectives", "bbob_f1,sphere", "--dim", "2", "--runs", "2",
         "--budget", "300", "--algorithm", "ydse,random", "--sweep", "np=8,16;I=0.01,0.2"],
        ("campaign", None, dict(objectives="bbob_f1,sphere", dim=2, runs=2, budget=300,
                                algorithms="ydse,random",
                                sweep={"np": [8, 16], "I": [0.01, 0.2]})), id="sweep"),
]


def made(call):
    command, name, kwargs = call
    needed = kwargs.get("algorithms", [])
    needed = needed.split(",") if isinstance(needed, str) else needed
    missing = set(needed) - set(fringe.available_algorithms())
    if missing:
        pytest.skip(f"not in this build: {sorted(missing)}")
    return fringe.run(name, **kwargs) if command == "run" else fringe.campaign(**kwargs)


@pytest.mark.parametrize("arguments,call", CONFIGURATIONS)
def test_records_are_the_tools_bit_for_bit(tool, tmp_path, arguments, call):
    records = made(call)
    doc = tool_document(tool, tmp_path, arguments)
    assert_same(list(records), tool_records(doc))
    assert records.to_pandas().shape[0] == len(records)
    if "comparison" in doc:
        # The statistics too, from the records as from the tool's file.
        expected = as_python(doc["comparison"])
        assert repr(dict(fringe.compare(records))) == repr(expected)
        assert repr(dict(fringe.compare(tmp_path / "tool.json"))) == repr(expected)


def test_compare_over_files_of_separate_algorithms(tool, tmp_path):
    common = ["campaign", "--objectives", "sphere,bbob_f2", "--dim", "3", "--instances", "1-2",
              "--runs", "4", "--budget", "300n", "--seed", "3"]
    paths = []
    for algorithm in ("ydse", "random"):
        path = tmp_path / f"{algorithm}.json"
        subprocess.run([tool, *common, "--algorithm", algorithm, "--quiet", "--out", str(path)],
                       check=True, capture_output=True)
        paths.append(path)
    joint = fringe.campaign(objectives="sphere,bbob_f2", dim=3, instances="1-2", runs=4,
                            budget_per_n=300, seed=3, algorithms=["ydse", "random"])
    statistics = fringe.compare(*paths)
    # Each algorithm's runs do not depend on the others': two files are the joint run.
    assert repr(dict(statistics)) == repr(dict(fringe.compare(joint)))
    assert repr(dict(statistics)) == repr(dict(fringe.compare([str(p) for p in paths])))
    pooled = statistics.pooled_frame()
    assert list(pooled["algorithm"]) == ["ydse", "random"] * 2
    assert set(pooled.columns) >= {"ert", "ert_lower", "ert_upper", "successes", "runs"}
    tests = statistics.tests_frame()
    assert list(tests["function"]) == ["sphere", "bbob_f2"]
    assert all(0 <= p <= 1 for p in tests["holm_p"])
    assert set(tests["verdict"]) <= {"ydse better", "random better", "no significant difference"}


def test_compare_refuses_what_the_tool_refuses(tmp_path):
    a = fringe.run("sphere", dim=2, runs=2, budget=200, algorithms="ydse")
    b = fringe.run("sphere", dim=2, runs=2, budget=300, algorithms="random")
    with pytest.raises(ValueError, match="compare"):
        fringe.compare(a, b)
    with pytest.raises(ValueError, match="compare"):
        fringe.compare(a, a)  # one algorithm twice
    # A run of the model alone is a result file like any other; the model's document of
    # earlier versions (no traces) is refused, naming what wrote it.
    assert fringe.compare(fringe.run("sphere", dim=2, runs=2, budget=200)).tests_frame().empty
    old = tmp_path / "old.json"
    old.write_text('{"program": "fringe", "version": "0.1.0", "command": "run", "objectives": []}')
    with pytest.raises(ValueError, match="fringe 0.1.0's run or campaign without --algorithm"):
        fringe.compare(old)
    with pytest.raises(ValueError, match=str(tmp_path / "none.json")):
        fringe.compare(tmp_path / "none.json")
    with pytest.raises(TypeError, match=r"sources\[0\]"):
        fringe.compare(7)
    with pytest.raises(ValueError, match="no result files"):
        fringe.compare()


@pytest.mark.parametrize("name,n,instance", [
    ("bbob_f1", 2, 1), ("bbob_f7", 5, 3), ("bbob_f24", 10, 2), ("rastrigin", 3, 0),
    ("ellipsoid", 4, 5), ("MF_f7", 2, 0),
])
def test_evaluate_reaches_every_suite(name, n, instance):
    problem = fringe.problem(name, n, instance)
    x = [0.25 * (j + 1) - 0.6 for j in range(n)]
    assert repr(fringe.evaluate(name, x, instance=instance)) == repr(problem.evaluate(x))
    rows = [x, [0.1] * n]
    assert fringe.evaluate(name, rows, instance=instance).tolist() == \
        problem.evaluate(rows).tolist()
    if name.startswith("bbob"):
        assert math.isfinite(fringe.evaluate(name, x, instance=instance))


@pytest.mark.parametrize("kwargs,argument,message", [
    (dict(budget="1e4x"), "budget", "--budget 1e4x"),
    (dict(budget=100, budget_per_n=10), "budget and budget_per_n", "one of them"),
    (dict(year=1999), "year", "--year 1999"),
    (dict(year=2018, instance=20), "instance", "--instance 20"),
    (dict(generator="pcg"), "generator", "--generator pcg"),
    (dict(algorithms="ydse,nope"), "algorithms", "unknown algorithm 'nope'"),
    (dict(targets=[1, -1]), "targets", "--targets"),
    (dict(dim=1), "dim", "--dim 1"),
    (dict(instances="5-2"), "instances", "--instances 5-2"),
    (dict(target=1.0, tol=1e-3), "", "--t"),
])
def test_bad_options_name_the_argument(kwargs, argument, message):
    with pytest.raises(ValueError) as info:
        fringe.run("bbob_f1", runs=1, **kwargs)
    assert str(info.value).startswith(argument)
    assert message in str(info.value)


@pytest.mark.parametrize("kwargs,argument", [
    (dict(runs=2.5), "runs"), (dict(lb="0"), "lb"), (dict(dims=[2, "x"]), "dims"),
    (dict(instances=object()), "instances"), (dict(algorithms=[1]), "algorithms"),
])
def test_wrong_types_name_the_argument(kwargs, argument):
    with pytest.raises(TypeError, match=argument):
        fringe.campaign(objectives="sphere", **kwargs)
