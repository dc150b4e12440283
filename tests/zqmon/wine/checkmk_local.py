#!/usr/bin/env python3
"""checkmk_local.py FILE [EXPECT...]: FILE is the output of a local check as
Checkmk's agent reads it from its local folder, parsed by the grammar the
Checkmk manual gives for it, line by line:

  line    = STATE " " NAME " " METRICS " " DETAILS     one space between parts
  STATE   = "0" | "1" | "2" | "3" | "P"                 OK, WARN, CRIT, UNKNOWN, computed
  NAME    = '"' (any but '"')+ '"' | (any but ' ' and '"')+
  METRICS = "-" | METRIC ("|" METRIC)*
  METRIC  = MNAME "=" NUMBER [";" [LEVEL] [";" [LEVEL] [";" [NUMBER] [";" [NUMBER]]]]]
  MNAME   = (letter | digit | "_")+
  LEVEL   = NUMBER | NUMBER ":" NUMBER                  an upper level, or lower:upper
  DETAILS = any text, not empty, on this line

Lines end in LF (CR LF from a Windows console is taken as the agent takes
it); every service once. Then each EXPECT holds:
  NAME=STATE     the service's state
  NAME#METRICS   its metrics field, exactly
  NAME~REGEX     its details match (re.search)
  !NAME          no such service
  lines=N        N lines
One line per problem; exit 1 on any."""
import re
import sys

NUMBER = r"-?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)"
LEVEL = rf"{NUMBER}(?::{NUMBER})?"
METRIC = rf"[A-Za-z0-9_]+={NUMBER}(?:;(?:{LEVEL})?(?:;(?:{LEVEL})?(?:;(?:{NUMBER})?(?:;(?:{NUMBER})?)?)?)?)?"
LINE = re.compile(
    rf'(?P<state>[0-3P]) (?P<name>"[^"]+"|[^ "]+) (?P<metrics>-|{METRIC}(?:\|{METRIC})*) (?P<details>[^ ].*)'
)


def levels_in_order(metrics):
    """Each LOW:HIGH level with LOW at or below HIGH; the problems."""
    out = []
    if metrics == "-":
        return out
    for metric in metrics.split("|"):
        fields = metric.split("=", 1)[1].split(";")
        for level in fields[1:3]:
            if ":" in level:
                low, high = map(float, level.split(":"))
                if low > high:
                    out.append(f"metric {metric}: level {level} has its low end above its high end")
    return out


path = sys.argv[1]
raw = open(path, "rb").read()
problems = []
try:
    text = raw.decode("utf-8")
except UnicodeDecodeError as e:
    print(f"{path}: not UTF-8: {e}")
    sys.exit(1)
if not text:
    print(f"{path}: empty")
    sys.exit(1)
if not text.endswith("\n"):
    problems.append("the last line has no line end")
services = {}
lines = text.split("\n")[:-1] if text.endswith("\n") else text.split("\n")
for number, line in enumerate(lines, 1):
    if line.endswith("\r"):
        line = line[:-1]
    m = LINE.fullmatch(line)
    if not m:
        problems.append(f"line {number} is no local-check line: {line!r}")
        continue
    name = m["name"].strip('"')
    if name in services:
        problems.append(f"line {number}: service '{name}' twice")
    services[name] = m
    problems += [f"line {number}: {p}" for p in levels_in_order(m["metrics"])]

for expect in sys.argv[2:]:
    if expect.startswith("lines="):
        if len(lines) != int(expect[6:]):
            problems.append(f"{len(lines)} lines, not {expect[6:]}")
        continue
    if expect.startswith("!"):
        if expect[1:] in services:
            problems.append(f"service '{expect[1:]}' present")
        continue
    m = re.fullmatch(r"(.+?)([=#~])(.*)", expect)
    name, op, want = m.groups()
    if name not in services:
        problems.append(f"no service '{name}' (services: {', '.join(services)})")
        continue
    got = services[name]
    if op == "=" and got["state"] != want:
        problems.append(f"'{name}': state {got['state']}, not {want} ({got['details']})")
    elif op == "#" and got["metrics"] != want:
        problems.append(f"'{name}': metrics {got['metrics']!r}, not {want!r}")
    elif op == "~" and not re.search(want, got["details"]):
        problems.append(f"'{name}': details {got['details']!r} do not match {want!r}")

for p in problems:
    print(f"{path}: {p}")
sys.exit(1 if problems else 0)
