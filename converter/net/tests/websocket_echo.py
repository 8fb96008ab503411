"""WebSocket peer on 127.0.0.1 for the client's tests: the standard library of python3-websockets
serves, checking the upgrade request as standard servers do, and echoes every message. A text
message "0000001:big" is answered with a binary packet of id 9 and 100000 data bytes, so that a
frame in the standard 64-bit length form comes back. Usage: websocket_echo.py PORT
"""
import asyncio
import struct
import sys

import websockets

BIG = struct.pack("<ii", 9, 100000) + bytes(i % 251 for i in range(100000))


async def echo(socket):
    async for message in socket:
        await socket.send(BIG if message == "0000001:big" else message)


async def main(port):
    async with websockets.serve(echo, "127.0.0.1", port, compression=None, max_size=None):
        await asyncio.Future()


asyncio.run(main(int(sys.argv[1])))
