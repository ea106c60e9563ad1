#!/usr/bin/env python3
"""A local HTTPS server for the self-update tests, on 127.0.0.1 only.

Usage: update_server.py <work folder> <rules file>. Makes a CA and a server certificate for
127.0.0.1 with openssl in the work folder (the CA is <work>/ca.pem), prints the port it
listens on, and serves until its standard input closes or 300 seconds pass.

The rules file is JSON, read again for each request: {"/path": {"status": 200, "body": "<file>",
"content_type": "...", "cut_after": n, "fail_first": true, "location": "/other"}}. `pace` sends the
body in 4096-byte pieces with that many seconds between them. `cut_after`
sends the full length in the head but closes after n bytes of body; with `fail_first` only the
first request of that path is cut or gets the status, later ones get status 200 and the whole
body. `endless` sends a body without a length that never ends, as fast as the client takes it,
until the client goes away. `stall_after` sends the full length in the head and n bytes of body,
then nothing until the client goes away. `stall_in_head` sends the status line and one header,
then nothing until the client goes away. `head_padding` adds that many bytes of headers to the
head, in lines of `head_line` bytes each (1000 unless given). A path without a rule gets 404. Each request's path is appended to <work>/requests.log.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

work, rules_file = sys.argv[1], sys.argv[2]
seen = {}
seen_lock = threading.Lock()


def openssl(*args):
    subprocess.run(["openssl", *args], cwd=work, check=True, capture_output=True)


def make_certificates():
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
            "ca.pem", "-subj", "/CN=Quorvane test CA", "-days", "2")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
            "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(work, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle(self):
        # A client that stops reading (a refused status, a body too long) is not an error here.
        try:
            super().handle()
        except (ssl.SSLError, ConnectionError):
            pass

    def do_GET(self):
        with open(rules_file) as f:
            text = f.read()
        rule = json.loads(text).get(self.path)
        with seen_lock:
            # Requests are counted per set of rules, so `fail_first` starts over with new rules.
            key = (text, self.path)
            count = seen.get(key, 0) + 1
            seen[key] = count
            with open(os.path.join(work, "requests.log"), "a") as log:
                log.write(self.path + "\n")
        if rule is None:
            self.answer(404, b"not found", "text/plain")
            return
        body = b""
        if "body" in rule:
            with open(rule["body"], "rb") as f:
                body = f.read()
        failing = not rule.get("fail_first") or count == 1
        status = rule.get("status", 200) if failing else 200
        if rule.get("stall_in_head"):
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.flush_headers()
            self.close_connection = True
            self.rfile.read(1)
            return
        if "head_padding" in rule:
            self.send_response(status)
            line = rule.get("head_line", 1000)
            left = rule["head_padding"]
            number = 0
            while left > 0:
                # "X-Pad-N: " and the line break count towards the line.
                name = "X-Pad-%d" % number
                value = "p" * max(1, min(left, line) - len(name) - 4)
                self.send_header(name, value)
                left -= len(name) + len(value) + 4
                number += 1
                if number % 64 == 0:
                    self.flush_headers()
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if "location" in rule:
            self.send_response(status)
            self.send_header("Location", rule["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if rule.get("endless"):
            self.send_response(status)
            self.send_header("Content-Type", rule.get("content_type", "application/octet-stream"))
            self.end_headers()
            self.close_connection = True
            block = b" " * 65536
            while True:
                self.wfile.write(block)
        if "stall_after" in rule:
            self.send_response(status)
            self.send_header("Content-Type", rule.get("content_type", "application/octet-stream"))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:rule["stall_after"]])
            self.wfile.flush()
            self.close_connection = True
            # The client sends nothing more: the read ends when it goes away.
            self.rfile.read(1)
            return
        cut = rule.get("cut_after") if failing else None
        self.answer(status, body, rule.get("content_type", "application/octet-stream"), cut,
                    rule.get("pace"))

    def answer(self, status, body, content_type, cut=None, pace=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if pace is not None:
            for start in range(0, len(body), 4096):
                self.wfile.write(body[start:start + 4096])
                self.wfile.flush()
                time.sleep(pace)
        elif cut is None:
            self.wfile.write(body)
        else:
            self.wfile.write(body[:cut])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)


def main():
    make_certificates()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, "server.pem"), os.path.join(work, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)

    def stop_when_stdin_closes():
        sys.stdin.read()
        server.shutdown()

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Timer(300, server.shutdown).start()
    server.serve_forever()
    os._exit(0)


if __name__ == "__main__":
    main()
