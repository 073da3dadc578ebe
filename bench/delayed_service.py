#!/usr/bin/env python3
"""A module registry and its release manifests on 127.0.0.1, every answer delayed.

    delayed_service.py --modules N --delay-ms MS

Serves /registry.json naming modules m0001..mN and /manifests/mNNNN.json for each, whose
latest release is 1.0.0, each answer held back for MS milliseconds (a remote registry's
round trip). Connections are kept alive (HTTP/1.1), as real servers do. Prints its port on the
first line, then serves until killed. GET /stats answers with the requests and the client
connections seen since the last /stats (not counting the /stats requests) and starts counting
again.
"""
import argparse
import http.server
import json
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--modules", type=int, required=True)
    parser.add_argument("--delay-ms", type=int, required=True)
    args = parser.parse_args()
    delay = args.delay_ms / 1000.0

    lock = threading.Lock()
    seen = {"requests": 0, "peers": set()}
    state = {"registry": b""}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Head and body leave in one write, at once: otherwise the body waits for the
        # client's delayed acknowledgement of the head (about 40 ms on Linux).
        wbufsize = 64 * 1024
        disable_nagle_algorithm = True

        def log_message(self, *unused):
            pass

        def answer(self, status, body):
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == "/stats":
                with lock:
                    body = json.dumps({"requests": seen["requests"],
                                       "connections": len(seen["peers"])}).encode()
                    seen["requests"] = 0
                    seen["peers"] = set()
                self.answer(200, body)
                return
            with lock:
                seen["requests"] += 1
                seen["peers"].add(self.client_address)
            time.sleep(delay)
            if path == "/registry.json":
                self.answer(200, state["registry"])
            elif path.startswith("/manifests/") and path.endswith(".json"):
                name = path[len("/manifests/"):-len(".json")]
                body = {"schema": 1, "name": name, "project": name, "latest": "1.0.0",
                        "versions": {"1.0.0": {"released_at": "2026-01-01", "artifacts": {}}}}
                self.answer(200, json.dumps(body).encode())
            else:
                self.answer(404, b"404 page not found")

    class Server(http.server.ThreadingHTTPServer):
        # Room for many connections arriving at once: with the default backlog of five,
        # further connection attempts are dropped and retried by the client a second later.
        request_queue_size = 128
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    modules = {"m%04d" % i: {"description": "module %d" % i,
                             "manifest": "%s/manifests/m%04d.json" % (base, i)}
               for i in range(1, args.modules + 1)}
    state["registry"] = json.dumps({"version": 2, "core": {"manifest": ""},
                                    "modules": modules}).encode()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
