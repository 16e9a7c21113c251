#!/usr/bin/env python3
"""Attacks on a running tolvi-svchost from outside, over real sockets, plain
and TLS, with and without credentials. Each group of cases runs against a host
of its own; every case must find the service's sound answer.

    web_front_attacks.py [--svchost PATH] [--rss-max-mb N] GROUP

GROUP is one of: slow-clients, files, smuggling, memory, ranges-and-head,
redirects, tls, password-file.
"""

import argparse
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "stress"))
import tolvi_service as ts  # noqa: E402

AUTH_FAILURE = {"auth": "authorization error"}
BAD_DATA = {"error": "server error", "errorMsg": "bad data"}
CLIENTS = 24  # the web server's workers
# Answered by the call endpoint on any path: a reply to it shows that the
# bytes were taken for a request of their own.
SMUGGLED = b"OPTIONS /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"
PREFLIGHT_MARK = b"Public: OPTIONS,POST"
TLS_CLIENT = ssl.create_default_context()
TLS_CLIENT.check_hostname = False
TLS_CLIENT.verify_mode = ssl.CERT_NONE


def rsa_certificate():
    """A self-signed RSA certificate with its key, as the board's own is: with
    it a server could offer static RSA key exchange."""
    with tempfile.TemporaryDirectory(prefix="tolvi-rsa-") as folder:
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", "/CN=localhost", "-keyout", folder + "/key.pem",
             "-out", folder + "/cert.pem"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(folder + "/cert.pem", "rb") as c, open(folder + "/key.pem", "rb") as k:
            return c.read() + k.read()


def auth_header():
    return "Authorization: " + ts.basic(ts.DEFAULT_PASSWORD) + "\r\n"


def connect(root, timeout=30, tls=False):
    port = root.tls_port if tls else root.plain_port
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return TLS_CLIENT.wrap_socket(sock) if tls else sock


def read_until_closed(sock, limit=1 << 20):
    """Everything the server sends until it closes; raises socket.timeout when
    it keeps the connection open past the socket's time-out."""
    data = b""
    while len(data) < limit:
        try:
            chunk = sock.recv(65536)
        except (ConnectionResetError, ssl.SSLError):
            break
        if not chunk:
            break
        data += chunk
    return data


def logged_in_call_seconds(root, timeout=60):
    """How long a logged-in call takes to be answered, on a new connection."""
    started = time.monotonic()
    with ts.Connection(root.plain_port, timeout=timeout) as conn:
        reply = conn.call("TolviGetCpuTemp", ts.params("cpuNr", 0), ts.DEFAULT_PASSWORD)
    if reply.get("ret") != 0:
        raise AssertionError("the logged-in call answered %r" % reply)
    return time.monotonic() - started


def reply_of(data):
    """The status and head of the first reply in `data`, and its body."""
    head, _, body = data.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/1.") else 0
    return status, head.decode("latin-1"), body


# -- a refused request is never drained; bodies and heads have deadlines ----

def dripping_bodies_without_credentials(root):
    # Each declares a long body and sends one byte of it: refused at once,
    # the connection closes without the rest. Half of them speak TLS.
    socks = [connect(root, tls=i % 2 == 1) for i in range(CLIENTS)]
    try:
        for sock in socks:
            sock.sendall(b"POST /ws/tolviremote HTTP/1.1\r\nHost: x\r\n"
                         b"Content-Length: 1000000\r\n\r\nx")
        seconds = logged_in_call_seconds(root)
        if seconds > 5:
            return "a logged-in call took %.1f s beside %d dripping bodies" % (seconds, CLIENTS)
        for sock in socks:
            status, head, body = reply_of(read_until_closed(sock))
            if status != 200 or b'"authorization error"' not in body:
                return "a dripping body got %r" % head
            if "Connection: close" not in head:
                return "no Connection: close on a refused call: %r" % head
    finally:
        for sock in socks:
            sock.close()
    return None


