#!/usr/bin/python3
"""Loopback servers for the net and chart tests. Loopback addresses only.

Usage: loopback_server.py WORKDIR

Makes a test certificate authority and certificates in WORKDIR, starts the
listeners below on operating-system-chosen ports, prints one JSON line naming
the ports, and serves until killed or until its standard input ends (the test
that started it holds the other end). Every request any listener receives is
appended to WORKDIR/requests.jsonl as one JSON line.

Listeners:
  http         HTTP on 127.0.0.1
  other_host   HTTP on 127.0.0.2, same port as http
  other_port   HTTP on 127.0.0.1, another port
  ipv6         HTTP on [::1]
  https        HTTPS on 127.0.0.1, certificate from WORKDIR/ca.pem
  self_signed  HTTPS on 127.0.0.1, a self-signed certificate
  silent       accepts connections (in the kernel) and never answers
  proxy        an HTTP proxy that records what reaches it (as listener
               "proxy", the request target as its path): a request in
               absolute form gets a chart marked "via proxy"; CONNECT to a
               host starting "refuse." gets "302 Found" with a Location;
               any other CONNECT is tunnelled to the https listener

Paths:
  /chart                         a contract 2 chart with an unknown member
  /respond?status=N&body=TEXT    status N with TEXT as the body
  /redirect?status=N&to=LOC      status N with "Location: LOC" (LOC's
                                 percent-escapes become raw bytes)
  /chain?n=K                     302 to the relative "chain?n=K-1"; /chain?n=0
                                 serves the chart
  /bytes?size=N                  a valid chart of exactly N bytes: one long
                                 string
  /readings?size=N               a valid chart of about N bytes: groups of
                                 readings with series, as a server sends them
  /echo                          200, the request's body as the answer
  /cut?declared=N&sent=M         200 declaring N bytes, then M bytes and the
                                 connection closed
  /stream?size=N                 200 without a length: N bytes of a chart
                                 padded with blanks, then the connection closed
  /deep?depth=N                  200: N "[" then N "]"
"""
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from sized_charts import chart_of_readings, one_string_chart

WORKDIR = sys.argv[1]
LOG = os.path.join(WORKDIR, "requests.jsonl")
LOG_LOCK = threading.Lock()

CHART = json.dumps({
    "contract": 2,
    "instance": {"name": "loopback", "generated_at": "2026-07-29T14:37:00Z",
                 "next_run_at": None, "runs_recorded": 3},
    "zeta_unknown": {"kept": [1, 2.5, "three"]},
    "groups": [],
    "totals": [{"label": "packages", "value": 0}],
}, indent=1)


