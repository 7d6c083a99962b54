"""The tool's outputs load as tidy data: pandas and the csv module read the CSV files (the
manifest lines start with "#"), and every numeric JSON field is a number or null, so the
columns come out numeric even where a value is infinite or NaN.

Usage: python3 test_cli_tidy_data.py PATH_TO_FRINGE
"""
import csv
import json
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

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


for name in ["h.csv", "wide.csv"]:
    history = pd.read_csv(folder / name, comment="#")
    check(list(history.columns) == ["objective", "n", "instance", "run", "evaluations",
                                       "best_fitness", "error"],
          f"{name}: columns {list(history.columns)}")
    for column in ["run", "evaluations"]:
        check(pd.api.types.is_integer_dtype(history[column]), f"{name}: {column} not integer")
    for column in ["best_fitness", "error"]:
        check(pd.api.types.is_float_dtype(history[column]), f"{name}: {column} not numeric")
    with open(folder / name, newline="") as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
    check(len(rows) == len(history), f"{name}: csv.DictReader read {len(rows)} rows")
    # Each run's history ends at its last evaluation.
    for (objective, k), group in history.groupby(["objective", "run"]):
        check(group["evaluations"].is_monotonic_increasing, f"{name}: {objective} {k} order")

records = pd.read_csv(folder / "r.csv", comment="#")
for column in ["best_fitness", "error", "evaluations", "x0", "x1"]:
    check(pd.api.types.is_numeric_dtype(records[column]), f"r.csv: {column} not numeric")
h = pd.read_csv(folder / "h.csv", comment="#")
last = h.groupby(["objective", "run"])["evaluations"].max().reset_index()
merged = last.merge(records, on=["objective", "run"], suffixes=("_history", ""))
check((merged["evaluations_history"] == merged["evaluations"]).all(),
      "a history does not end at its run's last evaluation")

plain = pd.json_normalize(json.loads((folder / "r.json").read_text())["objectives"],
                          record_path="runs")
for column in ["best_fitness", "error", "evaluations", "start_state", "target_evaluations"]:
    check(pd.api.types.is_numeric_dtype(plain[column]), f"r.json: {column} not numeric")

# Where every value is infinite, pandas sees a column of nulls; what matters is that no
# value is a string and the reason stands beside each null.
doc = json.loads((folder / "wide.json").read_text())
runs = pd.json_normalize(doc["objectives"], record_path="runs")
for column in ["best_fitness", "error"]:
    check(all(v is None or isinstance(v, (int, float)) for v in runs[column]),
          f"wide.json: {column} holds a string")
    check(pd.to_numeric(runs[column]).isna().all(), f"wide.json: {column} not null")
    check(runs[column + "_nonfinite"].isin(["inf", "-inf", "nan"]).all(),
          f"wide.json: no reason beside a null {column}")
summary = doc["objectives"][0]["summary"]
check(summary["ert"] is None and summary["ert_nonfinite"] == "inf", "wide.json: ert")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
