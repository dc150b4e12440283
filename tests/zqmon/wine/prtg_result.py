#!/usr/bin/env python3
"""prtg_result.py FILE [EXPECT...]: FILE is one PRTG custom-sensor result
that prtg_result.schema.json (beside this file) accepts and that keeps the
rules a schema cannot say: channel names unique, each minimum limit at or
below its maximum, the text in ASCII. Then each EXPECT holds:
  error          an error result
  CHANNEL=VALUE  the channel's value (a JSON number)
  CHANNEL.KEY=V  one of the channel's fields (V as JSON, null: absent)
  !CHANNEL       no such channel
  text~REGEX     the text matches (re.search)
  channels=N     N channels
One line per problem; exit 1 on any."""
import json
import os
import re
import sys

import jsonschema

here = os.path.dirname(os.path.abspath(__file__))
schema = json.load(open(os.path.join(here, "prtg_result.schema.json"), encoding="utf-8"))
jsonschema.Draft7Validator.check_schema(schema)

path = sys.argv[1]
raw = open(path, "rb").read()
problems = []
try:
    text = raw.decode("ascii")
except UnicodeDecodeError as e:
    problems.append(f"not ASCII: {e}")
    text = raw.decode("utf-8", "replace")
if not text.strip():
    print(f"{path}: empty")
    sys.exit(1)
try:
    doc = json.loads(text)
except ValueError as e:
    print(f"{path}: not JSON: {e}")
    sys.exit(1)
for error in jsonschema.Draft7Validator(schema).iter_errors(doc):
    problems.append(f"{'/'.join(map(str, error.absolute_path))}: {error.message}")

prtg = doc.get("prtg", {}) if isinstance(doc, dict) else {}
channels = {}
for ch in prtg.get("result", []) if isinstance(prtg, dict) else []:
    if not isinstance(ch, dict):
        continue
    name = ch.get("channel")
    if name in channels:
        problems.append(f"channel '{name}' twice")
    channels[name] = ch
    for low, high in (("limitminerror", "limitmaxerror"), ("limitminwarning", "limitmaxwarning")):
        if low in ch and high in ch and ch[low] > ch[high]:
            problems.append(f"channel '{name}': {low} {ch[low]} above {high} {ch[high]}")

for expect in sys.argv[2:]:
    if expect == "error":
        if prtg.get("error") != 1:
            problems.append("not an error result")
    elif expect.startswith("!"):
        if expect[1:] in channels:
            problems.append(f"channel '{expect[1:]}' present: {channels[expect[1:]]}")
    elif expect.startswith("text~"):
        if not re.search(expect[5:], str(prtg.get("text", ""))):
            problems.append(f"text {prtg.get('text')!r} does not match {expect[5:]!r}")
    elif expect.startswith("channels="):
        if len(channels) != int(expect[9:]):
            problems.append(f"{len(channels)} channels, not {expect[9:]}")
    else:
        name, _, want = expect.rpartition("=")
        key = "value"
        if name not in channels and "." in name:
            name, _, key = name.rpartition(".")
        if name not in channels:
            problems.append(f"no channel '{name}'")
        else:
            got = channels[name].get(key)  # absent: null
            if got != json.loads(want):
                problems.append(f"channel '{name}' {key}: {got!r}, not {want}")

for p in problems:
    print(f"{path}: {p}")
sys.exit(1 if problems else 0)
