#!/usr/bin/python3
"""The Zabbix template read as the server reads it, against zqmon's output.

  template.py lld DISCOVERY.json
      the discovery array follows the server's rules: an array of flat
      objects whose keys are {#UPPER_CASE} macros and whose values are scalars
  template.py structure TEMPLATE.yaml DISCOVERY.json
      keys, master items, value maps and uuids resolve; every LLD macro a
      rule's prototypes use is in every row its filter picks
  template.py paths TEMPLATE.yaml STATUS.json SHOW.json DISCOVERY.json
      every JSONPath (prototypes once per discovered sensor) finds exactly
      one value in the agent's zq.status, the value `show --json` has there
  template.py fired TEMPLATE.yaml STATUS.json DISCOVERY.json
      prints the names of the triggers whose expressions hold on the items'
      values after their preprocessing (the JavaScript steps run in node),
      but for those whose dependency holds (the server opens no problem for
      them); an item whose JSONPath finds nothing is unsupported, its
      triggers unknown
Each prints what is wrong and exits 1, or exits 0.
"""
import json
import re
import subprocess
import sys

import yaml
from jsonpath_rw import parse as jsonpath

MACRO = re.compile(r"\{#[A-Z0-9_.]+\}")
problems = []


def problem(text):
    problems.append(text)


def load_template(path):
    with open(path, encoding="utf-8") as f:
        doc = yaml.safe_load(f)["zabbix_export"]
    if doc.get("version") != "6.0":
        problem(f"export version {doc.get('version')!r}, not '6.0'")
    (template,) = doc["templates"]
    return doc, template


def load_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def rows_of(rule, rows):
    """The discovered rows a rule's filter keeps (every condition: matches)."""
    conds = rule.get("filter", {}).get("conditions", [])
    return [r for r in rows
            if all(re.search(c["value"], str(r.get(c["macro"], ""))) for c in conds)]


def expand(text, row):
    return MACRO.sub(lambda m: str(row[m.group(0)]) if m.group(0) in row else m.group(0), text)


def every_item(template, rows):
    """(item with macros resolved, row or None, rule or None) for every
    item and for every prototype once per row its rule picks."""
    for item in template.get("items", []):
        yield item, None, None
    for rule in template.get("discovery_rules", []):
        for row in rows_of(rule, rows):
            for proto in rule.get("item_prototypes", []):
                yield json.loads(expand(json.dumps(proto), row)), row, rule


def cmd_lld(path):
    rows = load_json(path)
    if not isinstance(rows, list) or not rows:
        problem("not a non-empty JSON array")
        return
    for i, row in enumerate(rows):
        if not isinstance(row, dict):
            problem(f"row {i}: not an object")
            continue
        for key, value in row.items():
            if not MACRO.fullmatch(key):
                problem(f"row {i}: {key!r} is no upper-case LLD macro")
            if isinstance(value, (dict, list)) or value is None:
                problem(f"row {i}: {key} is {value!r}, not a scalar")
        for need in ("{#SENSOR}", "{#LABEL}", "{#KIND}", "{#UNIT}"):
            if need not in row:
                problem(f"row {i}: no {need}")


def cmd_structure(tpath, dpath):
    doc, template = load_template(tpath)
    rows = load_json(dpath)
    uuids = []

    def walk(node):
        if isinstance(node, dict):
            if "uuid" in node:
                uuids.append(node["uuid"])
            for v in node.values():
                walk(v)
        elif isinstance(node, list):
            for v in node:
                walk(v)
    walk(doc)
    # The importer takes version 4 only (13th digit 4, 17th 8..b), as 32
    # lower-case hex digits without dashes.
    for u in uuids:
        if not re.fullmatch(r"[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}", u):
            problem(f"uuid {u!r} is not a version 4 uuid of 32 hex digits")
    if len(set(uuids)) != len(uuids):
        problem("uuids repeat")

    maps = {m["name"]: {x["value"] for x in m["mappings"]} for m in template.get("valuemaps", [])}
    keys = [i["key"] for i in template.get("items", [])]
    rule_keys = [r["key"] for r in template.get("discovery_rules", [])]
    proto_keys = [p["key"] for r in template.get("discovery_rules", [])
                  for p in r.get("item_prototypes", [])]
    for k in set(keys + rule_keys + proto_keys):
        if (keys + rule_keys + proto_keys).count(k) > 1:
            problem(f"key {k} used twice")
    name = template["template"]
    for rule in template.get("discovery_rules", []):
        if rule.get("type") == "DEPENDENT" and rule["master_item"]["key"] not in keys:
            problem(f"rule {rule['key']}: master {rule['master_item']['key']} is no item")
        picked = rows_of(rule, rows)
        if not picked:
            problem(f"rule {rule['key']}: its filter picks no discovered sensor")
        protos = rule.get("item_prototypes", [])
        own = {p["key"] for p in protos}
        for p in protos:
            used = set(MACRO.findall(json.dumps(p)))
            for row in picked:
                for m in used - row.keys():
                    problem(f"{p['key']}: {m} is not discovered for {row.get('{#SENSOR}')}")
            for t in p.get("trigger_prototypes", []):
                for ref in re.findall(r"/" + re.escape(name) + r"/([^,)]+)", t["expression"]):
                    if ref not in own and ref not in keys:
                        problem(f"trigger {t['name']}: {ref} is no item of its rule")
    for item in template.get("items", []) + [p for r in template.get("discovery_rules", [])
                                              for p in r.get("item_prototypes", [])]:
        if item.get("type") == "DEPENDENT" and item["master_item"]["key"] not in keys:
            problem(f"{item['key']}: master {item['master_item']['key']} is no item")
        if "valuemap" in item and item["valuemap"]["name"] not in maps:
            problem(f"{item['key']}: no value map {item['valuemap']['name']}")
        for t in item.get("triggers", []):
            for ref in re.findall(r"/" + re.escape(name) + r"/([^,)]+)", t["expression"]):
                if ref not in keys:
                    problem(f"trigger {t['name']}: {ref} is no item")


