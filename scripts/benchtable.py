#!/usr/bin/env python3
"""Reads Google Benchmark JSON files whose rows are named <subject>/<row>/ours and
<subject>/<row>/baseline and prints one table: row, ours, baseline, ratio, goal, met/missed."""
import json
import sys

# (subject/row prefix, figure, goal kind, goal value, goal text)
#   figure: "time" (cpu_time per iteration), "manual" (real_time: a figure the benchmark set
#   itself), or a counter name; goal kinds: ratio of ours to baseline at most / at least, our
#   figure at most (absolute), ours minus baseline at most; None for figures without a goal.
GOALS = [
    ("valueobject/", "time", "ratio_max", 3.0, "<= 3x"),
    ("wire/", "time", "ratio_max", 2.0, "<= 2x"),
    ("tone/generate", "time", "ratio_max", 1.5, "<= 1.5x"),
    ("tone/cpu10s", "manual", "ratio_max", 1.0, "<= 1x"),
    ("tone/change", "manual", "abs_max", 50e-3, "<= 50 ms"),
    ("tone/start", "manual", "abs_max", 50e-3, "<= 50 ms"),
    ("osc/cpu10s", "manual", "ratio_max", 1.0, "<= 1x"),
    ("osc/change", "manual", "abs_max", 50e-3, "<= 50 ms"),
    ("osc/", "time", "ratio_max", 1.5, "<= 1.5x"),
    ("peak/", "bytes_per_second", "ratio_min", 0.5, ">= 0.5x"),
    ("http/", "items_per_second", "ratio_min", 0.9, ">= 0.9x"),
    ("httprequest/get", "items_per_second", "ratio_min", 0.9, ">= 0.9x"),
    ("httprequest/poll304", "allocs", None, None, "-"),
    ("serial/", "bytes_per_second", "ratio_min", 0.9, ">= 0.9x"),
    ("serialport/", "bytes_per_second", "ratio_min", 0.8, ">= 0.8x"),
    ("keyboard/median", "manual", "abs_max", 1e-3, "<= 1 ms"),
    ("keyboard/p99", "manual", None, None, "-"),
    ("keyevents/median", "manual", "abs_max", 1e-3, "<= 1 ms"),
    ("keyevents/p99", "manual", None, None, "-"),
    ("mousestate/median", "manual", "abs_max", 1e-3, "<= 1 ms"),
    ("mousestate/p99", "manual", None, None, "-"),
    ("startup/window", "manual", "ratio_max", 1.3, "<= 1.3x"),
    ("startup/pluginload", "manual", None, None, "-"),
    ("startup/module", "manual", "abs_max", 20e-3, "<= 20 ms"),
    ("startup/rss", "MiB", "diff_max", 15.0, "<= +15 MB"),
    ("link/key-median", "manual", "ratio_max", 1.5, "<= 1.5x"),
    ("link/key-p99", "manual", None, None, "-"),
    ("link/key-3msg-median", "manual", None, None, "-"),
    ("link/out", "items_per_second", "ratio_min", 0.5, ">= 0.5x"),
    ("link/in", "items_per_second", "ratio_min", 0.5, ">= 0.5x"),
    ("link/restart", "manual", "abs_max", 2.0, "<= 2 s"),
]

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def goal_for(row):
    for prefix, figure, kind, value, text in GOALS:
        if row.startswith(prefix):
            return figure, kind, value, text
    return "time", None, None, "-"


def figure_of(entry, figure):
    if entry.get("error_occurred"):
        return None
    if figure in ("time", "manual"):
        key = "cpu_time" if figure == "time" else "real_time"
        return entry[key] * UNIT_SECONDS[entry.get("time_unit", "ns")]
    return entry.get(figure)


def show(value, figure):
    if value is None:
        return "failed"
    if figure in ("time", "manual"):
        for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
            if value >= scale or unit == "ns":
                return f"{value / scale:.3g} {unit}"
    if figure == "MiB":
        return f"{value:.1f} MiB"
    if figure == "allocs":
        return f"{value:g}"
    suffix = "B/s" if figure == "bytes_per_second" else "/s"
    for prefix, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3), ("", 1.0)):
        if value >= scale or prefix == "":
            return f"{value / scale:.3g} {prefix}{suffix}"


def main(paths):
    rows = {}
    order = []
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError) as error:
            print(f"{path}: {error}", file=sys.stderr)
            continue
        for entry in data.get("benchmarks", []):
            # Of repeated benchmarks only the median stands for the row.
            if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
                continue
            parts = entry["name"].split("/")
            if len(parts) < 3 or parts[2] not in ("ours", "baseline"):
                continue
            row = "/".join(parts[:2])
            if row not in rows:
                rows[row] = {}
                order.append(row)
            rows[row][parts[2]] = entry

    table = [("row", "ours", "baseline", "ratio", "goal", "")]
    for row in order:
        figure, kind, value, text = goal_for(row)
        ours = figure_of(rows[row].get("ours", {"error_occurred": True}), figure)
        base = figure_of(rows[row].get("baseline", {"error_occurred": True}), figure)
        ratio = ours / base if ours is not None and base else None
        verdict = ""
        if kind and ours is not None and base is not None:
            met = {
                "ratio_max": lambda: ratio is not None and ratio <= value,
                "ratio_min": lambda: ratio is not None and ratio >= value,
                "abs_max": lambda: ours <= value,
                "diff_max": lambda: ours - base <= value,
            }[kind]()
            verdict = "met" if met else "MISSED"
        elif kind:
            verdict = "MISSED"
        table.append((row, show(ours, figure), show(base, figure),
                      f"{ratio:.2f}x" if ratio is not None else "-", text, verdict))
        # Value objects also promise no heap allocation once the caller reserved the output, and
        # wires none for a numeric delivery.
        if row.startswith(("valueobject/", "wire/")) and "ours" in rows[row]:
            allocs = rows[row]["ours"].get("allocs")
            base_allocs = rows[row].get("baseline", {}).get("allocs", 0)
            if allocs is not None:
                table.append((row + " allocs", show(allocs, "allocs"), show(base_allocs, "allocs"),
                              "-", "0", "met" if allocs == 0 else "MISSED"))
        # A poll answered by 304 allocates nothing the size of the body.
        if row.startswith("httprequest/poll304") and "ours" in rows[row]:
            body = rows[row]["ours"].get("bodyallocs")
            base_body = rows[row].get("baseline", {}).get("bodyallocs", 0)
            if body is not None:
                table.append((row + " body allocs", show(body, "allocs"),
                              show(base_body, "allocs"), "-", "0",
                              "met" if body == 0 else "MISSED"))

    widths = [max(len(line[i]) for line in table) for i in range(len(table[0]))]
    for i, line in enumerate(table):
        print("  ".join(cell.ljust(widths[k]) for k, cell in enumerate(line)).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))


if __name__ == "__main__":
    main(sys.argv[1:])
