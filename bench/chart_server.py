#!/usr/bin/python3
"""A loopback HTTP server for the fetch benchmarks: one thread, one
connection at a time, every answer prebuilt and sent with sendfile, so that
both sides of a comparison wait the same short time for it. (A server with a
thread per request switches between a fast and a slow regime that hides
differences of a tenth of a millisecond.) Loopback only.

Usage: chart_server.py [WORKDIR]

Prints one JSON line {"http": PORT} and serves until killed or until its
standard input ends. WORKDIR is accepted and unused (the launcher of the net
tests' servers passes one).

Paths (HTTP/1.0, the connection closed after each answer):
  /readings?size=N   a chart of about N bytes of readings (sized_charts.py)
  /bytes?size=N      a chart of exactly N bytes, one long string
anything else gets 404.
"""
import json
import os
import socket
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support"))
from sized_charts import chart_of_readings, one_string_chart  # noqa: E402

CHARTS = {"/readings": chart_of_readings, "/bytes": one_string_chart}
answers = {}  # request target -> (memfd with the whole answer, its length)


def answer_for(target):
    """The whole answer, head and body, in a memory file, made on first use."""
    if target not in answers:
        url = urllib.parse.urlsplit(target)
        query = dict(urllib.parse.parse_qsl(url.query))
        make = CHARTS.get(url.path)
        if make is None or not query.get("size", "").isdigit():
            status, body, kind = "404 Not Found", b"not found", "text/plain"
        else:
            status, body, kind = "200 OK", make(int(query["size"])), "application/json"
        head = (f"HTTP/1.0 {status}\r\nContent-Type: {kind}\r\nContent-Length: {len(body)}\r\n"
                "Connection: close\r\n\r\n").encode()
        fd = os.memfd_create("answer")
        os.write(fd, head + body)
        answers[target] = (fd, len(head) + len(body))
    return answers[target]


def serve(listener):
    while True:
        connection, _ = listener.accept()
        try:
            request = b""
            while b"\r\n\r\n" not in request and len(request) < 65536:
                part = connection.recv(65536)
                if not part:
                    break
                request += part
            line = request.split(b"\r\n", 1)[0].split()
            if len(line) < 2:
                continue
            fd, length = answer_for(line[1].decode("latin-1"))
            sent = 0
            while sent < length:
                sent += os.sendfile(connection.fileno(), fd, sent, length - sent)
            connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # the client went away
        finally:
            connection.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    threading.Thread(target=serve, args=(listener,), daemon=True).start()
    print(json.dumps({"http": listener.getsockname()[1]}), flush=True)
    # Standard input is a pipe from the benchmark: its end means it is gone.
    sys.stdin.buffer.read()
    os._exit(0)


if __name__ == "__main__":
    main()