def slow_body_with_credentials(root):
    # A logged-in client that holds back its body is cut off, and meanwhile
    # the other workers serve calls.
    with connect(root, timeout=90) as sock:
        started = time.monotonic()
        sock.sendall(("POST /ws/tolviremote HTTP/1.1\r\nHost: x\r\n" + auth_header()
                      + "Content-Length: 1000\r\n\r\ntolviCall=TolviGetCpuTemp&data=[").encode())
        if logged_in_call_seconds(root) > 5:
            return "calls wait behind one slow body"
        status, head, body = reply_of(read_until_closed(sock))
        seconds = time.monotonic() - started
        if seconds > 60:
            return "a slow body held its worker %.0f s" % seconds
        if status != 200 or b'"error": "JSON"' not in body or "Connection: close" not in head:
            return "a slow body got %r %r" % (head, body)
    return None


def slow_heads(root):
    # Half heads hold every worker, for the web server's request time-out at
    # most; then they are closed and the waiting call is served.
    socks = [connect(root, timeout=60) for _ in range(CLIENTS)]
    try:
        for sock in socks:
            sock.sendall(b"POST /ws/tolviremote HTTP/1.1\r\nHost: x\r\n")
        seconds = logged_in_call_seconds(root)
        if seconds > 25:
            return "a logged-in call took %.1f s beside %d half heads" % (seconds, CLIENTS)
        for sock in socks:
            if b"HTTP/1.1 200" in read_until_closed(sock):
                return "a half head was answered as a request"
    finally:
        for sock in socks:
            sock.close()
    return None


# -- files are bytes, links out of the page's folder are not there ----------

SCRIPTS = {
    "x.shtml": b'<!--#include virtual="../cert.pem" -->\n<!--#exec "id" -->\n',
    "x.shtm": b'<!--#exec "id" -->\n',
    "x.cgi": b"#!/bin/sh\necho Content-Type: text/plain\necho\nid\n",
    "x.pl": b"#!/usr/bin/perl\nprint \"Content-Type: text/plain\\n\\n\", `id`;\n",
    "x.php": b"<?php system('id'); ?>\n",
    "cgi/index.cgi": b"#!/bin/sh\necho Content-Type: text/plain\necho\nid\n",
}


def prepare_files(root):
    for name, content in SCRIPTS.items():
        os.chmod(root.write("webui/" + name, content), 0o755)
    root.write("webui/assets/a.txt", b"a" * 89)
    os.symlink("/etc", root.file("webui/etcdir"))
    os.symlink("/etc/passwd", root.file("webui/passwd"))
    os.symlink("../cert.pem", root.file("webui/cert-link.pem"))
    os.symlink("assets", root.file("webui/inner"))
    os.symlink("assets/a.txt", root.file("webui/a-link.txt"))
    # Compressed copies that lead out: one beside a file, one for a name that
    # is not there (the web server falls back to "<name>.gz").
    os.symlink("/etc/passwd", root.file("webui/assets/a.txt.gz"))
    os.symlink("/etc/passwd", root.file("webui/assets/none.txt.gz"))


def scripts_are_bytes(root):
    with ts.Connection(root.plain_port) as conn:
        for name, content in SCRIPTS.items():
            path = "/" + name.replace("index.cgi", "")
            reply = conn.request("GET", path)
            if reply.status != 200 or reply.body != content:
                return "%s: %d %r" % (path, reply.status, reply.body[:80])
    return None


def links_out_of_the_folder(root):
    with ts.Connection(root.plain_port) as conn:
        for path in ("/etcdir/passwd", "/etcdir/", "/etcdir", "/passwd", "/cert-link.pem",
                     "/inner/../etcdir/hostname"):
            for method in ("GET", "HEAD"):
                reply = conn.request(method, path)
                if reply.status != 404:
                    return "%s %s: %d" % (method, path, reply.status)
        reply = conn.request("GET", "/assets/none.txt", headers={"Accept-Encoding": "gzip"})
        if reply.status != 404:
            return "a compressed copy out of the folder: %d" % reply.status
        for path in ("/inner/a.txt", "/a-link.txt"):
            reply = conn.request("GET", path, headers={"Accept-Encoding": "gzip"})
            if reply.status != 200 or reply.body != b"a" * 89:
                return "%s (a link inside the folder): %d" % (path, reply.status)
        listing = conn.request("GET", "/inner/")
        if listing.status != 200 or b"a.txt" not in listing.body:
            return "/inner/: %d" % listing.status
    return None


# -- heads that another server could read differently: 400 and closed -------

def head_with(lines, body=b""):
    return b"\r\n".join([b"POST /ws/tolviremote HTTP/1.1", b"Host: x"] + lines) + b"\r\n\r\n" + body


