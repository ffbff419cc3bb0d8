#!/usr/bin/env python3
"""A tiny STUN responder for the router tests: answers each binding request
with the sender's address and port, in one datagram.

Usage: stun_responder.py ADDRESS PORT SECONDS   (ends by itself after SECONDS)
"""
import socket
import struct
import sys
import time

MAGIC = 0x2112A442


def answer(request, sender):
    if len(request) < 20:
        return None
    kind, _, magic = struct.unpack("!HHI", request[:8])
    if kind != 0x0001 or magic != MAGIC:
        return None
    txn = request[8:20]
    ip = struct.unpack("!I", socket.inet_aton(sender[0]))[0]
    port = sender[1]
    mapped = struct.pack("!HHBBHI", 0x0001, 8, 0, 1, port, ip)
    xored = struct.pack("!HHBBHI", 0x0020, 8, 0, 1, port ^ (MAGIC >> 16), ip ^ MAGIC)
    body = mapped + xored
    return struct.pack("!HHI", 0x0101, len(body), MAGIC) + txn + body


def main():
    address, port, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, port))
    end = time.monotonic() + seconds
    print("stun: listening on %s:%d" % (address, port), flush=True)
    while time.monotonic() < end:
        s.settimeout(max(0.1, end - time.monotonic()))
        try:
            request, sender = s.recvfrom(2048)
        except socket.timeout:
            continue
        reply = answer(request, sender)
        if reply:
            s.sendto(reply, sender)
            print("stun: answered %s:%d" % sender, flush=True)


if __name__ == "__main__":
    main()
