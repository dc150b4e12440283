#!/usr/bin/env python3
"""Hostile HTTP clients against zqmon's server on 127.0.0.1 only: huge and
endless headers, a long request line, a client that sends a byte a second,
500 connections at once, paths that try to leave the server, other methods,
HTTP/0.9 and garbage. Every loop and wait is bounded. Prints one line per
case and "N passed, N failed".

    hostile.py PORT [REQUEST_SECONDS]
"""
import socket
import sys
import threading
import time

from checks import finish, result

HOST = "127.0.0.1"
PORT = int(sys.argv[1])
BOUND = int(sys.argv[2]) if len(sys.argv) > 2 else 5  # the server's per-request bound


def exchange(data, timeout=10):
    """Sends data (as much as the server takes), returns what came back."""
    s = socket.create_connection((HOST, PORT), timeout=timeout)
    got = b""
    try:
        try:
            s.sendall(data)
        except OSError:
            pass  # the server may close before taking it all
        try:
            s.shutdown(socket.SHUT_WR)
        except OSError:
            pass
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


def get(path="/metrics", timeout=10):
    return exchange(b"GET " + path.encode() + b" HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
                    timeout)


def expect(what, data, codes):
    reply = exchange(data)
    code = status(reply)
    result(code in codes, what, "got %r" % reply[:80])


expect("a header of 1 MB: 431", b"GET /metrics HTTP/1.1\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n",
       {431})
expect("10,000 header lines: 431",
       b"GET /metrics HTTP/1.1\r\n" + b"".join(b"X-%d: y\r\n" % i for i in range(10000)) + b"\r\n",
       {431})
expect("a request line of 100 kB: 414", b"GET /" + b"a" * 100000 + b" HTTP/1.1\r\n\r\n", {414})
expect("GET /../../windows/win.ini: 404, nothing read",
       b"GET /../../windows/win.ini HTTP/1.1\r\nHost: localhost\r\n\r\n", {404})
reply = exchange(b"GET /..%5c..%5cwindows%5cwin.ini HTTP/1.1\r\nHost: localhost\r\n\r\n")
result(status(reply) == 404 and b"[fonts]" not in reply.lower(), "GET /..%5c..: 404")
expect("GET /%00: 404", b"GET /%00 HTTP/1.1\r\nHost: localhost\r\n\r\n", {404})
expect("POST /metrics: 405", b"POST /metrics HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n", {405})
expect("POST /metrics with a body: 405, the body not read",
       b"POST /metrics HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\nhello", {405})
expect("DELETE /: 405", b"DELETE / HTTP/1.1\r\nHost: localhost\r\n\r\n", {405})
reply = exchange(b"GET /\r\n\r\n")
result(status(reply) == 400, "HTTP/0.9 request: 400", "got %r" % reply[:80])
reply = exchange(bytes(range(256)) * 8)
result(status(reply) == 400, "garbage bytes: 400", "got %r" % reply[:80])
reply = get("/metrics?<script>alert(1)</script>")
result(status(reply) == 200 and b"<script>" not in reply, "a query is never reflected")
reply = get("/<script>alert(1)</script>")
result(status(reply) == 404 and b"<script>" not in reply, "a path is never reflected in a 404")

# One byte a second: cut within the bound, and others are served meanwhile.
slow = {"cut": None}


def slow_client():
    s = socket.create_connection((HOST, PORT), timeout=BOUND + 10)
    start = time.time()
    try:
        for b in b"GET /metrics HTTP/1.1\r\nHost: localhost\r\n" * 4:
            s.send(bytes([b]))
            time.sleep(1)
            if time.time() - start > BOUND + 10:
                break
    except OSError:
        pass
    finally:
        slow["cut"] = time.time() - start
        s.close()


t = threading.Thread(target=slow_client)
t.start()
time.sleep(1.5)
served = time.time()
reply = get(timeout=5)
result(status(reply) == 200 and time.time() - served < 3,
       "another client is served while a slow one trickles")
t.join(BOUND + 15)
result(slow["cut"] is not None and slow["cut"] <= BOUND + 3,
       "a client sending one byte a second is cut within %d s (%.1f s)" % (BOUND + 3, slow["cut"] or -1))

# 500 connections at once: each gets an answer (200, or 503 beyond the
# limit) or a close, nothing hangs, and the server answers afterwards.
codes = {}
lock = threading.Lock()


def many(i):
    try:
        reply = get(timeout=15)
        code = status(reply)
    except OSError:
        code = "refused"
    with lock:
        codes[code] = codes.get(code, 0) + 1


start = time.time()
threads = [threading.Thread(target=many, args=(i,)) for i in range(500)]
for th in threads:
    th.start()
for th in threads:
    th.join(30)
elapsed = time.time() - start
unexpected = {k: v for k, v in codes.items() if k not in (200, 503, None, "refused")}
result(sum(codes.values()) == 500 and not unexpected and codes.get(200, 0) > 0,
       "500 connections at once: each answered 200 or 503 within %.1f s (%s)" % (elapsed, codes))
reply = get()
result(status(reply) == 200, "the server answers after all of it")

finish()
