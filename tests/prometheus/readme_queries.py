#!/usr/bin/python3
"""The PromQL that contrib/prometheus/README.md gives a reader to copy, one
JSON line each, {"line": N, "expr": "..."}:

  readme_queries.py README.md

- every query of the new column of "From the old names" (a code span
  naming a zq_ series or a recorded level:name:operation; the placeholder
  X of a row stands for a series, zq_temp_max_celsius; Grafana's
  label_values() is no PromQL and is left out);
- every expression given to `promtool query instant`.

The rules suite parses each with promtool.
"""
import json
import re
import sys

SPAN = re.compile(r"`([^`]+)`")
PROMQL = re.compile(r"zq_\w|\b\w+:\w+:\w+\b|\bALERTS\b")


def cells(row):
    """A table row's cells; a \\| inside one is a | of its text."""
    parts = re.split(r"(?<!\\)\|", row.strip().strip("|"))
    return [p.replace("\\|", "|").strip() for p in parts]


def main():
    lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
    out = []
    section = None
    for n, line in enumerate(lines, 1):
        if line.startswith("#"):
            section = line.lstrip("#").strip()
            continue
        if section == "From the old names" and line.startswith("| ") and "---" not in line:
            row = cells(line)
            if len(row) != 2 or row == ["old", "new"]:
                continue
            for span in SPAN.findall(row[1]):
                if span.startswith("label_values(") or not PROMQL.search(span):
                    continue
                out.append({"line": n, "expr": re.sub(r"^X\b", "zq_temp_max_celsius", span)})
        m = re.match(r"\s*promtool query instant \S+ '(.*)'\s*$", line)
        if m:
            out.append({"line": n, "expr": m.group(1)})
    for o in out:
        print(json.dumps(o))
    return 0 if out else 1


if __name__ == "__main__":
    sys.exit(main())
