"""A chart served over plain HTTP on loopback (127.0.0.1 or ::1 only), with
a log of every request, for the whole-application tests."""

import json
import socket
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOOPBACK = ("127.0.0.1", "::1")


def reading(package, value, delta, state="live", **more):
    """One reading of a chart, with the fields every reading has."""
    return {"package": package, "metric": "30-day downloads", "state": state, "value": value,
            "delta": delta, "series": [1, 2, 3], **more}


def chart_of(name=None, readings=(), runs_recorded=1, generated_at="2026-03-01T08:05:00Z"):
    """A small valid chart: one npm group holding `readings`."""
    instance = {"generated_at": generated_at, "next_run_at": None, "runs_recorded": runs_recorded}
    if name is not None:
        instance["name"] = name
    groups = [{"source": "npm", "state": "live", "answered_at": generated_at,
               "readings": list(readings)}] if readings else []
    return {"contract": 2, "instance": instance,
            "totals": [{"label": "packages", "value": len(readings)}] if readings else [],
            "groups": groups}


class ChartServer:
    """Serves `chart` at every path: a dict, or a function of the request's
    number (from 1) giving one. `requests` holds (path, Authorization) of
    each request in order."""

    def __init__(self, chart, host="127.0.0.1", path="/dorv.json"):
        if host not in LOOPBACK:
            raise ValueError("chart servers listen on loopback only, not " + host)
        self.requests = []
        self._lock = threading.Lock()
        outer = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def do_GET(self):
                with outer._lock:
                    outer.requests.append((self.path, self.headers.get("Authorization")))
                    number = len(outer.requests)
                body = json.dumps(chart(number) if callable(chart) else chart).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        class Server(ThreadingHTTPServer):
            address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
            daemon_threads = True

        self.server = Server((host, 0), Handler)
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self._thread.start()
        port = self.server.server_address[1]
        self.url = ("http://[%s]:%d%s" if ":" in host else "http://%s:%d%s") % (host, port, path)

    def count(self):
        with self._lock:
            return len(self.requests)

    def seen(self):
        with self._lock:
            return list(self.requests)

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
