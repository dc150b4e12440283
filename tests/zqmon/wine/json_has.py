"""Checks a JSON document: json_has.py FILE PATH=VALUE...

PATH is dotted (readings.temp1.unit), VALUE is JSON. The file must be UTF-8
and parse; every PATH must hold VALUE. Prints each mismatch; exit 1 on any.
"""
import json
import sys

with open(sys.argv[1], "rb") as f:
    doc = json.loads(f.read().decode("utf-8"))

bad = 0
for arg in sys.argv[2:]:
    path, _, want = arg.partition("=")
    node = doc
    try:
        for key in path.split("."):
            node = node[key]
    except (KeyError, TypeError):
        print(f"{path}: missing")
        bad += 1
        continue
    if node != json.loads(want):
        print(f"{path}: {json.dumps(node, ensure_ascii=False)}, expected {want}")
        bad += 1
sys.exit(1 if bad else 0)
