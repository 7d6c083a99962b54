"""fringe.run and fringe.campaign: the command-line tool's runs and records."""
import json
import subprocess

import pytest

import fringe


def tool_json(tool, *arguments):
    out = subprocess.run([tool, *arguments, "--format", "json", "--quiet"], check=True,
                         capture_output=True, text=True).stdout
    # The tool writes non-finite reals as strings; the module gives them as floats.
    return json.loads(out, parse_constant=float)


def as_python(value):
    if isinstance(value, str) and value in ("inf", "-inf", "nan"):
        return float(value)
    if isinstance(value, list):
        return [as_python(v) for v in value]
    return value


def tool_records(doc):
    return [{k: as_python(v) for k, v in run.items()} for run in doc["runs"]]


def same_records(a, b):
    # repr compares floats bit for bit and NaN with NaN.
    return repr(a) == repr(b)


def test_run_records_are_the_tool_records(tool):
    doc = tool_json(tool, "run", "MF_f7", "--runs", "5")
    records = fringe.run("MF_f7", runs=5)
    assert len(records) == 5
    assert same_records(list(records), tool_records(doc))
    # The whole document but the command line, which Python's own call spells.
    assert {k: v for k, v in records.report.items() if k != "arguments"} == {
        k: v for k, v in doc.items() if k != "arguments"}


@pytest.mark.parametrize("arguments,kwargs", [
    (["--objectives", "UF_f1,MV_f29,MV_f44", "--runs", "3", "--max-iter", "200", "--seed", "7",
      "--budget", "3001"],
     dict(objectives="UF_f1,MV_f29,MV_f44", runs=3, max_iter=200, seed=7, budget=3001)),
    (["--objectives", "rosenbrock,dixon_price", "--runs", "2", "--np", "9", "--dim", "5", "--lb",
      "-3", "--ub", "4", "--target", "0.5", "--seed", "18446744073709551615"],
     dict(objectives=["rosenbrock", "dixon_price"], runs=2, np=9, dim=5, lb=-3, ub=4, target=0.5,
          seed=2**64 - 1)),
    (["--objectives", "sphere,bbob_f8", "--dims", "2,5", "--runs", "3", "--budget", "400",
      "--model-constants", "I=0.5,Lambda=-3,Delta=1e40"],
     dict(objectives="sphere,bbob_f8", dims=[2, 5], runs=3, budget=400,
          model_constants={"I": 0.5, "Lambda": -3, "Delta": 1e40})),
])
def test_campaign_records_are_the_tool_records(tool, arguments, kwargs):
    doc = tool_json(tool, "campaign", *arguments)
    assert same_records(list(fringe.campaign(**kwargs)), tool_records(doc))


def test_max_iter_is_one_rule_for_the_tool_and_python(tool):
    # 1 is the set-up alone everywhere; 0 is refused everywhere.
    doc = tool_json(tool, "run", "MF_f7", "--runs", "3", "--max-iter", "1")
    records = fringe.run("MF_f7", runs=3, max_iter=1)
    assert same_records(list(records), tool_records(doc))
    assert {r["iterations"] for r in records} == {0}
    assert fringe.minimize(lambda x: float(x @ x), -1, 1, 2, max_iter=1).evaluations == 30
    refused = subprocess.run([tool, "run", "MF_f7", "--max-iter", "0"], capture_output=True,
                             text=True)
    assert refused.returncode == 2 and "--max-iter 0:" in refused.stderr
    with pytest.raises(ValueError, match="--max-iter 0: expected a whole number from 1"):
        fringe.run("MF_f7", max_iter=0)  # the tool's own words
    with pytest.raises(ValueError, match="Max_iter must be at least 1"):
        fringe.minimize(lambda x: 0.0, -1, 1, 2, max_iter=0)


def test_records_do_not_depend_on_the_threads():
    one = fringe.campaign(objectives="MF_f6,UV_f14", runs=6, max_iter=150, jobs=1)
    assert same_records(list(one), list(fringe.campaign(objectives="MF_f6,UV_f14", runs=6,
                                                        max_iter=150, jobs=5)))


def test_records_as_a_table():
    records = fringe.campaign(objectives="UF_f2,MF_f5", runs=4, max_iter=100)
    table = records.to_pandas()
    assert table.shape[0] == 8
    assert list(table.columns[:6]) == ["algorithm", "function", "n", "instance", "run",
                                       "start_state"]
    assert list(table["function"]) == ["UF_f2"] * 4 + ["MF_f5"] * 4
    assert table["best_fitness"].tolist() == [r["best_fitness"] for r in records]


def test_catalogue_runs_release_the_gil():
    # While the runs are made on another thread, this one runs Python code to the end: it
    # could not while the runs held the GIL.
    import threading
    import time

    started = threading.Event()
    done = []

    def work():
        started.set()
        done.append(fringe.campaign(objectives="all", runs=40, max_iter=300, jobs=1))

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    time.sleep(0.05)  # into the runs
    steps = 0
    for _ in range(100000):
        steps += 1
    assert worker.is_alive()
    worker.join()
    assert len(done[0]) == 19 * 40



def test_compare_reads_coco_and_iohprofiler_data_as_the_tool_does(tool, tmp_path):
    study = ["campaign", "--objectives", "bbob_f1,bbob_f21", "--dims", "2", "--instances", "1-3",
             "--runs", "1", "--budget", "500n", "--algorithm", "ydse,random", "-q"]
    for extra in (["--out", "r.json"], ["--format", "coco", "--out", "coco"],
                  ["--format", "iohprofiler", "--out", "ioh"]):
        subprocess.run([tool] + study + extra, cwd=tmp_path, check=True)

    def rows(comparison):
        return sorted((r["algorithm"], r["function"], r["n"], r["runs"], r["successes"],
                       r["ert"]) for r in comparison["pooled"])

    own = rows(fringe.compare(str(tmp_path / "r.json")))
    assert len(own) == 4
    for data in ("coco", "ioh"):
        assert rows(fringe.compare(str(tmp_path / data))) == own, data
    (tmp_path / "empty").mkdir()
    with pytest.raises(ValueError, match="is not COCO or IOHprofiler data"):
        fringe.compare(str(tmp_path / "empty"))
    with pytest.raises(ValueError, match="algorithm (ydse|random) is in two sources"):
        fringe.compare(str(tmp_path / "r.json"), str(tmp_path / "coco"))
