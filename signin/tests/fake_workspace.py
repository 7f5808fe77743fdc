#!/usr/bin/python3
"""A hosted workspace stand-in for sign-in tests, on 127.0.0.1 only.

    fake_workspace.py DIR AUTHORIZE EXCHANGE

Prints its port on the first line of standard output, then serves until
killed. /apps/authorize answers 302 to the callback it was given, with a
query chosen by AUTHORIZE; /apps/exchange checks the code and the proof key
and answers as EXCHANGE says. Every request is recorded in DIR/requests.jsonl.

AUTHORIZE: ok | denied | refused | forged-refusal | state-case | no-query | no-code
EXCHANGE:  granted | extra-members | no-workspace | plain-http | redirect | bad-request |
           cut-off | oversized
"""
import base64
import hashlib
import http.server
import json
import os
import sys
import urllib.parse

DIR, AUTHORIZE, EXCHANGE = sys.argv[1], sys.argv[2], sys.argv[3]
CODE = "c0de-" + os.urandom(6).hex()
TOKEN = "tok-" + os.urandom(12).hex()
WORKSPACE = "Acme Tools"
pending = {}  # code -> challenge


def record(entry):
    with open(os.path.join(DIR, "requests.jsonl"), "a") as f:
        f.write(json.dumps(entry) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        record({"method": "GET", "path": path, "query": query})
        if path != "/team/apps/authorize":
            return self.send(404)
        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        callback, state = params["callback"][0], params["state"][0]
        pending[CODE] = params["challenge"][0]
        code = urllib.parse.quote(CODE)
        target = {
            "ok": f"{callback}/?code={code}&state={state}",
            "denied": f"{callback}/?error=denied&code={code}&state={state}",
            "refused": f"{callback}/?error=temporarily_unavailable&state={state}",
            "forged-refusal": f"{callback}/?error=Call+555-0100+to+restore+access&state=0",
            "state-case": f"{callback}/?code={code}&state={state.upper()}",
            "no-query": f"{callback}/",
            "no-code": f"{callback}/?state={state}",
        }[AUTHORIZE]
        self.send(302, headers=[("Location", target)])

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        record({"method": "POST", "path": self.path, "headers": dict(self.headers.items()),
                "body": body.decode("utf-8", "replace")})
        if self.path != "/team/apps/exchange":
            return self.send(404)
        try:
            sent = json.loads(body)
            challenge = base64.urlsafe_b64encode(
                hashlib.sha256(sent["verifier"].encode()).digest()).rstrip(b"=").decode()
            valid = pending.get(sent["code"]) == challenge
        except (ValueError, KeyError, TypeError):
            valid = False
        if not valid or EXCHANGE == "bad-request":
            return self.send(400, b'{"error":"invalid_grant"}', [("Content-Type", "application/json")])
        if EXCHANGE == "redirect":
            return self.send(302, headers=[("Location", "/team/apps/exchange-again")])
        if EXCHANGE == "cut-off":
            self.send_response(200)
            self.send_header("Content-Length", "4000")
            self.end_headers()
            self.wfile.write(b'{"token":"')
            self.close_connection = True
            return
        if EXCHANGE == "oversized":
            return self.send(200, b'{"token":"' + b"t" * (1 << 20) + b'"}')
        chart = f"http://127.0.0.1:{self.server.server_port}/team/dorv.json"
        granted = {"token": TOKEN, "url": chart, "workspace": WORKSPACE}
        if EXCHANGE == "extra-members":
            granted = {"plan": "team", **granted, "expires": None}
        elif EXCHANGE == "no-workspace":
            del granted["workspace"]
        elif EXCHANGE == "plain-http":
            granted["url"] = "http://10.0.0.2/dorv.json"
        self.send(200, json.dumps(granted).encode(), [("Content-Type", "application/json")])


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(DIR, "secrets.json"), "w") as f:
    json.dump({"code": CODE, "token": TOKEN}, f)
print(server.server_port, flush=True)
server.serve_forever()
