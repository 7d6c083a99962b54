"""fringe.run and fringe.campaign with algorithms={"mine": solver, ...}: a Python solver
through the harness's recorder, beside the built-in algorithms."""
import numpy as np
import pytest

import fringe


def es(problem, budget, rng):
    """A (1+1)-ES with the one-fifth rule, restarting when its step has shrunk away."""
    lo, hi = problem.lower, problem.upper
    while True:
        x = lo + (hi - lo) * rng.random(problem.dim)
        f, s = problem(x), 0.3
        while s > 1e-12:
            y = np.clip(x + s * (hi - lo) * rng.standard_normal(problem.dim), lo, hi)
            g = problem(y)
            if g <= f:
                x, f, s = y, g, s * 1.5
            else:
                s *= 1.5 ** -0.25


CAMPAIGN = dict(objectives="sphere,rastrigin,bbob_f8", dims=[2, 5], instances=(1, 2), runs=3,
                budget=500)


def test_a_solver_runs_as_the_built_in_algorithms_do():
    records = fringe.campaign(algorithms={"es": es, "ydse": None, "random": None}, **CAMPAIGN)
    plain = fringe.campaign(algorithms="ydse,random", **CAMPAIGN)
    # Adding a solver changes no other algorithm's runs.
    assert repr([r for r in records if r["algorithm"] != "es"]) == repr(list(plain))
    mine = [r for r in records if r["algorithm"] == "es"]
    assert len(mine) == 3 * 2 * 2 * 3
    for r in mine:
        # The recorder's account: the budget exact, a stop at the success target only.
        if r["stop"] == "target":
            assert r["evaluations"] == r["target_evaluations"] <= 500 and r["error"] <= 1e-8
        else:
            assert r["stop"] == "budget" and r["evaluations"] == 500
        assert r["trace_best"][-1] == r["best_fitness"]
    assert any(r["stop"] == "target" for r in mine)
    assert len({r["parameters"]["seed"] for r in mine}) == len(mine)
    # The same records on one thread and on many, and the tool's statistics over them.
    again = fringe.campaign(algorithms={"es": es, "ydse": None}, jobs=1, **CAMPAIGN)
    assert repr([r for r in again if r["algorithm"] == "es"]) == repr(mine)
    stats = fringe.compare(records)
    assert "es" in {row["algorithm"] for row in stats["pooled"]}


def test_a_solver_cannot_evaluate_past_its_end_or_a_malformed_point():
    def swallows(problem, budget, rng):
        for _ in range(3 * budget):
            try:
                problem(problem.lower)
            except fringe.RunEnded:
                pass

    def quits(problem, budget, rng):
        for _ in range(budget // 4):
            problem(problem.upper)

    for solver, stop, evaluations in ((swallows, "budget", 100), (quits, "iterations", 25)):
        runs = fringe.run("sphere", dim=3, runs=2, budget=100, algorithms={"s": solver})
        assert [(r["evaluations"], r["stop"]) for r in runs] == [(evaluations, stop)] * 2

    def point(x):
        return lambda problem, budget, rng: problem(x(problem))

    for x, words in ((lambda p: np.zeros(p.dim + 1), "bad evaluated a point of 4 coordinates"),
                     (lambda p: p.upper + 1, "bad evaluated a point whose coordinate 0 is"),
                     (lambda p: [[0.0] * p.dim], "a solver evaluated an array of 2 dimensions"),
                     (lambda p: "x", "a solver evaluated a str")):
        with pytest.raises(ValueError, match=words):
            fringe.run("sphere", dim=3, runs=2, budget=100, algorithms={"bad": point(x)})

    def fails(problem, budget, rng):
        raise KeyError("oops")

    with pytest.raises(RuntimeError, match=r"^fails: KeyError: 'oops'$"):
        fringe.run("sphere", dim=3, runs=2, budget=100, algorithms={"fails": fails})
    with pytest.raises(ValueError, match="algorithm name 'de' is a built-in algorithm's"):
        fringe.run("sphere", runs=2, budget=100, algorithms={"de": es})
    with pytest.raises(TypeError, match="algorithms: x must be a callable solver"):
        fringe.run("sphere", runs=2, budget=100, algorithms={"x": 3})


class _Ended(Exception):
    pass


class _ByHand:
    """A function of fringe.problem as a solver sees it, counted by hand: the budget, the
    success target (known minimum + tol) and the best, as the recorder keeps them."""

    def __init__(self, f, budget, tol=1e-8):
        self.f, self.budget, self.target = f, budget, f.minimum + tol
        self.dim, self.lower, self.upper = f.n, np.asarray(f.lb), np.asarray(f.ub)
        self.evaluations, self.best_value, self.best_position, self.trace = 0, np.inf, None, []

    def __call__(self, x):
        if self.evaluations == self.budget:
            raise _Ended
        value = float(self.f(np.asarray(x, dtype=float)))
        self.evaluations += 1
        if value < self.best_value:
            self.best_value, self.best_position = value, [float(v) for v in x]
            self.trace.append(self.evaluations)
            if value <= self.target:
                raise _Ended
        return value


def test_a_solvers_records_are_the_solver_driven_by_hand_on_the_same_seed_and_budget():
    # minimize takes the built-in algorithms only; the same solver on the run's own seed
    # (numpy's default_rng) and budget, driven by hand on the same function and instance,
    # makes the record's run evaluation for evaluation.
    for name, dim in (("sphere", 2), ("rastrigin", 5), ("bbob_f8", 3)):
        runs = fringe.run(name, dim=dim, runs=3, budget=300, algorithms={"es": es})
        for r in runs:
            hand = _ByHand(fringe.problem(name, dim, r["instance"]), 300)
            with pytest.raises(_Ended):
                es(hand, 300, np.random.default_rng(r["seed"]))
            assert (hand.evaluations, hand.best_value, hand.best_position) == (
                r["evaluations"], r["best_fitness"], list(r["best_position"])), (name, r["run"])
            assert hand.trace == list(r["trace_evaluations"]), (name, r["run"])
            assert r["stop"] == ("target" if hand.best_value <= hand.target else "budget")


def test_saved_records_go_into_the_tools_compare_and_report_beside_its_own_runs(tmp_path, tool):
    import subprocess
    records = fringe.campaign(algorithms={"es": es}, **CAMPAIGN)
    for name in ["mine.json", "mine.json.gz"]:
        fringe.save(records, tmp_path / name)
        assert fringe.compare(str(tmp_path / name)) == fringe.compare(records)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["mine.json", "mine.json.gz"]
    subprocess.run([tool, "campaign", "--objectives", CAMPAIGN["objectives"], "--dims", "2,5",
                    "--instances", "1-2", "--runs", "3", "--budget", "500", "--algorithm",
                    "ydse,random", "--out", str(tmp_path / "tool.json"), "-q"], check=True)
    both = subprocess.run([tool, "compare", str(tmp_path / "mine.json.gz"),
                           str(tmp_path / "tool.json")], capture_output=True, text=True)
    assert both.returncode == 0, both.stderr
    assert "algorithms es, ydse, random" in both.stdout
    report = subprocess.run([tool, "report", str(tmp_path / "mine.json"),
                             str(tmp_path / "tool.json"), "--out", str(tmp_path / "rep")],
                            capture_output=True, text=True)
    assert report.returncode == 0, report.stderr
    with pytest.raises(TypeError, match="records must be"):
        fringe.save([{"algorithm": "es"}], tmp_path / "x.json")
    with pytest.raises(OSError):
        fringe.save(records, tmp_path / "missing" / "x.json")
    assert not (tmp_path / "x.json").exists()
