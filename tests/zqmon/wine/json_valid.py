#!/usr/bin/env python3
"""json_valid.py SCHEMA FILE...: each FILE is one JSON document that the
schema (draft 7) accepts; one line per error, exit 1 on any."""
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft7Validator.check_schema(schema)
validator = jsonschema.Draft7Validator(schema)
bad = 0
for path in sys.argv[2:]:
    try:
        doc = json.load(open(path, encoding="utf-8"))
    except ValueError as e:
        print(f"{path}: not JSON: {e}")
        bad += 1
        continue
    for error in validator.iter_errors(doc):
        print(f"{path}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
        bad += 1
sys.exit(1 if bad else 0)
