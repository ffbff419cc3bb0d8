#!/usr/bin/env python3
"""Connections that greet a host and then say nothing: all connect at once,
send the joiner's greeting and stay silent, reading nothing, until killed.

Usage: net_greeters.py HOST PORT COUNT"""
import select
import socket
import struct
import sys
import time

MAGIC = b"QNDRNET\0"
VERSION = 3


def string(s):
    return struct.pack("<I", len(s)) + s


def hello():
    body = bytes([1]) + MAGIC + struct.pack("<I", VERSION) + string(b"greeter") + string(b"")
    return struct.pack("<I", len(body)) + body


def main():
    host, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    # All at once: every connection is started before any is greeted.
    kept = [socket.socket(socket.AF_INET, socket.SOCK_STREAM) for _ in range(count)]
    for s in kept:
        s.setblocking(False)
        s.connect_ex((host, port))
    waiting = list(kept)
    while waiting:
        _, ready, _ = select.select([], waiting, [], 10)
        if not ready:
            sys.exit("no answer from the host")
        for s in ready:
            s.setblocking(True)
            s.sendall(hello())
            waiting.remove(s)
    print("greeted", count, flush=True)
    while True:
        time.sleep(60)


if __name__ == "__main__":
    main()
