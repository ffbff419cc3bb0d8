#!/usr/bin/env python3
"""A slow, lossy link between two network namespaces: reads IP packets from a
TUN device in each and writes them into the other's after a delay, with
jitter (the packets keep their order) and random loss.

Usage: net_relay.py NS_A TUN_A NS_B TUN_B ONE_WAY_MS JITTER_MS LOSS [--drop-udp] [--blackout S]
  JITTER_MS  each packet's delay varies by up to half of it either way
  LOSS       the share of packets lost, in each direction (0.02: 2%)
  --drop-udp every datagram is lost: the game's streams alone carry it
  --blackout S  on SIGUSR1, every packet is lost for S seconds
Runs until killed; needs root (setns)."""
import collections
import ctypes
import fcntl
import os
import random
import select
import signal
import struct
import sys
import time

CLONE_NEWNET = 0x40000000
TUNSETIFF = 0x400454CA
IFF_TUN, IFF_NO_PI = 0x0001, 0x1000
libc = ctypes.CDLL(None, use_errno=True)


def enter(ns):
    fd = os.open("/run/netns/" + ns, os.O_RDONLY)
    if libc.setns(fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns " + ns)
    os.close(fd)


def tun(name):
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    return fd


def main():
    ns_a, tun_a, ns_b, tun_b = sys.argv[1:5]
    one_way = float(sys.argv[5]) / 1000
    jitter = float(sys.argv[6]) / 1000
    loss = float(sys.argv[7])
    drop_udp = "--drop-udp" in sys.argv[8:]
    blackout = float(sys.argv[sys.argv.index("--blackout") + 1]) if "--blackout" in sys.argv else 0.0
    dark_until = [0.0]
    signal.signal(signal.SIGUSR1, lambda *_: dark_until.__setitem__(0, time.monotonic() + blackout))
    root = os.open("/proc/self/ns/net", os.O_RDONLY)
    enter(ns_a)
    fa = tun(tun_a)
    enter(ns_b)
    fb = tun(tun_b)
    libc.setns(root, CLONE_NEWNET)
    other = {fa: fb, fb: fa}
    queues = {fa: collections.deque(), fb: collections.deque()}  # packets towards the key
    last_due = {fa: 0.0, fb: 0.0}
    while True:
        now = time.monotonic()
        due = [q[0][0] for q in queues.values() if q]
        timeout = max(0.0, min(due) - now) if due else 1.0
        ready, _, _ = select.select([fa, fb], [], [], timeout)
        now = time.monotonic()
        for fd in ready:
            packet = os.read(fd, 65535)
            if random.random() < loss or now < dark_until[0]:
                continue
            if drop_udp and len(packet) > 9 and packet[0] >> 4 == 4 and packet[9] == 17:
                continue
            to = other[fd]
            at = max(now + one_way + random.uniform(-jitter / 2, jitter / 2), last_due[to])
            last_due[to] = at
            queues[to].append((at, packet))
        now = time.monotonic()
        for to, q in queues.items():
            while q and q[0][0] <= now:
                os.write(to, q.popleft()[1])


if __name__ == "__main__":
    main()
