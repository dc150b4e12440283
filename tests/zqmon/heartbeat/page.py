#!/usr/bin/env python3
"""The status page's keepalive section as headless Chromium left it,
against the status document zqmon served for the same round. Prints one
line per check and "N passed, N failed".

    page.py DOM STATUS_JSON
        DOM: chromium --dump-dom of the page of a keepalive whose required
        client hmi kicks, whose required client plc never registered, whose
        optional client historian was killed, and whose one heartbeat file
        (a path full of markup) cannot be read, after a reset caused by
        hmi.
"""
import html.parser
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "exporter"))
from checks import finish, result  # noqa: E402


VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}


class Dom(html.parser.HTMLParser):
    """The keepalive's cards (data-client, data-file, data-reset), where each
    one is (the problems or the keepalive section), its text and the tags
    inside it."""

    def __init__(self):
        super().__init__()
        self.cards, self.loaded, self.section_shown = [], False, False
        self._open = []  # (tag, the card it opens or None, the section it opens or None)

    def _inside(self):
        card = next((c for _, c, _ in reversed(self._open) if c is not None), None)
        where = next((w for _, _, w in reversed(self._open) if w is not None), None)
        return card, where

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body" and a.get("data-loaded") == "1":
            self.loaded = True
        if a.get("id") == "keepalive":
            self.section_shown = "shown" in (a.get("class") or "").split()
        card, where = self._inside()
        if card is not None:
            card["tags"].append(tag)
        mine = None
        for key in ("data-client", "data-file", "data-reset"):
            if key in a and card is None:
                mine = {"kind": key[5:], "key": a[key], "state": a.get("data-state"),
                        "required": a.get("data-required"), "where": where, "text": "",
                        "tags": []}
                self.cards.append(mine)
        if tag not in VOID:
            section = a.get("id") if a.get("id") in ("problems", "keepalive") else None
            self._open.append((tag, mine, section))

    def handle_endtag(self, tag):
        for i in range(len(self._open) - 1, -1, -1):
            if self._open[i][0] == tag:
                del self._open[i:]
                break

    def handle_data(self, data):
        card, _ = self._inside()
        if card is not None:
            card["text"] += data + " "

    def card(self, kind, key):
        found = [c for c in self.cards if c["kind"] == kind and c["key"] == key]
        return found[0] if found else {}


def when(t):
    return t.replace("T", " ").replace("Z", " UTC")


def main(dom_path, status_path):
    d = Dom()
    d.feed(open(dom_path, encoding="utf-8").read())
    k = json.load(open(status_path, encoding="utf-8"))["keepalive"]
    result(d.loaded and d.section_shown, "the page rendered a round and shows the keepalive section")

    states = {c["name"]: c["state"] for c in k["clients"]}
    result(states == {"hmi": "ok", "plc": "missing", "historian": states.get("historian")} and
           states.get("historian") in ("broken", "missing"),
           "the status document: hmi ok, plc missing, historian broken or missing", str(states))
    wrong = [c["name"] for c in k["clients"] if d.card("client", c["name"]).get("state") != c["state"]]
    result(not wrong and len(k["clients"]) == 3,
           "each client of the document has its card, in the document's state", ", ".join(wrong))

    hmi = d.card("client", "hmi")
    result(hmi.get("where") == "keepalive" and hmi.get("required") == "1" and
           "required" in hmi.get("text", "") and "deadline 3 s" in hmi["text"] and
           " s ago" in hmi["text"],
           "hmi: registered, required, its deadline and last kick, with the clients", str(hmi))
    plc = d.card("client", "plc")
    result(plc.get("where") == "problems" and plc.get("required") == "1" and "never" in plc["text"],
           "plc: missed (never registered), required, among the problems", str(plc))
    hist = d.card("client", "historian")
    result(hist.get("where") == "keepalive" and hist.get("required") == "0" and
           "optional" in hist["text"],
           "historian: optional, on its card with the clients, not a problem", str(hist))

    f = k["files"][0] if k["files"] else {}
    card = d.card("file", f.get("path"))
    result(f.get("state") == "unreadable" and card.get("state") == "unreadable" and
           card.get("where") == "problems" and "cannot be read" in card["text"],
           "the heartbeat file: unreadable, among the problems", str(card))
    result(card and f["path"] in card["text"] and not (set(card["tags"]) - {"div", "span"}),
           "the file's path shows as text, its markup never as elements", str(card))

    stop = d.card("reset", "stopping")
    result(k["stopping"] and k["stopping"]["cause"] == "client plc" and
           stop.get("where") == "problems" and "client plc" in stop["text"],
           "the kicks stopped for plc: shown among the problems", str(stop))
    last = d.card("reset", "last")
    lr = k["last_reset"] or {}
    result(lr.get("cause") == "client hmi" and "client hmi" in last.get("text", "") and
           lr.get("why", "?") in last["text"] and when(lr["time"]) in last["text"] and
           "client hmi 1" in last["text"],
           "the last reset's cause, why, when the kicks stopped, and the count", str(last))


main(*sys.argv[1:3])
finish()
