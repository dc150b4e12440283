#!/usr/bin/python3
"""One passive check against a Zabbix agent: zbx_get.py HOST PORT KEY.

The request and the answer are framed alike: "ZBXD", flags 0x01, the
payload's length as a little-endian 64-bit number (agents of 4.0 and later
read the two 32-bit halves: data length, reserved), the payload. The value
goes to stdout; an agent's ZBX_NOTSUPPORTED answer is an error, exit 1.
"""
import socket
import struct
import sys


def frame(payload: bytes) -> bytes:
    return b"ZBXD\x01" + struct.pack("<II", len(payload), 0) + payload


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError(f"connection closed after {len(data)} of {n} bytes")
        data += chunk
    return data


def get(host, port, key, timeout=60.0):
    with socket.create_connection((host, port), timeout=timeout) as sock:
        sock.sendall(frame(key.encode()))
        head = read_exact(sock, 13)
        if head[:4] != b"ZBXD":
            raise ValueError(f"no ZBXD header: {head!r}")
        if head[4] & 0x02:
            raise ValueError("compressed answer: not asked for")
        length, _reserved = struct.unpack("<II", head[5:13])
        return read_exact(sock, length)


def main():
    host, port, key = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    value = get(host, port, key)
    if value.startswith(b"ZBX_NOTSUPPORTED"):
        sys.stderr.write(value.replace(b"\0", b": ").decode(errors="replace") + "\n")
        return 1
    sys.stdout.buffer.write(value)
    return 0


if __name__ == "__main__":
    sys.exit(main())
