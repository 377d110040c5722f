#!/usr/bin/env python3
"""A small game server for tests and the sample game (Python 3 standard library only).

It listens on loopback and speaks the game-server protocol:
  client to server: u16 length (including the 4-byte header), u16 command, payload
  server to client: u32 length (including the 7-byte header), u16 command,
                    u8 compressed flag (non-zero: the payload is a zlib stream), payload
All integers are big-endian.

On accept it greets with command 100 and the "s" field "welcome". Then each
client command selects an answer:
  1  echo: command 1, the same payload
  2  compressed echo: command 2, the payload as a zlib stream
  3  burst (payload: u16 count): `count` packets of command 3 (payload: u32 index), in one write
  4  corrupt: command 4 flagged compressed with a broken zlib stream, then command 41 ("s" "after-corrupt")
  5  close: the server closes the connection
  6  bad frame: a header whose length field is 3
  7  oversized: a header whose length field is 0x7fffffff
  8  inflate size (payload: u32 n): command 8, a zlib stream that inflates to n bytes
     (n at most 64 MiB)
  any other command: command 9, an "s" field holding the received frame (header included) in hex

A second listener ("silent") never accepts: its backlog is filled at start, so
connects to it time out.

  game_server.py [--host H] [--port P] [--exit-on-stdin-eof] [--exec -- CMD ARGS...]

A payload too short for its command, or an inflate size above the cap, is
logged ("refused cmd=...") and answered with nothing; the connection stays.

It prints "game-server: ready port=P silent=S" when listening. A port outside
0-65535, one that cannot be bound, or --exec without a command ends with one
line and exit status 2. With --exec it
runs CMD with KILN_GAME_SERVER=H:P and KILN_GAME_SERVER_SILENT=H:S in its
environment, stops when CMD ends and exits with CMD's status.
"""
import argparse
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import threading
import zlib

GREETING = 100
MAX_INFLATE_BODY = 64 << 20


def log(text):
    sys.stdout.write("game-server: " + text + "\n")
    sys.stdout.flush()


def usage_error(message):
    sys.stderr.write("game-server: " + message + "\n")
    sys.exit(2)


def server_packet(command, payload=b"", compressed=False):
    return struct.pack(">IHB", 7 + len(payload), command, 1 if compressed else 0) + payload


def s_field(text):
    data = text.encode() if isinstance(text, str) else text
    return struct.pack(">H", len(data)) + data


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def refusal(command, payload):
    """Why a client command cannot be answered, or None."""
    need = {3: 2, 8: 4}.get(command, 0)
    if len(payload) < need:
        return "payload of %d bytes, %d needed" % (len(payload), need)
    if command == 8:
        (n,) = struct.unpack(">I", payload[:4])
        if n > MAX_INFLATE_BODY:
            return "inflate size %d above %d" % (n, MAX_INFLATE_BODY)
    return None


def answer(conn, command, payload, frame):
    why = refusal(command, payload)
    if why:
        log("refused cmd=%d: %s" % (command, why))
        return True
    if command == 1:
        conn.sendall(server_packet(1, payload))
    elif command == 2:
        conn.sendall(server_packet(2, zlib.compress(payload), compressed=True))
    elif command == 3:
        (count,) = struct.unpack(">H", payload[:2])
        conn.sendall(b"".join(server_packet(3, struct.pack(">I", i)) for i in range(count)))
    elif command == 4:
        broken = b"\x78\x9c" + b"\xff" * 16
        conn.sendall(server_packet(4, broken, compressed=True) + server_packet(41, s_field("after-corrupt")))
    elif command == 5:
        return False
    elif command == 6:
        conn.sendall(struct.pack(">IHB", 3, 6, 0))
    elif command == 7:
        conn.sendall(struct.pack(">IHB", 0x7FFFFFFF, 7, 0))
    elif command == 8:
        (n,) = struct.unpack(">I", payload[:4])
        body = bytes((i * 7 + 3) & 0xFF for i in range(n))
        conn.sendall(server_packet(8, zlib.compress(body), compressed=True))
    else:
        conn.sendall(server_packet(9, s_field(frame.hex().upper())))
    return True


def serve(conn, peer):
    log("accepted %s:%d" % peer[:2])
    try:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn.sendall(server_packet(GREETING, s_field("welcome")))
        while True:
            header = recv_exact(conn, 4)
            if header is None:
                log("client closed")
                return
            length, command = struct.unpack(">HH", header)
            if length < 4:
                log("bad client length %d" % length)
                return
            payload = recv_exact(conn, length - 4)
            if payload is None:
                log("client closed inside a packet")
                return
            frame = header + payload
            log("recv cmd=%d len=%d bytes=%s" % (command, length, frame[:64].hex().upper()))
            if not answer(conn, command, payload, frame):
                log("closing on request")
                return
    except OSError as e:
        log("connection error: %s" % e)
    except Exception as e:  # a hostile client must not end the server's threads with a traceback
        log("connection dropped after an error: %s: %s" % (type(e).__name__, e))
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def fill_backlog(listener, host):
    """Fills the accept queue of a listener that never accepts: later SYNs are dropped."""
    port = listener.getsockname()[1]
    fillers = []
    for _ in range(64):
        c = socket.socket(listener.family, socket.SOCK_STREAM)
        c.setblocking(False)
        try:
            c.connect((host, port))
        except BlockingIOError:
            pass
        writable = select.select([], [c], [], 0.2)[1]
        fillers.append(c)
        if not writable or c.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
            break
    return fillers


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (default 0: a free one)")
    parser.add_argument("--exit-on-stdin-eof", action="store_true", help="stop when standard input ends")
    parser.add_argument("--exec", metavar="-- CMD ARGS...", help="run CMD with the server's address, then stop")
    argv = sys.argv[1:]
    command = None
    if "--exec" in argv:
        at = argv.index("--exec")
        argv, command = argv[:at], argv[at + 1:]
        if command and command[0] == "--":
            command = command[1:]
        if not command:
            usage_error("--exec needs a command")
    args = parser.parse_args(argv)
    if args.exec is not None:
        usage_error("--exec takes the command after it: --exec -- CMD ARGS...")
    if not 0 <= args.port <= 65535:
        usage_error("--port %d: not a port (0-65535)" % args.port)
    if command and not shutil.which(command[0]):
        usage_error("--exec %s: no such command" % command[0])

    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    silent = socket.socket(family, socket.SOCK_STREAM)
    try:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((args.host, args.port))
        listener.listen(16)
        silent.bind((args.host, 0))
        silent.listen(0)
    except OSError as e:
        usage_error("cannot listen on %s port %d: %s" % (args.host, args.port, e.strerror or e))
    fillers = fill_backlog(silent, args.host)
    port = listener.getsockname()[1]
    silent_port = silent.getsockname()[1]
    log("ready port=%d silent=%d" % (port, silent_port))

    def accept_loop():
        while True:
            try:
                conn, peer = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn, peer), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()

    status = 0
    try:
        if command:
            env = dict(os.environ)
            env["KILN_GAME_SERVER"] = "%s:%d" % (args.host, port)
            env["KILN_GAME_SERVER_SILENT"] = "%s:%d" % (args.host, silent_port)
            status = subprocess.call(command, env=env)
        elif args.exit_on_stdin_eof:
            while sys.stdin.buffer.read(4096):
                pass
        else:
            threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        listener.close()
        silent.close()
        for c in fillers:
            c.close()
    log("stopped")
    sys.exit(status)


if __name__ == "__main__":
    main()
