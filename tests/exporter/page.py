#!/usr/bin/env python3
"""Checks of the status page as a browser left it and as zqmon served it.
Prints one line per check and "N passed, N failed".

    page.py dom DOM STATUS_JSON SIM_DUMP TEMP1_STATE ORIGIN
        DOM: chromium --dump-dom of the page after its script ran; every
        reading's value equals the status document's (which zqmon read from
        the board) and, for the temperatures, zqsimctl dump's registers;
        temp1's card carries TEMP1_STATE; every request the page made
        (its own list, from the Resource Timing entries) went to ORIGIN.
    page.py rules DOM STATUS_JSON
        DOM: the page of a loop with rules; each rule of the status
        document has its card, holding, latched or clear as the document
        says, with the outputs it holds; a latched one asks for its ack.
    page.py csp PAGE HEADERS
        PAGE: the body of GET /, HEADERS: its response headers; the
        policy's script and style hashes are those of the page's inline
        script and style, and it allows nothing else.
"""
import base64
import hashlib
import html.parser
import json
import re
import sys

from checks import finish, result



class Dom(html.parser.HTMLParser):
    """The cards (data-sensor, data-state, the value's data-value) and the
    page's list of its requests."""

    def __init__(self):
        super().__init__()
        self.cards, self.requests, self.loaded = {}, [], False
        self.order, self.title, self.host = [], "", ""
        self._card, self._in_requests, self._li = None, False, False
        self._in_title = self._in_host = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body" and a.get("data-loaded") == "1":
            self.loaded = True
        if "data-sensor" in a:
            self._card = a["data-sensor"]
            self.cards[self._card] = {"state": a.get("data-state")}
            self.order.append(self._card)
        self._in_title = tag == "title"
        self._in_host = a.get("id") == "host"
        if "data-value" in a and self._card:
            self.cards[self._card]["value"] = a["data-value"]
        if tag == "ul" and a.get("id") == "requests":
            self._in_requests = True
        if tag == "li" and self._in_requests:
            self._li = True
            self.requests.append("")

    def handle_endtag(self, tag):
        if tag == "ul":
            self._in_requests = False
        if tag == "li":
            self._li = False

    def handle_data(self, data):
        if self._li:
            self.requests[-1] += data
        if self._in_title:
            self.title += data
        if self._in_host:
            self.host += data


def dom(path, status_path, dump_path, temp1_state, origin):
    d = Dom()
    d.feed(open(path, encoding="utf-8").read())
    status = json.load(open(status_path, encoding="utf-8"))
    dump = dict(line.split("=", 1) for line in open(dump_path).read().split() if "=" in line)
    result(d.loaded, "the page's script ran (its policy let it) and rendered a round")
    readings = status["readings"]
    mismatched = [s for s, r in readings.items()
                  if s not in d.cards or float(d.cards[s].get("value", "nan")) != float(r["value"])]
    result(not mismatched and len(readings) == 12,
           "the page shows every reading as the status document has it", ", ".join(mismatched))
    temps = {"temp1": "temp.9", "temp2": "temp.10", "temp3": "temp.11"}
    wrong = [s for s, reg in temps.items()
             if float(d.cards.get(s, {}).get("value", "nan")) != float(dump[reg])]
    result(not wrong, "the page's temperatures equal zqsimctl dump's registers", ", ".join(wrong))
    states = [s for s, r in readings.items() if d.cards.get(s, {}).get("state") != r["state"]]
    result(not states, "each card carries its reading's state", ", ".join(states))
    result(d.cards.get("temp1", {}).get("state") == temp1_state,
           "temp1 is marked " + temp1_state, str(d.cards.get("temp1")))
    result(all(f in d.cards for f in ("wdt", "uin1", "uin2", "ide", "outputs")),
           "the page shows the watchdog, the inputs, the IDE flag and the outputs")
    # What is wrong first, and on which PC: in one column (400 px) the
    # document's order is the order on screen.
    fine = ("ok", "ignored", "unmonitored", "", None)
    first_ok = min([i for i, s in enumerate(d.order) if d.cards[s]["state"] in fine] or [99])
    late = [s for i, s in enumerate(d.order) if d.cards[s]["state"] not in fine and i > first_ok]
    result(not late, "every card that is not ok comes before every ok card", ", ".join(late))
    want = "%s: %s" % (status["host"], status["state"])
    result(d.title.strip() == want and d.host.strip() == status["host"] and status["host"],
           "the title is '%s' and the header names the host" % want, d.title + " / " + d.host)
    foreign = [r for r in d.requests if not r.startswith(origin + "/")]
    result(d.requests and not foreign,
           "every request the page made went to zqmon (%d requests)" % len(d.requests),
           ", ".join(foreign))


