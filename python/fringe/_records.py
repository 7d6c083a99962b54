"""Records: the runs of an experiment (or the catalogue's rows) as a list of dicts."""

__all__ = ["Records"]


class Records(list):
    """Records of an experiment: a list of dicts, one per run (or per catalogue row).

    For an experiment, each dict holds the objective's name and the fields of the
    command-line tool's JSON record of the run; ``report`` holds the tool's whole JSON
    report (manifest, settings, per-objective summaries and runs) as Python values.
    """

    report = None

    def to_pandas(self):
        """The records as a pandas DataFrame, one row per record (needs pandas)."""
        import pandas
        return pandas.DataFrame(list(self))
