#!/usr/bin/python3
"""One call of the Zabbix frontend's JSON-RPC API.

  api.py URL TOKEN METHOD PARAMS

TOKEN: the session from user.login ("-" for none); PARAMS: JSON text, or
@FILE for a file holding it. Prints the result as JSON; on an error answer
prints its message and data on one line to stderr and exits 1 (2 when the
frontend could not be reached or did not answer JSON-RPC).
"""
import json
import sys
import urllib.error
import urllib.request


def main():
    url, token, method, params = sys.argv[1:5]
    if params.startswith("@"):
        with open(params[1:], encoding="utf-8") as f:
            params = f.read()
    body = {"jsonrpc": "2.0", "method": method, "params": json.loads(params), "id": 1}
    if token != "-":
        body["auth"] = token
    request = urllib.request.Request(url, data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json-rpc"})
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            reply = json.loads(answer.read().decode("utf-8"))
    except (urllib.error.URLError, OSError, ValueError) as e:
        print(f"{method}: no answer: {e}", file=sys.stderr)
        return 2
    if "error" in reply:
        e = reply["error"]
        print(f"{method}: {e.get('message')} {e.get('data')}", file=sys.stderr)
        return 1
    json.dump(reply.get("result"), sys.stdout, ensure_ascii=False)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