def headers(count):
    return [b"X-Header-%d: %d" % (i, i) for i in range(count)]


SMUGGLING = {
    "a line starting with a space": head_with(
        [b" x: y", b"Content-Length: %d" % len(SMUGGLED)], SMUGGLED),
    "a line starting with a tab": head_with(
        [b"Accept: */*", b"\tx: y", b"Content-Length: %d" % len(SMUGGLED)], SMUGGLED),
    "more headers than the server keeps": head_with(
        headers(63) + [b"Content-Length: %d" % len(SMUGGLED)], SMUGGLED),
    "Content-Length with letters": head_with([b"Content-Length: 40abc"], SMUGGLED),
    "Content-Length with a space inside": head_with([b"Content-Length: 40 0"], SMUGGLED),
    "Content-Length with a sign": head_with([b"Content-Length: +40"], SMUGGLED),
    "Content-Length empty": head_with([b"Content-Length: "], SMUGGLED),
    "two different Content-Lengths": head_with(
        [b"Content-Length: 0", b"Content-Length: %d" % len(SMUGGLED)], SMUGGLED),
    "Transfer-Encoding with Content-Length": head_with(
        [b"Transfer-Encoding: chunked", b"Content-Length: %d" % (len(SMUGGLED) + 5)],
        b"0\r\n\r\n" + SMUGGLED),
}

# Heads at the edge of the rules that clients send: served as usual.
SOUND_HEADS = {
    "64 headers": b"GET /index.html HTTP/1.1\r\nHost: x\r\n"
                  + b"".join(h + b"\r\n" for h in headers(63)) + b"\r\n",
    "the same Content-Length twice": b"GET /index.html HTTP/1.1\r\nHost: x\r\n"
                                     b"Content-Length: 0\r\nContent-Length: 0\r\n\r\n",
    "Content-Length with trailing white space": b"GET /index.html HTTP/1.1\r\nHost: x\r\n"
                                                b"Content-Length: 0 \r\n\r\n",
    "a header without white space": b"GET /index.html HTTP/1.1\r\nHost:x\r\nAccept:*/*\r\n\r\n",
}


def smuggling_is_refused(root):
    for name, request in SMUGGLING.items():
        with connect(root) as sock:
            sock.sendall(request)
            data = read_until_closed(sock)
        status, head, _ = reply_of(data)
        if status not in (400, 411):  # an empty length is the web server's own 411
            return "%s: %r" % (name, head)
        if data.count(b"HTTP/1.") != 1 or PREFLIGHT_MARK in data:
            return "%s: the bytes behind were answered: %r" % (name, data)
    for name, request in SOUND_HEADS.items():
        with connect(root) as sock:
            sock.sendall(request)
            status, head, _ = reply_of(sock.recv(65536))
        if status != 200:
            return "%s: %r" % (name, head)
    return None


# -- memory stays bounded ---------------------------------------------------

class RssWatch:
    """The host's largest resident set while it runs."""

    def __init__(self, host):
        self.host, self.peak_kb = host, host.rss_kb()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.stop.wait(0.02):
            self.peak_kb = max(self.peak_kb, self.host.rss_kb())

    def done(self):
        self.stop.set()
        self.thread.join()
        return max(self.peak_kb, self.host.rss_kb()) / 1024.0