def find_one(path, doc, where):
    found = [m.value for m in jsonpath(path).find(doc)]
    if len(found) != 1:
        problem(f"{where}: {path} finds {len(found)} values")
        return None
    return found[0]


def cmd_paths(tpath, spath, showpath, dpath):
    _, template = load_template(tpath)
    status, show, rows = load_json(spath), load_json(showpath), load_json(dpath)
    count = 0
    for item, row, _ in every_item(template, rows):
        for step in item.get("preprocessing", []):
            if step["type"] != "JSONPATH":
                continue
            path = step["parameters"][0]
            if MACRO.search(path):
                problem(f"{item['key']}: {path} keeps a macro")
            got = find_one(path, status, item["key"])
            want = find_one(path, show, item["key"] + " in show --json")
            count += 1
            if got != want or got is None:
                problem(f"{item['key']}: {path} gives {got!r}, show --json has {want!r}")
            # A reading's value is the reading itself, not some other number.
            if row is not None and path.endswith(".value"):
                expected = show["readings"][row["{#SENSOR}"]]["value"]
                if got != expected:
                    problem(f"{item['key']}: {got!r}, the reading is {expected!r}")
    if count == 0:
        problem("no JSONPath in the template")
    print(f"{count} JSONPaths checked")


def run_js(body, value):
    script = ("const f = new Function('value', process.argv[1]);"
              "process.stdout.write(String(f(process.argv[2])));")
    done = subprocess.run(["node", "-e", script, body, value], capture_output=True, text=True,
                          timeout=30)
    if done.returncode != 0:
        raise ValueError(done.stderr.strip().splitlines()[-1] if done.stderr else "failed")
    return done.stdout


def preprocess(item, doc):
    value = None
    for step in item.get("preprocessing", []):
        kind = step["type"]
        if kind == "JSONPATH":
            found = [m.value for m in jsonpath(step["parameters"][0]).find(doc)]
            if len(found) != 1:
                return None  # the server marks the item unsupported
            value = found[0]
        elif kind == "JAVASCRIPT":
            value = run_js(step["parameters"][0], str(value))
        elif kind == "BOOL_TO_DECIMAL":
            value = {True: 1, False: 0}[value]
        else:
            problem(f"{item['key']}: no model of preprocessing {kind}")
    return value


def holds(expression, values, name):
    """A trigger expression of last() comparisons joined by and/or."""
    def last(m):
        key = m.group(1)
        if key not in values:
            raise KeyError(key)
        return repr(float(values[key]))
    text = re.sub(r"last\(/" + re.escape(name) + r"/([^,)]+)\)", last, expression)
    text = re.sub(r"nodata\([^)]*\)", "0", text)  # the document just came
    text = re.sub(r"(?<![<>!=])=(?!=)", "==", text).replace("<>", "!=")
    rest = re.sub(r"\d+(\.\d+)?(e[-+]?\d+)?|\b(and|or)\b", "", text)
    if re.search(r"[^-0-9. ()<>=!]", rest):
        raise ValueError(f"cannot read {expression!r} (as {text!r})")
    return eval(text, {"__builtins__": {}})


def cmd_fired(tpath, spath, dpath):
    _, template = load_template(tpath)
    status, rows = load_json(spath), load_json(dpath)
    name = template["template"]
    values, triggers, unsupported = {}, [], set()
    for item, row, _ in every_item(template, rows):
        if "preprocessing" in item:
            value = preprocess(item, status)
            if value is None:
                unsupported.add(item["key"])
            else:
                values[item["key"]] = value
        triggers += item.get("triggers", []) + item.get("trigger_prototypes", [])
    fired = []
    for t in triggers:
        try:
            if holds(t["expression"], values, name):
                fired.append(t["name"])
        except KeyError as e:
            if e.args[0] not in unsupported:  # else the trigger is unknown: no event
                problem(f"trigger {t['name']}: no item {e}")
        except ValueError as e:
            problem(f"trigger {t['name']}: {e}")
    # As the server does: a trigger whose dependency is in the problem
    # state opens no problem of its own.
    fired = [t["name"] for t in triggers if t["name"] in fired and not any(
        d["name"] in fired for d in t.get("dependencies", []))]
    for n in sorted(set(fired)):
        print(n)


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    {"lld": cmd_lld, "structure": cmd_structure, "paths": cmd_paths, "fired": cmd_fired}[cmd](*args)
    for p in problems:
        print("  " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
