#!/usr/bin/python3
"""The Grafana dashboard's JSON, checked for the fields its panels and
variables use, and its queries listed for Prometheus:

  dashboard.py DASHBOARD.json RULES.yml[,RULES.yml...] EXPRS_OUT INSTANCE

RULES: the rule files whose recorded series the dashboard may name.

The import is checked as Grafana does it: each of __inputs' ${NAME} is
replaced in every string by the data source chosen for it, after which the
data-source variable must start on that source and every panel, query and
variable must read from it (through the variable).

EXPRS_OUT gets one JSON line per PromQL expression, {"panel", "ref",
"expr"}, with $instance and $pc as INSTANCE and $sensor as the All value;
the variables' label_values() queries are lines with "label" and "match".

What keeps the dashboard cheap on a large fleet is checked too: the fleet
variable (instance) and the items' (sensor) offer All, the per-PC rows'
(pc) one PC and no All, and a query over time reads a PC's own series
(zq_..., not a recorded level:name:operation) only for instance="$pc", and
a series recorded per PC (instance:...) only for instance="$pc" or as the
fleet's recorded top or bottom N (instance:...:top10): over hours, every
PC's series at every step is what a fleet of thousands cannot answer.
Prints what is wrong and exits 1, or exits 0.
"""
import json
import re
import sys

import yaml

PANEL_TYPES = {"row", "table", "timeseries", "state-timeline", "stat"}
problems = []


def problem(text):
    problems.append(text)


CHOSEN = "chosen-prometheus-uid"  # what the importer picks for DS_PROMETHEUS


def substitute(node, values):
    """Grafana's import: ${NAME} of an input replaced in every string."""
    if isinstance(node, dict):
        return {k: substitute(v, values) for k, v in node.items()}
    if isinstance(node, list):
        return [substitute(v, values) for v in node]
    if isinstance(node, str):
        return re.sub(r"\$\{(\w+)\}", lambda m: values.get(m.group(1), m.group(0)), node)
    return node


def check_import(dash):
    inputs = {i.get("name"): i for i in dash.get("__inputs", [])}
    ds_inputs = [n for n, i in inputs.items()
                 if i.get("type") == "datasource" and i.get("pluginId") == "prometheus"]
    if len(ds_inputs) != 1:
        problem(f"__inputs: {len(ds_inputs)} Prometheus data-source inputs, not one")
        return
    text = json.dumps({k: v for k, v in dash.items() if k != "__inputs"})
    for name in inputs:
        if "${" + name + "}" not in text:
            problem(f"input {name} is used nowhere: the importer's choice would be dropped")
    imported = substitute(dash, {ds_inputs[0]: CHOSEN})
    names = {v["name"]: v for v in imported.get("templating", {}).get("list", [])}
    for ref in set(re.findall(r"\$\{(\w+)\}", json.dumps(imported))) - set(names):
        problem(f"${{{ref}}} is neither an input nor a variable")
    ds_var = names.get("datasource", {})
    if ds_var.get("current", {}).get("value") != CHOSEN:
        problem(f"variable datasource starts on {ds_var.get('current')!r}, "
                "not on the source chosen at import")

    def source(ref, where):
        uid = (ref or {}).get("uid")
        if uid == "${datasource}":
            uid = ds_var.get("current", {}).get("value")
        if uid != CHOSEN or (ref or {}).get("type") != "prometheus":
            problem(f"{where}: reads from {ref!r}, not the source chosen at import")
    for v in imported.get("templating", {}).get("list", []):
        if v.get("type") == "query":
            source(v.get("datasource"), f"variable {v['name']}")
    for p in imported.get("panels", []):
        if p.get("type") == "row":
            continue
        source(p.get("datasource"), f"panel {p.get('id')}")
        for t in p.get("targets", []):
            source(t.get("datasource"), f"panel {p.get('id')} {t.get('refId')}")


RAW = re.compile(r"(?<![:\w])(zq_\w+)(?![:\w])(\{[^}]*\})?")


def own_series(expr):
    """The selectors of a PC's own series that are not pinned to $pc."""
    return [m.group(0) for m in RAW.finditer(expr)
            if 'instance="$pc"' not in (m.group(2) or "")]


PER_PC = re.compile(r"(?<![:\w])(instance:\w+:\w+)(\{[^}]*\})?")


def per_pc_recorded(expr):
    """The selectors of series recorded per PC that are neither pinned to
    $pc nor a recorded top or bottom N of the fleet."""
    return [m.group(0) for m in PER_PC.finditer(expr)
            if 'instance="$pc"' not in (m.group(2) or "")
            and not re.search(r":(top|bottom)\d+$", m.group(1))]


