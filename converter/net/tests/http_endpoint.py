"""Test endpoint on 127.0.0.1: answers a POST with what it parsed, as JSON, and a GET with what
the last POST held.

A multipart form is split by the standard library's mail parser (its own reading of the
format, not the client's); a JSON body is decoded. Usage: http_endpoint.py PORT
"""
import email.parser
import email.policy
import hashlib
import json
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer


LAST = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, out):
        reply = json.dumps(out, sort_keys=True).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(reply)
        self.close_connection = True

    def do_GET(self):
        # What the last POST held: an upload's own answer is not kept by the client.
        self.answer(LAST)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        ctype = self.headers.get("Content-Type", "")
        out = {"path": self.path, "type": ctype, "length": length}
        if ctype.startswith("multipart/form-data"):
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
            parts = []
            for part in message.iter_parts():
                data = part.get_payload(decode=True) or b""
                parts.append({
                    "name": part.get_param("name", header="content-disposition"),
                    "filename": part.get_filename(),
                    "size": len(data),
                    "sha1": hashlib.sha1(data).hexdigest(),
                })
            out["parts"] = parts
        elif ctype.startswith("application/json"):
            out["json"] = json.loads(body)
        LAST.clear()
        LAST.update(out)
        self.answer(out)


HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
