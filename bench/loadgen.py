#!/usr/bin/env python3
"""A small HTTP load generator for zqmon's server (127.0.0.1 only): C
clients, each on one kept-alive connection, GET PATH for S seconds; prints
requests per second and the failures.

    loadgen.py PORT PATH [CLIENTS] [SECONDS]
"""
import http.client
import sys
import threading
import time

port, path = int(sys.argv[1]), sys.argv[2]
clients = int(sys.argv[3]) if len(sys.argv) > 3 else 4
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 5
counts, failures = [0] * clients, [0] * clients
end = time.time() + seconds


def client(i):
    conn = None
    while time.time() < end:
        try:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            conn.request("GET", path)
            r = conn.getresponse()
            r.read()
            if r.status == 200:
                counts[i] += 1
            else:
                failures[i] += 1
            if r.getheader("Connection", "").lower() == "close":
                conn.close()
                conn = None
        except (OSError, http.client.HTTPException):
            failures[i] += 1
            conn = None


threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
start = time.time()
for t in threads:
    t.start()
for t in threads:
    t.join(seconds + 10)
elapsed = time.time() - start
print("%s: %d clients, %.1f s: %.0f requests/s, %d failed" %
      (path, clients, elapsed, sum(counts) / elapsed, sum(failures)))