class Rules(html.parser.HTMLParser):
    """The rule cards: data-rule, data-holds, the outputs they hold and
    their text."""

    def __init__(self):
        super().__init__()
        self.rules, self.shown, self._rule = {}, False, None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if a.get("id") == "rules" and "shown" in (a.get("class") or "").split():
            self.shown = True
        if "data-rule" in a:
            self._rule = a["data-rule"]
            self.rules[self._rule] = {"holds": a.get("data-holds"), "text": ""}
        if "data-outputs" in a and self._rule:
            self.rules[self._rule]["outputs"] = a["data-outputs"]

    def handle_data(self, data):
        if self._rule:
            self.rules[self._rule]["text"] += data + " "


def rules(path, status_path):
    d = Rules()
    d.feed(open(path, encoding="utf-8").read())
    status = json.load(open(status_path, encoding="utf-8"))
    want = {r["rule"]: r for r in status.get("rules", [])}
    result(d.shown and set(d.rules) == set(want) and len(want) == 2,
           "the page shows the rules section with every rule of the status document",
           ", ".join(sorted(d.rules)))
    holds = lambda r: "latched" if r["active"] and r["latched"] else "yes" if r["active"] else "no"
    wrong = [n for n, r in want.items() if d.rules.get(n, {}).get("holds") != holds(r)]
    result(not wrong, "each rule holding, latched or clear as the document says", ", ".join(wrong))
    lamp, latch = d.rules.get("lamp", {}), d.rules.get("latch", {})
    result(lamp.get("holds") == "yes" and lamp.get("outputs") == "1" and "DOUT" in lamp["text"],
           "lamp holds DOUT", str(lamp))
    result(latch.get("holds") == "latched" and latch.get("outputs") == "3,buzzer" and
           "zqmon ack latch" in latch["text"] and "since 20" in latch["text"],
           "latch is latched, holds out3 and the buzzer, since when, awaiting its ack", str(latch))


def csp(page_path, headers_path):
    page = open(page_path, "rb").read().decode("utf-8")
    headers = open(headers_path, encoding="utf-8", errors="replace").read()
    m = re.search(r"(?im)^content-security-policy:\s*(.*?)\s*$", headers)
    policy = m.group(1) if m else ""

    def digest(tag):
        body = re.search(r"<%s>(.*?)</%s>" % (tag, tag), page, re.S).group(1)
        return base64.b64encode(hashlib.sha256(body.encode("utf-8")).digest()).decode()

    result("script-src 'sha256-%s'" % digest("script") in policy,
           "the policy's script hash is the page's inline script's", policy)
    result("style-src 'sha256-%s'" % digest("style") in policy,
           "the policy's style hash is the page's inline style's", policy)
    result(policy.startswith("default-src 'none';") and "unsafe" not in policy and
           "connect-src 'self'" in policy, "the policy allows nothing else", policy)
    result(len(re.findall(r"<script", page)) == 1 and len(re.findall(r"<style", page)) == 1 and
           not re.search(r"https?://(?!www\.w3\.org/2000/svg)", page),
           "one inline script, one inline style, no address of another host")


if sys.argv[1] == "dom":
    dom(*sys.argv[2:7])
elif sys.argv[1] == "rules":
    rules(*sys.argv[2:4])
else:
    csp(*sys.argv[2:4])
finish()