def push(sock, total):
    """Sends up to `total` bytes until the server closes."""
    piece = b"x" * 65536
    try:
        for _ in range(total // len(piece)):
            sock.sendall(piece)
    except OSError:
        pass


def oversized_body(root, body_prefix, declared, expect):
    """One logged-in client sending a body of `declared` bytes; None when the
    reply is `expect` (a body text) and the connection then closes."""
    with connect(root, timeout=60) as sock:
        sock.sendall(("POST /ws/tolviremote HTTP/1.1\r\nHost: x\r\n" + auth_header()
                      + "Content-Length: %d\r\n\r\n" % declared).encode() + body_prefix)
        sender = threading.Thread(target=push, args=(sock, declared - len(body_prefix)))
        sender.start()
        status, head, body = reply_of(read_until_closed(sock))
        try:
            sock.shutdown(socket.SHUT_RDWR)  # ends the sender's last send
        except OSError:
            pass
        sender.join()
    if status != 200 or expect not in body or "Connection: close" not in head:
        return "%r %r" % (head, body[:200])
    return None


def all_at_once(work):
    results = [None] * CLIENTS
    threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, work()))
               for i in range(CLIENTS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return next((r for r in results if r), None)


def memory_is_bounded(root, host, rss_max_mb):
    os.makedirs(root.file("webui/many"))
    for i in range(50000):
        open(root.file("webui/many/file-%05d.txt" % i), "wb").close()
    many_objects = b"tolviCall=TolviGetCpuTemp&data=[" + b"{}," * 200000 + b"{}]"

    def listing():
        with ts.Connection(root.plain_port, timeout=120) as conn:
            reply = conn.request("GET", "/many/")
        # The listing holds at most 10,000 entries and says how many it left out.
        if (reply.status != 200 or reply.body.count(b'<tr><td><a href="file-') != 10000
                or b"40000 more not listed" not in reply.body):
            return "the listing of 50,000 files: %d, %d bytes" % (reply.status, len(reply.body))
        return None

    attacks = {
        "bodies of 8 MiB": lambda: oversized_body(
            root, b"tolviCall=TolviGetCpuTemp&data=", 8 << 20, b'"bad data"'),
        "200,000 objects in a body": lambda: oversized_body(
            root, many_objects, len(many_objects), b"too many values"),
        "listings of 50,000 files": listing,
    }
    watch = RssWatch(host)
    start_mb = watch.peak_kb / 1024.0
    for name, attack in attacks.items():
        problem = all_at_once(attack)
        print("    %s: VmRSS peak so far %.0f MB" % (name, watch.peak_kb / 1024.0))
        if problem:
            watch.done()
            return "%s: %s" % (name, problem)
    peak_mb = watch.done()
    print("    VmRSS %.0f MB at the start, peak %.0f MB (bound %d MB)"
          % (start_mb, peak_mb, rss_max_mb))
    if peak_mb > rss_max_mb:
        return "VmRSS reached %.0f MB, above %d MB" % (peak_mb, rss_max_mb)
    # A body just over the bound is refused unread; one of 2 MiB is a call.
    problem = oversized_body(root, b"tolviCall=TolviGetCpuTemp&data=", (4 << 20) + 1,
                             b'"bad data"')
    if problem:
        return "a body of 4 MiB and a byte: " + problem
    with ts.Connection(root.plain_port, timeout=60) as conn:
        reply = conn.call("TolviGetCpuTemp", '["' + "A" * (2 << 20) + '"]', ts.DEFAULT_PASSWORD)
    if reply != {"ret": 65543, "outs": []}:
        return "a body of 2 MiB: %r" % reply
    return None


# -- replies that keep a kept-alive connection in step ----------------------

def ranges_and_head(root):
    with ts.Connection(root.plain_port) as conn:
        for value in ("bytes=0-89", "bytes=0-88", "bytes=100-200", "bytes=5-", "bytes=-3",
                      "bytes=0-1,5-6", "lines=1-2"):
            reply = conn.request("GET", "/assets/a.txt", headers={"Range": value})
            if reply.status != 200 or reply.body != b"a" * 89:
                return "Range %s: %d %r" % (value, reply.status, reply.head)
            head = conn.request("HEAD", "/assets/a.txt", headers={"Range": value})
            if head.status != 200 or head.headers.get("content-length") != "89":
                return "HEAD with Range %s: %r" % (value, head.head)
        for path, auth in (("/ws/tolviremote", None), ("/ws/tolvipost", ts.DEFAULT_PASSWORD)):
            headers = {"Authorization": ts.basic(auth)} if auth else {}
            reply = conn.request("HEAD", path, headers=headers)
            if reply.status != 200:
                return "HEAD %s: %r" % (path, reply.head)
            # A body after the head would be read as the next reply.
            after = conn.request("GET", "/assets/a.txt")
            if after.status != 200 or after.body != b"a" * 89:
                return "the request after HEAD %s: %r" % (path, after.head)
    return None


# -- redirects stay on the board ---------------------------------------------

REDIRECTS = {
    "//evil.example/%2e%2e/assets": "/assets/",
    "//evil.example/../assets": "/assets/",
    "/%5cevil.example/%2e%2e/assets": "/assets/",
    "///assets": "/assets/",
    "/assets": "/assets/",
    "/assets?x=1": "/assets/?x=1",
    "/inner": "/inner/",
}


def redirects_stay_on_the_board(root):
    with ts.Connection(root.plain_port) as conn:
        for path, expected in REDIRECTS.items():
            reply = conn.request("GET", path)
            location = reply.headers.get("location", "")
            if reply.status != 301 or location != expected:
                return "%s: %d to %r" % (path, reply.status, location)
    return None


# -- TLS: 1.2 and 1.3, forward-secret AEAD suites only ----------------------

TLS_CASES = [
    # (s_client arguments, accepted)
    (["-tls1_2", "-cipher", "AES128-GCM-SHA256"], False),
    (["-tls1_2", "-cipher", "AES256-GCM-SHA384"], False),
    (["-tls1_2", "-cipher", "AES128-SHA"], False),
    (["-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"], False),
    (["-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA256"], False),
    (["-tls1_1"], False),
    (["-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"], True),
    (["-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"], True),
    (["-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"], True),
    (["-tls1_3"], True),
]


def tls_suites(root):
    for args, accepted in TLS_CASES:
        out = subprocess.run(
            ["openssl", "s_client", "-connect", "127.0.0.1:%d" % root.tls_port] + args,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            timeout=60).stdout.decode("latin-1")
        took = "Cipher is (NONE)" not in out and "Cipher is " in out
        if took != accepted:
            return "%s: %s" % (" ".join(args), "accepted" if took else "refused")
    with ts.Connection(root.tls_port, tls=True) as conn:
        reply = conn.call("TolviGetCpuTemp", ts.params("cpuNr", 0), ts.DEFAULT_PASSWORD)
    if reply.get("ret") != 0:
        return "a call over TLS: %r" % reply
    return None


# -- a damaged password file is said -----------------------------------------

def damaged_password_file(root, host):
    said = [line for line in host.log().splitlines() if "Windows/tolvi_psw.hash" in line]
    if not said:
        return "nothing said about the damaged file:\n" + host.log()
    with ts.Connection(root.plain_port) as conn:
        if conn.call("TolviGetCpuTemp", ts.params("cpuNr", 0), ts.DEFAULT_PASSWORD) == AUTH_FAILURE:
            return "the default password is not in force"
    return None


GROUPS = {
    "slow-clients": [dripping_bodies_without_credentials, slow_heads,
                     slow_body_with_credentials],
    "files": [scripts_are_bytes, links_out_of_the_folder],
    "smuggling": [smuggling_is_refused],
    "memory": [memory_is_bounded],
    "ranges-and-head": [ranges_and_head],
    "redirects": [redirects_stay_on_the_board],
    "tls": [tls_suites],
    "password-file": [damaged_password_file],
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--svchost", default=ts.default_svchost())
    parser.add_argument("--rss-max-mb", type=int, default=96,
                        help="VmRSS bound while clients send oversized bodies")
    parser.add_argument("group", choices=sorted(GROUPS))
    args = parser.parse_args()
    root = ts.BoardRoot(prefix="tolvi-attack-")
    root.write("cert.pem", rsa_certificate())
    prepare_files(root)
    if args.group == "password-file":
        root.write("Windows/tolvi_psw.hash", b"0" * 63)
    host = ts.Host(root, args.svchost).start()
    failed = 0
    try:
        if not host.wait_listening():
            print("FAIL the host did not come up:\n" + host.log())
            return 1
        for case in GROUPS[args.group]:
            started = time.monotonic()
            try:
                if case in (memory_is_bounded,):
                    problem = case(root, host, args.rss_max_mb)
                elif case in (damaged_password_file,):
                    problem = case(root, host)
                else:
                    problem = case(root)
            except (OSError, ts.ConnectionClosed, ValueError, AssertionError) as error:
                problem = "%r" % error
            if not host.running():
                problem = "the host died (status %r) %s" % (host.process.returncode,
                                                             problem or "")
            print("%s %s (%.1f s)%s" % ("FAIL" if problem else "ok  ", case.__name__,
                                        time.monotonic() - started,
                                        ": " + problem if problem else ""))
            failed += bool(problem)
        status = host.stop()
        if status != 0 or host.sanitizer_report():
            print("FAIL the host at the end: exit %r\n%s" % (status, host.log()))
            failed += 1
    finally:
        host.kill()
        root.finish(not failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
