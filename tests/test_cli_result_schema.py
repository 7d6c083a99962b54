"""Every result file the tool writes holds to docs/result-file.schema.json: the model alone
and several algorithms, one function and suites, budgets per n, an absolute target, COCO's
year, the long-period generator, values that overflow, merged shards and a resumed journal.
A field the writer adds or drops without the schema (and so without its description) fails
here.

Usage: python3 test_cli_result_schema.py PATH_TO_FRINGE PATH_TO_SCHEMA
"""
import json
import subprocess
import sys
import tempfile
from pathlib import Path

import jsonschema

fringe, schema_path = sys.argv[1], sys.argv[2]
folder = Path(tempfile.mkdtemp(prefix="fringe-schema-"))
schema = json.loads(Path(schema_path).read_text())
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

version = subprocess.run([fringe, "--version"], check=True, capture_output=True, text=True).stdout
others = "de,cmaes,random" if "pagmo2: 2" in version else "random"

CASES = {
    "run": ["run", "MF_f7", "--runs", "3", "--max-iter", "40"],
    "budget raising Max_iter": ["run", "rastrigin", "--dim", "5", "--instance", "2", "--runs", "2",
                                "--max-iter", "3", "--budget", "700"],
    "campaign of suites": ["campaign", "--objectives", "sphere,rastrigin,salomon", "--dims", "2,4",
                           "--instances", "0-2", "--runs", "2", "--budget", "50n", "--np", "8"],
    "absolute target and history": ["campaign", "--objectives", "MF_f7,UF_f2", "--runs", "3",
                                    "--max-iter", "60", "--target", "3.5", "--history", "h.csv"],
    "values that overflow": ["run", "MF_f7", "--runs", "2", "--max-iter", "10", "--lb", "-1e300",
                             "--ub", "1e300"],
    "mt64": ["run", "ellipsoid", "--dim", "3", "--instance", "1", "--runs", "2",
             "--generator", "mt64", "--budget", "300"],
    "algorithms": ["campaign", "--objectives", "sphere,rosenbrock", "--dims", "2,3", "--runs", "3",
                   "--budget", "40n", "--algorithm", "ydse," + others, "--tol", "1e-3"],
    "bbob year": ["campaign", "--objectives", "bbob_f1,bbob_f15", "--dims", "2", "--year", "2023",
                  "--runs", "1", "--budget", "30n", "--algorithm", "ydse,random"],
    "ladder": ["run", "UF_f2", "--runs", "2", "--budget", "300", "--targets", "1,1e-2,0"],
    "sweep": ["campaign", "--objectives", "bbob_f1,sphere", "--dims", "2", "--runs", "2",
              "--budget", "200", "--sweep", "np=8,16;I=0.01,0.2", "--algorithm", "ydse,random"],
}

failures = []


def check(name, path):
    doc = json.loads(path.read_text())
    errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.absolute_path))
    for e in errors[:3]:
        failures.append(f"{name}: {'/'.join(map(str, e.absolute_path))}: {e.message[:300]}")
    return doc


for name, args in CASES.items():
    out = folder / (name.replace(" ", "_") + ".json")
    subprocess.run([fringe, *args, "--out", str(out), "--quiet"], cwd=folder, check=True)
    check(name, out)

# Shards of a checkpointed campaign, merged; and a journal resumed to its end.
common = ["campaign", "--objectives", "MF_f21,UV_f16", "--runs", "4", "--max-iter", "20",
          "--quiet"]
for i in (1, 2):
    subprocess.run([fringe, *common, "--shard", f"{i}/2", "--out", f"s{i}.shard", "--format", "json"], cwd=folder,
                   check=True)
subprocess.run([fringe, "merge", "s1.shard", "s2.shard", "--out", "merged.json"],
               cwd=folder, check=True)
check("merged shards", folder / "merged.json")
subprocess.run([fringe, *common, "--checkpoint", "j.journal", "--out", "journal.json"],
               cwd=folder, check=True)
check("checkpointed", folder / "journal.json")

# The schema is no blank cheque: it refuses what the writer must never put.
doc = json.loads((folder / "run.json").read_text())
for label, change in [
        ("a stop no run has", lambda d: d["runs"][0].update(stop="algorithm")),
        ("a number as a string", lambda d: d["runs"][0].update(best_fitness="inf")),
        ("a model run without its start state", lambda d: d["runs"][0].pop("start_state")),
        ("another format", lambda d: d.update(format_version=1)),
        ("a field the description lacks", lambda d: d["settings"].update(jobs=4))]:
    copy = json.loads(json.dumps(doc))
    change(copy)
    if validator.is_valid(copy):
        failures.append(f"the schema takes {label}")

for line in failures:
    print(line)
checked = len(CASES) + 2 + 5
print(f"{checked - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
