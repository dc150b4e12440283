#!/usr/bin/env python3
"""HTTP framing, Host and slots against zqmon's server on 127.0.0.1: a
Transfer-Encoding that does not end in chunked, a Host missing, doubled,
empty, malformed or another site's name, 200 slow clients holding the
connections while a scrape comes in, and a burst of 2,000 dropped
connections. Every wait is bounded. One line per case, then
"N passed, N failed".

    hostile_http.py PORT
"""
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "exporter"))
from checks import finish, result  # noqa: E402

HOST = "127.0.0.1"
PORT = int(sys.argv[1])


def exchange(data, timeout=10):
    s = socket.create_connection((HOST, PORT), timeout=timeout)
    got = b""
    try:
        s.sendall(data)
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
    except OSError:
        pass
    finally:
        s.close()
    return got


def status(reply):
    try:
        return int(reply.split(b" ", 2)[1])
    except (IndexError, ValueError):
        return None


def scrape(timeout=2):
    """The status of one GET /metrics and the seconds it took (None: none)."""
    start = time.time()
    reply = exchange(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % PORT,
                     timeout)
    return status(reply), time.time() - start


second = b"GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"
cases = [
    ("Transfer-Encoding: gzip", b"Host: localhost\r\nTransfer-Encoding: gzip\r\n", 400),
    ("Transfer-Encoding: chunked, gzip", b"Host: localhost\r\nTransfer-Encoding: chunked, gzip\r\n", 400),
    ("Transfer-Encoding: xchunked", b"Host: localhost\r\nTransfer-Encoding: xchunked\r\n", 400),
    ("two Transfer-Encodings, gzip last",
     b"Host: localhost\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", 400),
    ("HTTP/1.1 without Host", b"", 400),
    ("two Hosts", b"Host: localhost\r\nHost: localhost\r\n", 400),
    ("an empty Host", b"Host:\r\n", 400),
    ("a Host with a bad port", b"Host: localhost:99999\r\n", 400),
    ("a Host with a port that is no number", b"Host: localhost:x\r\n", 400),
    ("a Host with a path", b"Host: localhost/x\r\n", 400),
    ("a rebound name (DNS rebinding)", b"Host: attacker.example:%d\r\n" % PORT, 421),
    ("a name ending in localhost", b"Host: localhost.attacker.example\r\n", 421),
    ("localhost", b"Host: localhost:%d\r\n" % PORT, 200),
    ("the listening address", b"Host: 127.0.0.1:%d\r\n" % PORT, 200),
    ("LOCALHOST. (case, root dot)", b"Host: LOCALHOST.\r\n", 200),
]
for what, headers, want in cases:
    reply = exchange(b"GET /metrics HTTP/1.1\r\n" + headers + b"\r\n" + second)
    answers = reply.count(b"HTTP/1.1 ")
    if want == 200:
        ok = status(reply) == 200
    else:
        ok = status(reply) == want and answers == 1 and b"Connection: close" in reply
    result(ok, "%s: %d%s" % (what, want, "" if want == 200 else ", closed, nothing after it"),
           "%s, %d answers" % (status(reply), answers))

# 200 slow clients: each sends a request a byte every half second and
# connects again when cut, so that the connections stay taken.
stop = threading.Event()


def slow_client():
    while not stop.is_set():
        try:
            s = socket.create_connection((HOST, PORT), timeout=5)
        except OSError:
            time.sleep(0.2)
            continue
        try:
            for b in b"GET /metrics HTTP/1.1\r\nHost: localhost\r\n" * 4:
                if stop.is_set():
                    break
                s.send(bytes([b]))
                time.sleep(0.5)
        except OSError:
            pass
        finally:
            s.close()


slow = [threading.Thread(target=slow_client, daemon=True) for _ in range(200)]
for t in slow:
    t.start()
time.sleep(4)
times = []
for _ in range(10):
    code, took = scrape()
    times.append((code, took))
    time.sleep(0.5)
stop.set()
served = [t for code, t in times if code == 200 and t <= 2]
result(len(served) == len(times),
       "200 slow clients: every scrape answered 200 within 2 s (%d of %d, slowest %.2f s)"
       % (len(served), len(times), max(t for _, t in times)))
for t in slow:
    t.join(8)

# 2,000 connections dropped at once (reset, no request): the server works
# through them in turn, and answers again within the documented bound
# (docs/zqmon.md: 15 s for 2,000 under Wine).
for _ in range(2000):
    try:
        s = socket.create_connection((HOST, PORT), timeout=2)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
    except OSError:
        pass
start = time.time()
code = None
while time.time() - start < 30 and code != 200:
    code, _ = scrape(5)
took = time.time() - start
result(code == 200 and took <= 15, "after 2,000 dropped connections: served within 15 s (%.2f s)" % took)

finish()
