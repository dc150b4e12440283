#!/usr/bin/env python3
"""The dashboard's queries as Grafana sends them to its Prometheus data source.

Every target of every panel, and the two variables' label_values() lookups,
with $instance and $sensor substituted as Grafana does (All: the variable's
allValue; one PC: its value with the regular-expression characters escaped)
and, for the range queries, the step Grafana computes from the time range,
the panel's width in pixels and the data source's scrape interval. One JSON
object a line:

  {"panel": ..., "ref": "A", "kind": "instant"|"range"|"labels",
   "expr": ..., "step": seconds, "range": seconds}
  (labels: "match" and "label" in place of "expr")

  queries.py DASHBOARD [--instance all|VALUE] [--pc VALUE] [--range SECONDS]
             [--scrape SECONDS] [--screen PIXELS] [--dilation K]

A variable of PCs with All (multi-valued) takes --instance; one without
(a single PC, as the per-PC rows use) takes --pc, by default the PC of
--instance.

--dilation K divides every time (the range, the steps, the scrape interval
and every duration inside the expressions) by K: the same number of samples
per query on a fleet scraped K times faster.
"""
import argparse
import json
import re
import sys

# Grafana's rounding of a computed interval (milliseconds): below the
# first bound, the value beside it.
ROUND = [
    (10, 1), (15, 10), (35, 20), (75, 50), (150, 100), (350, 200), (750, 500),
    (1500, 1000), (3500, 2000), (7500, 5000), (12500, 10000), (17500, 15000),
    (25000, 20000), (45000, 30000), (90000, 60000), (210000, 120000),
    (450000, 300000), (1050000, 600000), (2100000, 1800000),
    (5400000, 3600000), (9000000, 7200000), (16200000, 10800000),
    (32400000, 21600000), (86400000, 43200000), (604800000, 86400000),
]

UNITS = {"ms": 0.001, "s": 1, "m": 60, "h": 3600, "d": 86400, "w": 604800, "y": 31536000}
DURATION = re.compile(r"(\d+)(ms|s|m|h|d|w|y)")


def round_interval(ms):
    for bound, value in ROUND:
        if ms < bound:
            return value
    return 604800000


def seconds_text(s):
    """A PromQL duration of s seconds (milliseconds where needed)."""
    ms = int(round(s * 1000))
    return f"{ms // 1000}s" if ms % 1000 == 0 else f"{ms}ms"


def parse_duration(text):
    total, pos = 0.0, 0
    for m in DURATION.finditer(text):
        if m.start() != pos:
            return None
        total += int(m.group(1)) * UNITS[m.group(2)]
        pos = m.end()
    return total if pos == len(text) and pos > 0 else None


def dilate(expr, k):
    """Every duration of a range selector, subquery or offset divided by k."""
    if k == 1:
        return expr

    def scale(text):
        d = parse_duration(text)
        return seconds_text(max(d / k, 0.001)) if d is not None else text

    def brackets(m):
        return "[" + re.sub(r"[0-9a-z]+", lambda n: scale(n.group(0)), m.group(1)) + "]"

    expr = re.sub(r"\[([0-9a-z:]+)\]", brackets, expr)
    return re.sub(r"(offset\s+)([0-9a-z]+)", lambda m: m.group(1) + scale(m.group(2)), expr)


def plain_escape(value):
    # A single-valued variable without All: only backslashes and quotes.
    return value.replace("\\", "\\\\").replace("'", "\\'")


def regex_escape(value):
    # Grafana's Prometheus data source: regular-expression characters get a
    # backslash, written doubled inside the PromQL string.
    return re.sub(r"([\\^$*+?.()|{}\[\]])", r"\\\\\1", value)


def substitute(expr, variables, interval_s, rate_interval_s, range_s):
    for name, value in sorted(variables.items(), key=lambda nv: -len(nv[0])):
        expr = expr.replace("${" + name + "}", value).replace("$" + name, value)
    expr = expr.replace("$__rate_interval", seconds_text(rate_interval_s))
    expr = expr.replace("$__interval_ms", str(int(interval_s * 1000)))
    expr = expr.replace("$__interval", seconds_text(interval_s))
    expr = expr.replace("$__range", seconds_text(range_s))
    return expr


def panels(dashboard):
    for p in dashboard.get("panels", []):
        yield p
        for inner in p.get("panels", []):
            yield inner


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dashboard")
    ap.add_argument("--instance", default="all")
    ap.add_argument("--pc", default="")
    ap.add_argument("--range", type=float, default=6 * 3600)
    ap.add_argument("--scrape", type=float, default=15)
    ap.add_argument("--screen", type=int, default=1920)
    ap.add_argument("--dilation", type=float, default=1)
    a = ap.parse_args()
    with open(a.dashboard, encoding="utf-8") as f:
        d = json.load(f)

    variables = {}
    lookups = []
    for v in d.get("templating", {}).get("list", []):
        if v.get("type") != "query":
            continue
        q = v.get("query")
        q = q.get("query", "") if isinstance(q, dict) else q
        lookups.append((v["name"], q))
        by_pc = re.search(r",\s*instance\s*\)\s*$", q or "") is not None
        with_all = v.get("multi") or v.get("includeAll")
        if by_pc and not with_all:
            pc = a.pc or (a.instance if a.instance != "all" else "")
            if not pc:
                print(f"queries.py: variable {v['name']} is one PC: give --pc", file=sys.stderr)
                return 1
            variables[v["name"]] = plain_escape(pc)
        elif by_pc and a.instance != "all":
            variables[v["name"]] = regex_escape(a.instance)
        else:
            variables[v["name"]] = v.get("allValue") or ".*"
    variables["datasource"] = "prometheus"

    k = a.dilation
    out = []
    for name, q in lookups:
        m = re.fullmatch(r"\s*label_values\((.*),\s*(\w+)\)\s*", q)
        if not m:
            print(f"queries.py: variable {name}: not a label_values() lookup: {q}", file=sys.stderr)
            return 1
        match = substitute(m.group(1), {n: variables[n] for n in variables if n != name}, 0, 0, 0)
        out.append({"panel": f"variable {name}", "ref": name, "kind": "labels",
                    "match": match, "label": m.group(2), "range": a.range / k})

    for p in panels(d):
        targets = p.get("targets") or []
        if not targets:
            continue
        width = p.get("gridPos", {}).get("w", 24) * a.screen / 24
        points = p.get("maxDataPoints") or width
        low = parse_duration(p["interval"]) if p.get("interval") else a.scrape
        interval_ms = max(round_interval(a.range * 1000 / points), (low or a.scrape) * 1000)
        # Prometheus refuses more than 11,000 points: the data source keeps under it.
        step = max(interval_ms / 1000, a.range / 11000)
        rate = max(step + a.scrape, 4 * a.scrape)
        for t in targets:
            if "expr" not in t:
                continue
            expr = substitute(t["expr"], variables, step, rate, a.range)
            instant = t.get("instant") and not t.get("range")
            out.append({"panel": p.get("title", ""), "ref": t.get("refId", ""),
                        "kind": "instant" if instant else "range",
                        "expr": dilate(expr, k), "step": step / k, "range": a.range / k})
    for o in out:
        print(json.dumps(o, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
