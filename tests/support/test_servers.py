#!/usr/bin/env python3
"""Local servers for the internet tests: HTTP/HTTPS and an SMTP recorder.

Both bind 127.0.0.1 on an ephemeral port and print "PORT <n>" once they listen.

  test_servers.py http --log FILE [--cert CERT --key KEY]
  test_servers.py smtp --dir FOLDER [--cert CERT --key KEY] [--user U --password P]
                       [--port N] [--implicit-tls]

HTTP paths (query parameters in brackets):
  /echo            the request as JSON: method, path, version, headers, body
  /bytes[n, length=1, chunk, delay]  n bytes ("0123456789" repeated); without a length
                   the body ends with the connection; delay (ms) between chunks
  /text[hex, cs]   the bytes of hex with "Content-Type: text/plain; charset=cs"
  /status[code, reason]
  /redirect[to, code]
  /loop            redirects to itself for ever
  /never           reads the request and never answers
  /truncated[n, send]  announces n bytes, sends send of them and closes
  /badstatus, /badheader  a malformed status line; a header line without a colon
  /bigheader[n]    a response whose one header line holds n bytes (200 KB by default)
  /auth[user, password]  200 with the right basic login, else 401
Every request is appended to the log as one JSON line.

The SMTP recorder offers STARTTLS (with a certificate) and AUTH PLAIN/LOGIN (with a user),
and writes each message as N.eml with its envelope in N.json. With --implicit-tls it speaks
TLS from the first byte instead (submission over TLS, as on port 465), on --port when given.
"""
import argparse
import base64
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_path = None
    # A header and a small body go out as two writes; with Nagle's algorithm the second waits
    # for the client's delayed acknowledgement on a kept-alive connection (40 ms a request).
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, socket.timeout):
            self.close_connection = True

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("latin-1"),
        }
        if self.log_path:
            with LOG_LOCK, open(self.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")
        return entry

    def _send(self, code, body=b"", headers=(), reason=None):
        self.send_response(code, reason)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    def do_any(self):
        body = self._body()
        entry = self._record(body)
        url = urllib.parse.urlsplit(self.path)
        q = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query, keep_blank_values=True).items()}
        p = url.path
        if p == "/echo":
            self._send(200, json.dumps(entry).encode(), [("Content-Type", "application/json")])
        elif p == "/bytes":
            n = int(q.get("n", "0"))
            chunk = min(int(q.get("chunk", "65536")), 65536)
            delay = int(q.get("delay", "0")) / 1000.0
            pattern = b"0123456789" * 6560
            self.send_response(200)
            if q.get("length", "1") == "1":
                self.send_header("Content-Length", str(n))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if self.command == "HEAD":
                return
            sent = 0
            while sent < n:
                part = min(chunk, n - sent)
                data = pattern[sent % 10:sent % 10 + part]
                self.wfile.write(data)
                sent += part
                if delay:
                    self.wfile.flush()
                    time.sleep(delay)
        elif p == "/text":
            data = bytes.fromhex(q.get("hex", ""))
            self._send(200, data, [("Content-Type", "text/plain; charset=" + q.get("cs", ""))])
        elif p == "/status":
            code = int(q.get("code", "200"))
            self._send(code, q.get("reason", "").encode(), reason=q.get("reason"))
        elif p == "/redirect":
            self._send(int(q.get("code", "302")), b"moved", [("Location", q.get("to", "/echo"))])
        elif p == "/loop":
            self._send(302, b"", [("Location", "/loop")])
        elif p == "/never":
            time.sleep(120)
            self.close_connection = True
        elif p == "/truncated":
            n, send = int(q.get("n", "1000")), int(q.get("send", "10"))
            self._raw(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % n + b"x" * send)
        elif p == "/badstatus":
            self._raw(b"HTTX/1.1 abc\r\n\r\nbody")
        elif p == "/bigheader":
            n = int(q.get("n", "204800"))
            self._raw(b"HTTP/1.1 200 OK\r\nX-Big: " + b"h" * n + b"\r\nContent-Length: 2\r\n\r\nok")
        elif p == "/badheader":
            self._raw(b"HTTP/1.1 200 OK\r\nthis line has no colon\r\nContent-Length: 2\r\n\r\nok")
        elif p == "/auth":
            want = "Basic " + base64.b64encode(
                (q.get("user", "") + ":" + q.get("password", "")).encode()).decode()
            if self.headers.get("Authorization") == want:
                self._send(200, b"welcome")
            else:
                self._send(401, b"login", [("WWW-Authenticate", 'Basic realm="test"')])
        else:
            self._send(404, b"no such path", reason="Not Found")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_any


