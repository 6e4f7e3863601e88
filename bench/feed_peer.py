#!/usr/bin/env python3
"""The widget feed's peer: Python's standard ThreadingHTTPServer serving captured feed answers.

usage: feed_peer.py <folder>

Every file in <folder> is one route: "health" answers /health, "items.json" answers /items.json
(any query), with the bytes of the file as they are. The server takes the standard library's
best settings for the comparison: HTTP/1.1 with keep-alive, Nagle off (the header and the body
are two writes, which with Nagle on wait out the client's delayed ACK) and a listen backlog that
holds every client's connection. It binds 127.0.0.1 on a free port, prints the port on its first
line and serves until it is killed.
"""
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def load_routes(folder):
    routes = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            routes["/" + name] = f.read()
    return routes


class FeedPeer(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    routes = {}

    def do_GET(self):
        body = self.routes.get(self.path.split("?", 1)[0])
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass


class PeerServer(ThreadingHTTPServer):
    request_queue_size = 1024


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    FeedPeer.routes = load_routes(sys.argv[1])
    server = PeerServer(("127.0.0.1", 0), FeedPeer)
    print(server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
