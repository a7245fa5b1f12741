#!/usr/bin/env python3
"""The least a script client's peer can do: answers the first line of every
connection with a START line and its finish line with the QUIT line, then
closes. No scheduling, no files, no log: whoever starts the clients (make)
keeps the order. Not a server of the engine: it checks nothing it is sent.

Usage: trivial_responder.py PORT_FILE
Listens on a free loopback port, writes the port number to PORT_FILE once it
listens, and serves until SIGTERM or SIGINT; then prints "connections
cpu_seconds" (its own CPU time) on stdout.
"""
import os
import selectors
import signal
import socket
import sys

# The client reads one line after its first line and one after its finish
# line; what they say does not matter to it.
START = b"COMMAND=START && SCRIPT=NOOP && OPT_DIR=OPT_NOOP\n"
QUIT = b"COMMAND=QUIT\n"
MAX_LINE = 1 << 16


class Peer:
    """One client connection: the bytes of its unfinished line and how many
    lines it has sent. Not a protocol parser: a line is whatever ends in LF."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = b""
        self.lines = 0


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: trivial_responder.py PORT_FILE")
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(128)
    server.setblocking(False)
    # Written whole under another name first, so a reader never sees half a number.
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    os.replace(tmp, sys.argv[1])

    sel = selectors.DefaultSelector()
    sel.register(server, selectors.EVENT_READ, None)
    connections = 0
    while not stop:
        try:
            events = sel.select(timeout=0.5)
        except InterruptedError:
            continue
        for key, _ in events:
            if key.data is None:
                try:
                    sock, _ = server.accept()
                except (BlockingIOError, InterruptedError):
                    continue
                sock.setblocking(False)
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                sel.register(sock, selectors.EVENT_READ, Peer(sock))
                connections += 1
            else:
                serve(sel, key.data)
    for key in list(sel.get_map().values()):
        key.fileobj.close()
    t = os.times()
    print("%d %.3f" % (connections, t.user + t.system))


def serve(sel, peer):
    try:
        data = peer.sock.recv(4096)
    except (BlockingIOError, InterruptedError):
        return
    except OSError:
        data = b""
    if not data:
        drop(sel, peer)
        return
    peer.pending += data
    while b"\n" in peer.pending:
        _, peer.pending = peer.pending.split(b"\n", 1)
        peer.lines += 1
        # Both answers are a few bytes on an empty socket buffer: one send.
        try:
            peer.sock.send(START if peer.lines == 1 else QUIT)
        except OSError:
            drop(sel, peer)
            return
        if peer.lines >= 2:
            drop(sel, peer)
            return
    if len(peer.pending) > MAX_LINE:
        drop(sel, peer)


def drop(sel, peer):
    sel.unregister(peer.sock)
    peer.sock.close()


if __name__ == "__main__":
    main()