def make_certificates():
    def run(*args):
        subprocess.run(["openssl", *args], cwd=WORKDIR, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Dorv Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
    with open(os.path.join(WORKDIR, "server.ext"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost,DNS:chart.invalid,IP:127.0.0.1,IP:127.0.0.2,IP:::1\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    run("req", "-x509", *ec, "-keyout", "self.key", "-out", "self.pem", "-days", "2",
        "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {"listener": self.server.name, "method": self.command, "path": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.decode("utf-8", "replace")}
        with LOG_LOCK, open(LOG, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.record(body)
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        json_type = [("Content-Type", "application/json")]
        if url.path == "/chart":
            self.answer(200, CHART.encode(), json_type)
        elif url.path == "/respond":
            self.answer(int(query.get("status", "200")), query.get("body", "").encode(), json_type)
        elif url.path == "/redirect":
            raw = urllib.parse.unquote_to_bytes(_raw_query_value(url.query, "to"))
            self.answer(int(query.get("status", "302")), b"", [("Location", raw.decode("latin-1"))])
        elif url.path == "/chain":
            n = int(query.get("n", "0"))
            if n > 0:
                self.answer(302, b"", [("Location", "chain?n=%d" % (n - 1))])
            else:
                self.answer(200, CHART.encode(), json_type)
        elif url.path == "/bytes":
            self.answer(200, one_string_chart(int(query["size"])), json_type)
        elif url.path == "/readings":
            self.answer(200, chart_of_readings(int(query["size"])), json_type)
        elif url.path == "/echo":
            self.answer(200, body, json_type)
        elif url.path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", query["declared"])
            self.end_headers()
            self.wfile.write(b"{" + b" " * (int(query["sent"]) - 1))
            self.wfile.flush()
            self.close_connection = True
        elif url.path == "/stream":
            self.send_response(200)
            self.end_headers()
            left = int(query["size"])
            self.wfile.write(b'{"contract":2,"pad":"')
            block = b"x" * 65536
            try:
                while left > 0:
                    self.wfile.write(block[:left])
                    left -= len(block)
            except OSError:
                pass  # the client stopped reading
            self.close_connection = True
        elif url.path == "/deep":
            depth = int(query["depth"])
            self.answer(200, b"[" * depth + b"]" * depth, json_type)
        else:
            self.answer(404, b"not found")

    do_GET = do_POST = do_PUT = do_HEAD = handle_any


class ProxyHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def record(self):
        entry = {"listener": "proxy", "method": self.command, "path": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()], "body": ""}
        with LOG_LOCK, open(LOG, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.record()
        body = json.dumps({"contract": 2, "via": "proxy"}).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_POST = do_GET

    def do_CONNECT(self):
        self.record()
        if self.path.startswith("refuse."):
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/chart" % self.server.http_port)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        upstream = socket.create_connection(("127.0.0.1", self.server.https_port))
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        sockets = [self.connection, upstream]

        def pump(source, target):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    target.sendall(data)
            except OSError:
                pass
            for s in sockets:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        back = threading.Thread(target=pump, args=(upstream, self.connection), daemon=True)
        back.start()
        pump(self.connection, upstream)
        back.join()
        upstream.close()
        self.close_connection = True


def _raw_query_value(query, key):
    for part in query.split("&"):
        name, _, value = part.partition("=")
        if name == key:
            return value
    return ""


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, name, address, family=socket.AF_INET, tls=None):
        self.address_family = family
        self.name = name
        self.tls = tls
        super().__init__(address, Handler)

    def get_request(self):
        connection, address = super().get_request()
        if self.tls is not None:
            connection = self.tls.wrap_socket(connection, server_side=True,
                                              do_handshake_on_connect=False)
        return connection, address

    def handle_error(self, request, client_address):
        pass  # failed handshakes and dropped connections are part of the tests


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(WORKDIR, cert), os.path.join(WORKDIR, key))
    return context


def main():
    make_certificates()
    open(LOG, "w").close()
    servers = [Server("http", ("127.0.0.1", 0))]
    port = servers[0].server_address[1]
    servers.append(Server("other_host", ("127.0.0.2", port)))
    servers.append(Server("other_port", ("127.0.0.1", 0)))
    servers.append(Server("ipv6", ("::1", 0), socket.AF_INET6))
    servers.append(Server("https", ("127.0.0.1", 0), tls=tls_context("server.pem", "server.key")))
    servers.append(Server("self_signed", ("127.0.0.1", 0), tls=tls_context("self.pem", "self.key")))
    proxy = ThreadingHTTPServer(("127.0.0.1", 0), ProxyHandler)
    proxy.daemon_threads = True
    proxy.http_port = port
    proxy.https_port = servers[4].server_address[1]
    proxy.handle_error = lambda *args: None
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.bind(("127.0.0.1", 0))
    silent.listen(1024)
    ports = {s.name: s.server_address[1] for s in servers}
    ports["silent"] = silent.getsockname()[1]
    ports["proxy"] = proxy.server_address[1]
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print(json.dumps(ports), flush=True)
    # Standard input is a pipe from the test: its end means the test is gone.
    sys.stdin.buffer.read()
    os._exit(0)


if __name__ == "__main__":
    main()
