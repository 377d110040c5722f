#!/usr/bin/env python3
"""A loopback HTTP server that misbehaves on request, for transfer tests.

Serves the files under --root and answers in the ways a real server or a
broken network can, which an ordinary web server will not do on demand.
Standard library only.

    fault_server.py --root DIR --port-file FILE [--port N]
                    [--tls-cert CERT --tls-key KEY]

It binds 127.0.0.1 (port 0 picks a free one), writes the port to the port
file once it listens, and serves until terminated.

Paths (NAME is a file under the root):
  /files/NAME              the file; a "bytes=N-" or "bytes=N-M" range gives 206
  /norange/NAME            the whole file with 200, whatever Range says
  /badrange/NAME           206 for a range request, but starting at byte 0
  /drop/COUNT/NAME         as /files, but the connection closes after COUNT body bytes
  /stall-headers           reads the request and never answers
  /stall/COUNT/NAME        headers and COUNT body bytes, then silence
  /drip/CHUNK/MS/NAME      CHUNK bytes every MS milliseconds
  /redirect?to=URL         302 to URL
  /status/CODE             that status, with a short text body
  POST /echo               parses a multipart/form-data body and answers JSON:
                           {"content_type": ..., "parts": [{"name", "filename",
                           "content_type", "size", "md5", "text"}]}
  /requests                JSON list of the requests seen so far:
                           [{"method", "path", "headers": {name: value}}]
"""

import argparse
import hashlib
import http.server
import json
import os
import re
import select
import socket
import ssl
import sys
import threading
import time
import urllib.parse

SILENCE_LIMIT = 30.0  # a stalled answer gives up after this many seconds


class State:
    root = "."
    lock = threading.Lock()
    requests = []


def parse_range(header, size):
    """(start, end) inclusive for a single "bytes=N-[M]" range, None when
    there is none, "bad" when it cannot be satisfied."""
    if not header:
        return None
    m = re.fullmatch(r"\s*bytes\s*=\s*(\d+)-(\d*)\s*", header)
    if not m:
        return None
    start = int(m.group(1))
    end = int(m.group(2)) if m.group(2) else size - 1
    if start >= size:
        return "bad"
    return start, min(end, size - 1)


def parse_multipart(content_type, body):
    m = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not m:
        return None
    delimiter = b"--" + m.group(1).encode("latin-1")
    parts = []
    for chunk in body.split(delimiter)[1:]:
        if chunk.startswith(b"--"):
            break  # the closing delimiter
        if chunk.startswith(b"\r\n"):
            chunk = chunk[2:]
        head, sep, content = chunk.partition(b"\r\n\r\n")
        if not sep:
            return None
        if content.endswith(b"\r\n"):
            content = content[:-2]
        headers = {}
        for line in head.decode("latin-1").split("\r\n"):
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        disposition = headers.get("content-disposition", "")
        name = re.search(r'\bname="([^"]*)"', disposition)
        filename = re.search(r'\bfilename="([^"]*)"', disposition)
        part = {
            "name": name.group(1) if name else None,
            "filename": filename.group(1) if filename else None,
            "content_type": headers.get("content-type"),
            "size": len(content),
            "md5": hashlib.md5(content).hexdigest().upper(),
        }
        if not filename:
            part["text"] = content.decode("utf-8", "replace")
        parts.append(part)
    return parts


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # quiet: tests read their own output
        pass

    # ---- helpers

    def record(self):
        with State.lock:
            State.requests.append({
                "method": self.command,
                "path": self.path,
                "headers": {k: v for k, v in self.headers.items()},
            })

    def send_text(self, code, text, content_type="text/plain"):
        data = text.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_file(self, name):
        path = os.path.realpath(os.path.join(State.root, name))
        root = os.path.realpath(State.root)
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def wait_for_close(self):
        """Holds the connection open, silent, until the client leaves."""
        self.wfile.flush()
        deadline = time.monotonic() + SILENCE_LIMIT
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable:
                try:
                    if not self.connection.recv(65536):
                        break
                except OSError:
                    break
        self.close_connection = True

    def drop(self):
        self.wfile.flush()
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.close_connection = True

    def start_file(self, data, honour_range=True, wrong_start=False):
        """Sends the status and headers for data; returns the body to send."""
        requested = parse_range(self.headers.get("Range"), len(data))
        if requested == "bad" and honour_range:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % len(data))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return b""
        if requested and requested != "bad" and (honour_range or wrong_start):
            start, end = (0, len(data) - 1) if wrong_start else requested
            body = data[start:end + 1]
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))
        else:
            body = data
            self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Accept-Ranges", "bytes" if honour_range else "none")
        self.end_headers()
        return body

    # ---- routes

    def do_GET(self):
        self.record()
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.lstrip("/").split("/")
        route = parts[0]
        try:
            if route == "requests":
                with State.lock:
                    text = json.dumps(State.requests)
                self.send_text(200, text, "application/json")
            elif route == "status" and len(parts) == 2:
                code = int(parts[1])
                self.send_text(code, "status %d body" % code)
            elif route == "redirect":
                target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif route == "stall-headers":
                self.wait_for_close()
            elif route in ("files", "norange", "badrange") and len(parts) >= 2:
                data = self.read_file("/".join(parts[1:]))
                if data is None:
                    self.send_text(404, "not found")
                    return
                body = self.start_file(data, honour_range=(route == "files"),
                                       wrong_start=(route == "badrange"))
                self.wfile.write(body)
            elif route in ("drop", "stall") and len(parts) >= 3:
                count = int(parts[1])
                data = self.read_file("/".join(parts[2:]))
                if data is None:
                    self.send_text(404, "not found")
                    return
                body = self.start_file(data)
                self.wfile.write(body[:count])
                if route == "drop":
                    self.drop()
                else:
                    self.wait_for_close()
            elif route == "drip" and len(parts) >= 4:
                chunk, interval = int(parts[1]), int(parts[2]) / 1000.0
                data = self.read_file("/".join(parts[3:]))
                if data is None:
                    self.send_text(404, "not found")
                    return
                body = self.start_file(data)
                for i in range(0, len(body), chunk):
                    self.wfile.write(body[i:i + chunk])
                    self.wfile.flush()
                    time.sleep(interval)
            else:
                self.send_text(404, "not found")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def do_POST(self):
        self.record()
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        if self.path != "/echo":
            self.send_text(404, "not found")
            return
        content_type = self.headers.get("Content-Type", "")
        parts = parse_multipart(content_type, body)
        if parts is None:
            self.send_text(400, "not a multipart body")
            return
        self.send_text(200, json.dumps({"content_type": content_type, "parts": parts}),
                       "application/json")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    State.root = args.root

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)

    temp = args.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(temp, args.port_file)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
