"""The tool's outputs load as tidy data: pandas and the csv module read the CSV files (the
manifest lines start with "#") and get back every real bit for bit (pandas with
float_precision="round_trip": its default parser is off by one ulp on many values), and
every numeric JSON field is a number or null, so the columns come out numeric even where a
value is infinite or NaN.

Usage: python3 test_cli_tidy_data.py PATH_TO_FRINGE
"""
import csv
import json
import math
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import pandas as pd

fringe = sys.argv[1]
folder = Path(tempfile.mkdtemp(prefix="fringe-tidy-"))


def run(*args):
    subprocess.run([fringe, *args, "--quiet"], cwd=folder, check=True, stdout=subprocess.DEVNULL)


# A target some runs reach early (their history ends there), a plain run, and a box so wide
# that every value overflows (inf and NaN in the records).
run("campaign", "--objectives", "MF_f7, UF_f2", "--runs", "5", "--max-iter", "60",
    "--target", "3.5", "--out", "r.csv", "--history", "h.csv")
run("campaign", "--objectives", "MF_f7, UF_f2", "--runs", "5", "--max-iter", "60",
    "--target", "3.5", "--out", "r.json")
run("run", "MF_f7", "--runs", "3", "--max-iter", "20", "--lb", "-1e300", "--ub", "1e300",
    "--out", "wide.json", "--history", "wide.csv")
# A comparison (in a build with its statistics): runs that reach --tol early and runs that
# never do, with its result file.
comparisons = "Boost.Math: yes" in subprocess.run([fringe, "--version"], check=True,
                                                  capture_output=True, text=True).stdout
for out in ["c.csv", "c.json"] if comparisons else []:
    run("campaign", "--objectives", "sphere,MF_f7", "--dims", "2", "--instances", "0-1",
        "--algorithm", "ydse,random", "--runs", "4", "--budget", "600", "--tol", "1e-3",
        "--out", out)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def read_csv(name):
    """A CSV file as the README says to read it."""
    return pd.read_csv(folder / name, comment="#", float_precision="round_trip")


def bits(value):
    return struct.pack("<d", value)


def check_bit_equal(name, frame, columns):
    """Every real pandas read is the one the text holds, to the last bit."""
    with open(folder / name, newline="") as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
    check(len(rows) == len(frame), f"{name}: csv.DictReader read {len(rows)} rows")
    off = 0
    for column in columns:
        for text, value in zip((row[column] for row in rows), frame[column]):
            written = float(text) if text else math.nan
            if math.isnan(written):
                off += not math.isnan(value)
            else:
                off += bits(written) != bits(float(value))
    check(off == 0, f"{name}: {off} reals read back other than written")


for name in ["h.csv", "wide.csv"]:
    history = read_csv(name)
    check(list(history.columns) == ["objective", "n", "instance", "run", "evaluations",
                                       "best_fitness", "error"],
          f"{name}: columns {list(history.columns)}")
    for column in ["run", "evaluations"]:
        check(pd.api.types.is_integer_dtype(history[column]), f"{name}: {column} not integer")
    for column in ["best_fitness", "error"]:
        check(pd.api.types.is_float_dtype(history[column]), f"{name}: {column} not numeric")
    check_bit_equal(name, history, ["best_fitness", "error"])
    # Each run's history ends at its last evaluation.
    for (objective, k), group in history.groupby(["objective", "run"]):
        check(group["evaluations"].is_monotonic_increasing, f"{name}: {objective} {k} order")

records = read_csv("r.csv")
for column in ["best_fitness", "error", "evaluations", "x0", "x1"]:
    check(pd.api.types.is_numeric_dtype(records[column]), f"r.csv: {column} not numeric")
check_bit_equal("r.csv", records, ["best_fitness", "error", "x0", "x1"])
h = read_csv("h.csv")
last = h.groupby(["objective", "run"])["evaluations"].max().reset_index()
merged = last.merge(records, on=["objective", "run"], suffixes=("_history", ""))
check((merged["evaluations_history"] == merged["evaluations"]).all(),
      "a history does not end at its run's last evaluation")

plain = pd.DataFrame(json.loads((folder / "r.json").read_text())["runs"])
check(len(plain) == len(records), f"r.json: {len(plain)} runs")
for column in ["best_fitness", "error", "evaluations", "start_state", "target_evaluations"]:
    check(pd.api.types.is_numeric_dtype(plain[column]), f"r.json: {column} not numeric")

# Where every value is infinite, pandas sees a column of nulls; what matters is that no
# value is a string and the reason stands beside each null.
doc = json.loads((folder / "wide.json").read_text())
runs = pd.DataFrame(doc["runs"])
check(len(runs) == 3, f"wide.json: {len(runs)} runs")
for column in ["best_fitness", "error"]:
    check(all(v is None or isinstance(v, (int, float)) for v in runs[column]),
          f"wide.json: {column} holds a string")
    check(pd.to_numeric(runs[column]).isna().all(), f"wide.json: {column} not null")
    check(runs[column + "_nonfinite"].isin(["inf", "-inf", "nan"]).all(),
          f"wide.json: no reason beside a null {column}")
summary = doc["summary"][0]
check(summary["ert"] is None and summary["ert_nonfinite"] == "inf", "wide.json: ert")

# The comparison's CSV: a row per run with integer counts and exact reals, the same runs as
# its result file; a run that never reached --tol has no target_evaluations (NaN to pandas).
def check_comparison_csv():
    comparison = read_csv("c.csv")
    check(list(comparison.columns) == ["algorithm", "function", "n", "instance", "run", "seed",
                                       "budget", "evaluations", "best_fitness", "error", "stop",
                                       "target_evaluations", "stopping_tolerance"],
          f"c.csv: columns {list(comparison.columns)}")
    check(len(comparison) == 2 * 2 * 2 * 4, f"c.csv: {len(comparison)} rows")
    for column in ["n", "instance", "run", "seed", "budget", "evaluations"]:
        check(pd.api.types.is_integer_dtype(comparison[column]), f"c.csv: {column} not integer")
    for column in ["best_fitness", "error", "target_evaluations", "stopping_tolerance"]:
        check(pd.api.types.is_float_dtype(comparison[column]), f"c.csv: {column} not numeric")
    check_bit_equal("c.csv", comparison, ["best_fitness", "error"])
    reached = comparison["target_evaluations"].notna()
    check(reached.any() and not reached.all(), "c.csv: every run or no run reached --tol")
    result_runs = json.loads((folder / "c.json").read_text())["runs"]
    result = pd.DataFrame(result_runs)
    for column in ["algorithm", "function", "n", "instance", "run", "evaluations", "best_fitness",
                   "error", "stop"]:
        check(list(comparison[column]) == list(result[column]), f"c.csv: {column} is not c.json's")
    seeds = [r["start_state"] if "start_state" in r else r["seed"] for r in result_runs]
    check([int(v) for v in comparison["seed"]] == seeds, "c.csv: seed is not c.json's")


if comparisons:
    check_comparison_csv()

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