def main():
    dash_path, rules_path, out_path, instance = sys.argv[1:5]
    dash = json.load(open(dash_path, encoding="utf-8"))
    recorded = set()
    for path in rules_path.split(","):
        rules = yaml.safe_load(open(path, encoding="utf-8"))
        recorded |= {r["record"] for g in rules["groups"] for r in g["rules"] if "record" in r}

    if not isinstance(dash.get("schemaVersion"), int) or dash["schemaVersion"] < 36:
        problem(f"schemaVersion {dash.get('schemaVersion')!r}: not a current Grafana's")
    for key in ("uid", "title"):
        if not dash.get(key):
            problem(f"no {key}")

    check_import(dash)
    variables = {}
    for v in dash.get("templating", {}).get("list", []):
        variables[v["name"]] = v
    for name in ("datasource", "instance", "pc", "sensor"):
        if name not in variables:
            problem(f"no variable {name}")
    if variables.get("datasource", {}).get("type") != "datasource" or \
            variables.get("datasource", {}).get("query") != "prometheus":
        problem("variable datasource is no Prometheus data source choice")
    out = []
    for name in ("instance", "pc", "sensor"):
        v = variables.get(name, {})
        q = v.get("query", {})
        q = q.get("query") if isinstance(q, dict) else q
        if v.get("type") != "query" or q != v.get("definition"):
            problem(f"variable {name}: type {v.get('type')!r}, query {q!r} vs definition")
            continue
        if name == "pc":
            if v.get("includeAll") or v.get("multi"):
                problem("variable pc: offers All or several PCs, not one")
        elif not v.get("includeAll") or not v.get("multi") or not v.get("allValue"):
            problem(f"variable {name}: not multi-valued with an All value")
        m = re.fullmatch(r"label_values\((.*), *(\w+)\)", q or "")
        label = "instance" if name == "pc" else name
        if not m or m.group(2) != label:
            problem(f"variable {name}: {q!r} is not label_values(..., {label})")
            continue
        out.append({"panel": "variable " + name, "variable": name, "label": label,
                    "match": m.group(1).replace("$instance", instance)
                    .replace("$pc", instance)})

    ids, cells = set(), {}
    for p in dash.get("panels", []):
        pid, kind = p.get("id"), p.get("type")
        where = f"panel {pid} ({p.get('title')})"
        if not isinstance(pid, int) or pid in ids:
            problem(f"{where}: id missing or repeated")
        ids.add(pid)
        if kind not in PANEL_TYPES:
            problem(f"{where}: type {kind!r}")
        g = p.get("gridPos", {})
        if not all(isinstance(g.get(k), int) for k in "hwxy") or g["x"] + g["w"] > 24:
            problem(f"{where}: gridPos {g}")
            continue
        for x in range(g["x"], g["x"] + g["w"]):
            for y in range(g["y"], g["y"] + g["h"]):
                if (x, y) in cells:
                    problem(f"{where}: overlaps panel {cells[(x, y)]}")
                    break
                cells[(x, y)] = pid
        if kind == "row":
            continue
        if p.get("datasource", {}).get("uid") != "${datasource}":
            problem(f"{where}: not on the datasource variable")
        targets = p.get("targets", [])
        refs = [t.get("refId") for t in targets]
        if not targets or len(set(refs)) != len(refs):
            problem(f"{where}: no targets, or refIds repeat")
        for t in targets:
            expr = t.get("expr", "")
            if not expr or t.get("datasource", {}).get("uid") != "${datasource}":
                problem(f"{where} {t.get('refId')}: no expr or datasource")
            for var in re.findall(r"\$(\w+)", expr):
                if var not in variables:
                    problem(f"{where}: ${var} is no variable")
            for name in re.findall(r"\b(\w+:\w+:\w+)\b", expr):
                if name not in recorded:
                    problem(f"{where}: {name} is no recording rule")
            if not t.get("instant"):
                for raw in own_series(expr):
                    problem(f"{where} {t.get('refId')}: reads {raw} over time "
                            "for more than the one PC of $pc")
                for rec in per_pc_recorded(expr):
                    problem(f"{where} {t.get('refId')}: reads {rec} over time for every PC: "
                            "only for $pc, or the fleet's recorded top or bottom N")
            resolved = expr.replace("$instance", instance).replace("$pc", instance).replace(
                "$sensor", variables.get("sensor", {}).get("allValue", ".+"))
            out.append({"panel": where, "ref": t.get("refId"), "expr": resolved})
        for o in p.get("fieldConfig", {}).get("overrides", []):
            m = o.get("matcher", {})
            if m.get("id") == "byFrameRefID" and m.get("options") not in refs:
                problem(f"{where}: an override names refId {m.get('options')}")
        for tr in p.get("transformations", []):
            for field in tr.get("options", {}).get("renameByName", {}):
                ref = re.fullmatch(r"Value #(\w+)", field)
                if ref and ref.group(1) not in refs:
                    problem(f"{where}: renames {field}, no such query")
        if kind == "table" and len(targets) > 1 and not any(
                tr["id"] == "joinByField" for tr in p.get("transformations", [])):
            problem(f"{where}: several queries not joined into one table")
        if kind == "table" and any(not t.get("instant") for t in targets):
            problem(f"{where}: a table of range queries")

    with open(out_path, "w", encoding="utf-8") as f:
        for line in out:
            f.write(json.dumps(line) + "\n")
    for p in problems:
        print("  " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
