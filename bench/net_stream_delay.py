#!/usr/bin/env python3
"""Used by bench/measure_net_keys.sh: a TCP relay on loopback that holds every
chunk of the stream for a one-way delay, with jitter, both ways, and keeps
the order of the bytes (a chunk never passes the one before it).
Usage: net_stream_delay.py LISTEN_PORT TARGET_PORT DELAY_MS [JITTER_MS]"""
import asyncio
import random
import sys
import time


async def pipe(reader, writer, delay, jitter):
    queue = asyncio.Queue()
    last = [0.0]

    async def sender():
        while True:
            due, data = await queue.get()
            if data is None:
                writer.close()
                return
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()

    task = asyncio.create_task(sender())
    while True:
        try:
            data = await reader.read(65536)
        except OSError:
            data = b""  # a reset ends this way as an end of the stream does
        d = (delay + random.uniform(-jitter, jitter)) / 1000.0
        due = max(time.monotonic() + max(d, 0.0), last[0])
        last[0] = due
        if not data:
            await queue.put((due, None))
            break
        await queue.put((due, data))
    await task


async def main():
    listen, target, delay = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    jitter = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0

    async def serve(cr, cw):
        sr, sw = await asyncio.open_connection("127.0.0.1", target)
        for w in (cw, sw):
            sock = w.get_extra_info("socket")
            if sock is not None:
                import socket
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.gather(pipe(cr, sw, delay, jitter), pipe(sr, cw, delay, jitter), return_exceptions=True)

    server = await asyncio.start_server(serve, "127.0.0.1", listen)
    async with server:
        await server.serve_forever()


asyncio.run(main())
