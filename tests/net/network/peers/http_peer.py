#!/usr/bin/python3
"""A scripted HTTP peer for the transfer tests: by path it answers what
real servers will not send. It listens on 127.0.0.1 and 127.0.0.2 on one
port, prints that port and serves until it is stopped."""
import email.parser
import json
import socket
import socketserver
import sys
import threading
import time

PORT = 0


def head(status, fields, body=b""):
    text = "HTTP/1.1 %s\r\n" % status + "".join("%s\r\n" % f for f in fields) + "\r\n"
    return text.encode() + body


def plain(body, status="200 OK", extra=()):
    return head(status, ["Content-Length: %d" % len(body), *extra], body)


def cut_bytes(n):
    return bytes(i % 251 for i in range(n))


def multipart(request_head, body):
    """The parts of a multipart body as email.parser splits them."""
    content_type = ""
    for line in request_head.split(b"\r\n"):
        if line.lower().startswith(b"content-type:"):
            content_type = line.split(b":", 1)[1].strip().decode()
    message = email.parser.BytesParser().parsebytes(b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    parts = []
    for part in message.get_payload():
        payload = part.get_payload(decode=True)
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "type": part.get_content_type() if part.get("content-type") else None,
            "data": payload.decode("latin-1"),
        })
    return parts


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            more = self.request.recv(65536)
            if not more:
                return data, b""
            data += more
        request_head, rest = data.split(b"\r\n\r\n", 1)
        request_head += b"\r\n\r\n"
        length = 0
        for line in request_head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        while len(rest) < length:
            more = self.request.recv(65536)
            if not more:
                break
            rest += more
        return request_head, rest

    def handle(self):
        request_head, body = self.read_request()
        if not request_head:
            return
        target = request_head.split(b" ")[1].decode("latin-1")
        path = target.split("?")[0]
        send = self.request.sendall
        if target.startswith("http://") or path.startswith("/echo") or path == "/a/x":
            send(plain(request_head + body))
        elif path == "/pieces":
            send(head("200 OK", ["Content-Length: 100"]))
            for i in range(5):
                time.sleep(0.05)
                send(b"%020d" % i)
        elif path == "/slow":
            send(head("200 OK", ["Content-Length: 200000"]))
            for i in range(100):
                time.sleep(0.02)
                try:
                    send(cut_bytes(2000))
                except OSError:
                    return
        elif path == "/chunked":
            send(head("200 OK", ["Transfer-Encoding: chunked"]) +
                 b"5;ext=1\r\nhello\r\n6 ; name=\"v\"\r\n world\r\n0\r\nX-Trailer: y\r\n\r\n")
        elif path == "/badchunk":
            send(head("200 OK", ["Transfer-Encoding: chunked"]) + b"zz\r\nhello\r\n0\r\n\r\n")
        elif path == "/hugechunk":
            send(head("200 OK", ["Transfer-Encoding: chunked"]) + b"7fffffffffffffff\r\nhello\r\n")
        elif path == "/nospace":
            send(head("200 OK", ["Content-Length:5"], b"abcdefgh"))
        elif path == "/five":
            send(head("200 OK", ["Content-Length: 5"], b"abcdefgh"))
        elif path == "/gzip":
            send(head("200 OK", ["Transfer-Encoding: gzip"], b"x"))
        elif path == "/icy":
            send(b"ICY 200 OK\r\n\r\nx")
        elif path == "/badversion":
            send(b"HTTP/x 200 OK\r\n\r\nx")
        elif path == "/nospacestatus":
            send(b"HTTP/1.1-200 OK\r\n\r\nx")
        elif path == "/continue":
            send(b"HTTP/1.1 100 Continue\r\n\r\n" + plain(b"after 100"))
        elif path == "/204":
            send(head("204 No Content", []))
        elif path == "/304":
            send(head("304 Not Modified", []))
        elif path == "/cut":
            send(head("200 OK", ["Content-Length: 1000"], cut_bytes(400)))
        elif path == "/huge":
            send(head("200 OK", ["Content-Length: 1000000000000"], b"0123456789"))
        elif path == "/silent":
            time.sleep(3)
        elif path == "/tohttps":
            send(plain(b"moved", "302 Found", ["Location: https://127.0.0.1/x"]))
        elif path == "/toother":
            send(plain(b"moved", "302 Found", ["Location: http://127.0.0.2:%d/echo" % PORT]))
        elif path == "/tosame":
            send(plain(b"moved", "302 Found", ["Location: http://127.0.0.1:%d/echo" % PORT]))
        elif path == "/torelative":
            send(plain(b"moved", "302 Found", ["Location: /echo?a b"]))
        elif path == "/a/b/c":
            send(plain(b"moved", "302 Found", ["Location: ../x"]))
        elif path == "/upload":
            send(plain(json.dumps({
                "announced": int([l for l in request_head.split(b"\r\n")
                                  if l.lower().startswith(b"content-length:")][0].split(b":")[1]),
                "received": len(body),
                "parts": multipart(request_head, body),
            }).encode()))
        else:
            send(plain(b"not here", "404 Not Found"))


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    global PORT
    first = Server(("127.0.0.1", 0), Handler)
    PORT = first.server_address[1]
    second = Server(("127.0.0.2", PORT), Handler)
    for server in (first, second):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(PORT, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
