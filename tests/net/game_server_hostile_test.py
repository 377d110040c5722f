#!/usr/bin/env python3
"""The test game server against a hostile client and bad command lines.

Each hostile frame is followed by an echo: the connection (and its thread)
must still answer, and the server must log the refusal.
usage: game_server_hostile_test.py GAME_SERVER_PY
"""
import socket
import struct
import subprocess
import sys

server_py = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("server closed")
        data += chunk
    return data


def read_packet(conn):
    length, command, _ = struct.unpack(">IHB", recv_exact(conn, 7))
    return command, recv_exact(conn, length - 7)


def frame(command, payload=b""):
    return struct.pack(">HH", 4 + len(payload), command) + payload


server = subprocess.Popen([sys.executable, server_py, "--exit-on-stdin-eof"], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
ready = server.stdout.readline()
port = int(ready.split("port=")[1].split()[0])
conn = socket.create_connection(("127.0.0.1", port), timeout=10)
check(read_packet(conn)[0] == 100, "greeting")
hostile = [
    ("burst without its count", frame(3)),
    ("burst with half a count", frame(3, b"\x01")),
    ("inflate size without its size", frame(8)),
    ("inflate size of 0xFFFFFFFF", frame(8, b"\xff\xff\xff\xff")),
    ("inflate size just above the cap", frame(8, struct.pack(">I", (64 << 20) + 1))),
]
for what, bytes_ in hostile:
    try:
        conn.sendall(bytes_ + frame(1, b"ping"))
        command, payload = read_packet(conn)
        check(command == 1 and payload == b"ping", what + ": the echo after it")
    except (OSError, EOFError) as e:
        check(False, "%s: %s" % (what, e))
        conn = socket.create_connection(("127.0.0.1", port), timeout=10)
        read_packet(conn)
# A modest inflate size still works.
conn.sendall(frame(8, struct.pack(">I", 1000)))
command, payload = read_packet(conn)
check(command == 8 and len(payload) > 0, "inflate size 1000")
conn.close()

output = server.communicate(timeout=10)[0]
check(server.returncode == 0, "server exit status %s" % server.returncode)
check(output.count("refused cmd=") == len(hostile), "one refusal line per hostile frame")
check("Traceback" not in output, "no traceback")

# Bad command lines: one line on standard error, exit status 2.
for args, message in [
    (["--port", "70000"], "not a port"),
    (["--port", "-1"], "not a port"),
    (["--exec"], "--exec needs a command"),
    (["--exec", "--"], "--exec needs a command"),
    (["--exec", "--", "no-such-command-kiln"], "no such command"),
]:
    run = subprocess.run([sys.executable, server_py] + args, capture_output=True, text=True, timeout=20)
    lines = run.stderr.strip().splitlines()
    check(run.returncode == 2 and len(lines) == 1 and message in lines[0],
          "%s: status %d, stderr %r" % (args, run.returncode, run.stderr))
help_text = subprocess.run([sys.executable, server_py, "--help"], capture_output=True, text=True).stdout
for option in ["--host", "--port", "--exit-on-stdin-eof", "--exec"]:
    check(option in help_text, "--help names " + option)

print("game-server hostile: %s" % ("FAILED" if failures else "ok"))
sys.exit(1 if failures else 0)