def serve_http(args):
    Handler.log_path = args.log
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.handle_error = lambda *args: None
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
        # The handshake runs in the connection's own thread, so one bad client blocks no one.
        orig = Handler.setup

        def setup(self):
            self.request.settimeout(30)
            self.request.do_handshake()
            orig(self)
        Handler.setup = setup
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


class SmtpSession(threading.Thread):
    counter = 0
    counter_lock = threading.Lock()

    def __init__(self, sock, args, ctx):
        super().__init__(daemon=True)
        self.sock, self.args, self.ctx = sock, args, ctx
        self.tls = False
        self.file = sock.makefile("rb")

    def send(self, line):
        self.sock.sendall(line.encode() + b"\r\n")

    def readline(self):
        line = self.file.readline()
        if not line:
            raise ConnectionError
        return line.rstrip(b"\r\n")

    def run(self):
        try:
            self.session()
        except (ConnectionError, OSError, ssl.SSLError):
            pass
        finally:
            self.sock.close()

    def session(self):
        envelope = {"from": "", "to": [], "auth": "", "tls": False, "ehlo": ""}
        if self.args.implicit_tls:
            self.sock = self.ctx.wrap_socket(self.sock, server_side=True)
            self.file = self.sock.makefile("rb")
            self.tls = envelope["tls"] = True
        self.send("220 recorder ESMTP")
        while True:
            line = self.readline().decode("latin-1")
            verb = line.split(" ", 1)[0].upper()
            if verb in ("EHLO", "HELO"):
                envelope["ehlo"] = line[5:]
                ext = ["250-recorder"]
                if self.ctx and not self.tls:
                    ext.append("250-STARTTLS")
                if self.args.user:
                    ext.append("250-AUTH PLAIN LOGIN")
                ext.append("250 8BITMIME")
                for e in ext:
                    self.send(e)
            elif verb == "STARTTLS" and self.ctx:
                self.send("220 go ahead")
                self.sock = self.ctx.wrap_socket(self.sock, server_side=True)
                self.file = self.sock.makefile("rb")
                self.tls = envelope["tls"] = True
            elif verb == "AUTH":
                parts = line.split()
                if parts[1].upper() == "PLAIN":
                    if len(parts) > 2:
                        token = parts[2]
                    else:
                        self.send("334 ")
                        token = self.readline().decode()
                    _, user, password = base64.b64decode(token).decode().split("\0")
                else:
                    self.send("334 " + base64.b64encode(b"Username:").decode())
                    user = base64.b64decode(self.readline()).decode()
                    self.send("334 " + base64.b64encode(b"Password:").decode())
                    password = base64.b64decode(self.readline()).decode()
                if user == self.args.user and password == self.args.password:
                    envelope["auth"] = user
                    self.send("235 accepted")
                else:
                    self.send("535 refused")
            elif verb == "MAIL":
                envelope["from"] = line[10:].strip()
                self.send("250 ok")
            elif verb == "RCPT":
                envelope["to"].append(line[8:].strip())
                self.send("250 ok")
            elif verb == "DATA":
                self.send("354 go on")
                data = []
                while True:
                    raw = self.file.readline()
                    if not raw:
                        raise ConnectionError
                    if raw in (b".\r\n", b".\n"):
                        break
                    if raw.startswith(b".."):
                        raw = raw[1:]
                    data.append(raw)
                    if self.args.slow:
                        time.sleep(self.args.slow / 1000.0)
                with SmtpSession.counter_lock:
                    SmtpSession.counter += 1
                    n = SmtpSession.counter
                with open(os.path.join(self.args.dir, "%d.eml" % n), "wb") as f:
                    f.write(b"".join(data))
                with open(os.path.join(self.args.dir, "%d.json" % n), "w") as f:
                    json.dump(envelope, f)
                self.send("250 queued")
            elif verb == "RSET" or verb == "NOOP":
                self.send("250 ok")
            elif verb == "QUIT":
                self.send("221 bye")
                return
            else:
                self.send("502 unknown")


def serve_smtp(args):
    ctx = None
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    print("PORT", listener.getsockname()[1], flush=True)
    while True:
        sock, _ = listener.accept()
        SmtpSession(sock, args, ctx).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["http", "smtp"])
    parser.add_argument("--log")
    parser.add_argument("--dir")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--slow", type=int, default=0, help="ms to wait after each DATA line")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--implicit-tls", action="store_true")
    args = parser.parse_args()
    try:
        serve_http(args) if args.kind == "http" else serve_smtp(args)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
