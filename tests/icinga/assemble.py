#!/usr/bin/python3
"""The command line Icinga 2 would run for a service, from the objects that
`icinga2 daemon -C` validated and wrote (its ObjectsPath file):

  assemble.py OBJECTS HOST SERVICE     one argument a line
  assemble.py OBJECTS --arguments CMD  the argument keys of CheckCommand CMD

Icinga's rules: the command's array, then the arguments by `order` (0 when
unset) and then by name; a macro is looked up in the service's vars, the
host's, then the command's; an argument whose value resolves to nothing
(unset, "", false) is left out, a set_if argument is its key alone when
the condition is true, an array value repeats the key (repeat_key, the
default) or follows it, skip_key drops the key.
"""
import json
import re
import sys


def objects(path):
    data = open(path, "rb").read()
    i = 0
    while i < len(data):
        colon = data.index(b":", i)
        n = int(data[i:colon])
        yield json.loads(data[colon + 1:colon + 1 + n])
        i = colon + 1 + n + 1  # the netstring's closing comma


def find(objs, kind, name):
    for o in objs:
        if o["type"] == kind and o["properties"]["__name"] == name:
            return o["properties"]
    sys.exit(f"no {kind} {name}")


MACRO = re.compile(r"\$([A-Za-z0-9_.]+)\$")
MISSING = object()


def lookup(name, scopes):
    for scope in scopes:
        value = scope
        for field in name.split("."):
            value = value.get(field, MISSING) if isinstance(value, dict) else MISSING
        if value is not MISSING and value is not None:
            return value
    return MISSING


def resolve(value, scopes):
    if not isinstance(value, str):
        return value
    whole = MACRO.fullmatch(value)
    if whole:  # a lone macro keeps its type: an array stays an array
        return lookup(whole.group(1), scopes)

    def text(m):
        v = lookup(m.group(1), scopes)
        return "" if v is MISSING else str(v)
    return MACRO.sub(text, value)


def empty(v):
    return v is MISSING or v is None or v is False or v == "" or v == []


def truthy(v):
    return not empty(v) and v != 0 and v != "0"


def render(v):
    if v is True:
        return "1"
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def assemble(command, scopes):
    argv = [render(resolve(word, scopes)) for word in command["command"]]
    args = command.get("arguments") or {}
    for key in sorted(args, key=lambda k: ((args[k] or {}).get("order", 0)
                                            if isinstance(args[k], dict) else 0, k)):
        arg = args[key] if isinstance(args[key], dict) else {"value": args[key]}
        name = arg.get("key", key)
        if "set_if" in arg and not truthy(resolve(arg["set_if"], scopes)):
            continue
        if "value" not in arg:
            if "set_if" in arg:
                argv.append(name)
            continue
        value = resolve(arg["value"], scopes)
        if empty(value):
            if arg.get("required"):
                sys.exit(f"argument {key}: required, no value")
            continue
        values = value if isinstance(value, list) else [value]
        if arg.get("skip_key"):
            argv += [render(v) for v in values]
        elif arg.get("repeat_key", True):
            for v in values:
                argv += [name, render(v)]
        else:
            argv += [name] + [render(v) for v in values]
    return argv


def main():
    objs = list(objects(sys.argv[1]))
    if sys.argv[2] == "--arguments":
        for key in sorted(find(objs, "CheckCommand", sys.argv[3]).get("arguments") or {}):
            print(key)
        return
    host = find(objs, "Host", sys.argv[2])
    service = find(objs, "Service", sys.argv[2] + "!" + sys.argv[3])
    command = find(objs, "CheckCommand", service["check_command"])
    scopes = [service.get("vars") or {}, host.get("vars") or {}, command.get("vars") or {}]
    for a in assemble(command, scopes):
        print(a)


if __name__ == "__main__":
    main()
