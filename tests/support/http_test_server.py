#!/usr/bin/env python3
"""Local HTTP server for the fetch tests and benchmark. Prints its port on the first line of
standard output, then serves until it is terminated.

    /file/NAME                 the file NAME of the root folder (Content-Length, Last-Modified,
                               Content-Type from the name)
    /slowfile/NAME             the same, 1000 bytes every 100 ms
    /get_video.php?video_id=ID the file ID of the root folder ("slow:N": as /slow/N)
    /len/N                     N pattern bytes with Content-Length N
    /chunked/N                 N pattern bytes, chunked
    /close/N                   N pattern bytes, no length, the connection closes at the end
    /cl/TEXT/N                 Content-Length: TEXT, then N bytes, then the connection closes
    /status/TEXT               status line "HTTP/1.1 TEXT OK", five bytes of body
    /slow/N                    Content-Length N, 1000 bytes every 100 ms
    /agent/NAME                a watch page whose marker line is only there for the agent NAME
    /redirect/PATH             302 to /PATH
"""
import mimetypes
import os
import sys
import threading
import time
import urllib.parse
from email.utils import formatdate
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1] if len(sys.argv) > 1 else "."
LAST_MODIFIED = "Wed, 21 Oct 2015 07:28:00 GMT"


def pattern(n):
    block = bytes(i % 251 for i in range(251))
    return (block * (n // 251 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status=200, headers=(), text=None):
        line = "HTTP/1.1 %s %s\r\n" % (status, text or "OK")
        self.wfile.write(line.encode("latin-1"))
        for name, value in headers:
            self.wfile.write(("%s: %s\r\n" % (name, value)).encode("latin-1"))
        self.wfile.write(b"\r\n")

    def send_file(self, name, slowly=False):
        path = os.path.join(ROOT, os.path.basename(name))
        if not os.path.isfile(path):
            self.head(404, [("Content-Length", "0")], "Not Found")
            return
        size = os.path.getsize(path)
        kind = mimetypes.guess_type(path)[0] or "application/octet-stream"
        self.head(200, [("Content-Length", str(size)), ("Last-Modified", LAST_MODIFIED), ("Content-Type", kind)])
        self.wfile.flush()
        with open(path, "rb") as f:
            if not slowly:
                self.connection.sendfile(f)
                return
            try:
                while True:
                    piece = f.read(1000)
                    if not piece:
                        break
                    self.wfile.write(piece)
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass

    def send_slowly(self, n):
        self.head(200, [("Content-Length", str(n))])
        data = pattern(n)
        try:
            for i in range(0, n, 1000):
                self.wfile.write(data[i:i + 1000])
                self.wfile.flush()
                time.sleep(0.1)
        except OSError:
            pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        kind, args = parts[0], parts[1:]
        self.close_connection = True
        if kind == "file":
            self.send_file(urllib.parse.unquote(args[0]))
        elif kind == "slowfile":
            self.send_file(urllib.parse.unquote(args[0]), slowly=True)
        elif kind == "get_video.php":
            video = urllib.parse.parse_qs(url.query).get("video_id", [""])[0]
            if video.startswith("slow:"):
                self.send_slowly(int(video[5:]))
            else:
                self.send_file(video)
        elif kind == "len":
            n = int(args[0])
            self.head(200, [("Content-Length", str(n))])
            self.wfile.write(pattern(n))
        elif kind == "chunked":
            data = pattern(int(args[0]))
            self.head(200, [("Transfer-Encoding", "chunked")])
            for i in range(0, len(data), 3000):
                piece = data[i:i + 3000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif kind == "close":
            self.head(200, [("Connection", "close")])
            self.wfile.write(pattern(int(args[0])))
        elif kind == "cl":
            self.head(200, [("Content-Length", urllib.parse.unquote(args[0])), ("Connection", "close")])
            self.wfile.write(pattern(int(args[1])))
        elif kind == "status":
            self.head(urllib.parse.unquote(args[0]), [("Content-Length", "5")])
            self.wfile.write(b"hello")
        elif kind == "slow":
            self.send_slowly(int(args[0]))
        elif kind == "agent":
            body = b"<html>\n"
            if self.headers.get("User-Agent") == urllib.parse.unquote(args[0]):
                body += b'swfArgs {"video_id": "agent", "t": "ok"}\n'
            body += b"</html>\n"
            self.head(200, [("Content-Length", str(len(body)))])
            self.wfile.write(body)
        elif kind == "redirect":
            self.head(302, [("Location", "/" + "/".join(args)), ("Content-Length", "0")], "Found")
        else:
            self.head(404, [("Content-Length", "0")], "Not Found")


def end_with_parent():
    """The server belongs to the test that started it, even when that test dies."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    threading.Thread(target=end_with_parent, daemon=True).start()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
