#!/usr/bin/env python3
"""Serves a directory over HTTP on 127.0.0.1 at a port the system chooses.

Prints the port on its first line, then serves until killed. Used by bench/install.sh, so
that vantrel and the shell pipeline download from the same loopback server.
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def copyfile(self, source, outputfile):
        # sendfile: the server should not be what limits either side.
        outputfile.flush()
        sock = self.connection
        offset = 0
        while True:
            sent = sock.sendfile(source, offset)
            if sent == 0:
                break
            offset += sent


def main():
    root = sys.argv[1]
    handler = functools.partial(Handler, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
