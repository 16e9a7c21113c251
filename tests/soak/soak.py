#!/usr/bin/env python3
"""Soak test of a running tolvi-svchost (run by hand, not part of CI).

For --seconds (60) it keeps 24 clients busy on kept-alive connections (calls
over plain HTTP and TLS, static files) while other clients open and drop
connections, send truncated and oversized bodies, stall in the middle of a
body, send malformed request lines and headers, and wrong credentials.
Afterwards the service must still answer every one of its calls, its memory
(VmRSS) must have stayed below --rss-max-mb and grown by at most
--rss-growth-mb over the second half of the run (the allocator's arenas fill up
in the first half: each worker thread keeps what its largest bodies needed),
and it must hold no more file descriptors than before the load.

    tests/soak/soak.py [--svchost build/tolvi-svchost] [--seconds 60]
"""

import argparse
import base64
import glob
import os
import random
import re
import socket
import sys
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "stress"))
import tolvi_service as ts  # noqa: E402

KEPT_ALIVE_CLIENTS = 24
AUTH_FAILURE = {"auth": "authorization error"}


def call_names():
    """The call index, as the call family tables name it."""
    names = set()
    for path in glob.glob(os.path.join(HERE, "..", "..", "src", "calls", "*_calls.cpp")):
        with open(path) as f:
            names.update(re.findall(r"TOLVI_CALL\((Tolvi\w+)", f.read()))
    return sorted(names)


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}
        self.failures = []

    def count(self, what):
        with self.lock:
            self.counts[what] = self.counts.get(what, 0) + 1

    def fail(self, who, text):
        with self.lock:
            if len(self.failures) < 50:
                self.failures.append("%s: %s" % (who, text))
            self.counts["failures"] = self.counts.get("failures", 0) + 1


def kept_alive_client(index, root, files, stop, tally):
    """Requests on one connection, which it keeps for 20 to 200 requests. The
    web server gives each connection a worker thread of its own while it
    lasts, so clients that never let go would leave nothing for the rest."""
    rng = random.Random(index)
    tls = index % 6 == 5
    port = root.tls_port if tls else root.plain_port
    area_offset = index * 32
    conn = ts.Connection(port, tls)
    left = rng.randrange(20, 200)
    try:
        while not stop.is_set():
            if left == 0:
                conn.close()
                conn = ts.Connection(port, tls)
                left = rng.randrange(20, 200)
                tally.count("kept-alive connections")
            left -= 1
            what = rng.randrange(6)
            try:
                if what == 0:
                    reply = conn.call("TolviGetCpuTemp", ts.params("cpuNr", 0), ts.DEFAULT_PASSWORD)
                    ok = reply.get("ret") == 0
                elif what == 1:
                    data = base64.b64encode(rng.randbytes(32)).decode()
                    reply = conn.call("TolviStorageWrite", ts.params(
                        "storageNr", 1, "offset", area_offset, "data", data, "dataLength", 32),
                        ts.DEFAULT_PASSWORD)
                    ok = reply == {"ret": 0, "outs": []}
                    if ok:
                        reply = conn.call("TolviStorageRead", ts.params(
                            "storageNr", 1, "offset", area_offset, "dataLength", 32),
                            ts.DEFAULT_PASSWORD)
                        ok = reply.get("outs") == [{"i": "data", "v": data}]
                elif what == 2:
                    reply = conn.call("TolviGetBoardInfo", [], ts.DEFAULT_PASSWORD)
                    ok = reply.get("ret") == 0
                elif what == 3:
                    reply = conn.request("GET", "/big.bin")
                    ok = reply.status == 200 and reply.body == files["big.bin"]
                elif what == 4:
                    reply = conn.request("GET", "/index.html")
                    ok = reply.status == 200 and reply.body == files["index.html"]
                else:
                    reply = conn.call("TolviGetFanList", ts.params("fanCount", 4),
                                      ts.DEFAULT_PASSWORD)
                    ok = "ret" in reply
                if not ok:
                    tally.fail("client %d" % index, "request %d: %r" % (what, reply))
                tally.count("kept-alive requests")
            except (OSError, ts.ConnectionClosed, ValueError) as error:
                tally.fail("client %d" % index, "request %d: %r" % (what, error))
                conn.close()
                conn = ts.Connection(port, tls)
    finally:
        conn.close()


def raw_exchange(port, data, read=True, timeout=30.0):
    """Sends bytes on a fresh connection; the reply that came back (up to the
    end of its body, the close, or the timeout)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        try:
            sock.sendall(data)
        except OSError:
            return b""
        if not read:
            return b""
        received = b""
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                received += chunk
                head, _, body = received.partition(b"\r\n\r\n")
                length = re.search(rb"(?i)\r\ncontent-length: *(\d+)", head)
                if _ and length and len(body) >= int(length.group(1)):
                    break
        except OSError:
            pass
        return received


def call_head(body_length, authorization=True, extra=""):
    auth = "Authorization: %s\r\n" % ts.basic(ts.DEFAULT_PASSWORD) if authorization else ""
    return ("POST /ws/tolviremote HTTP/1.1\r\nHost: x\r\n%s%sContent-Length: %d\r\n\r\n"
            % (auth, extra, body_length)).encode()


def abuse_open_and_drop(root, rng, tally):
    with socket.create_connection(("127.0.0.1", root.plain_port), timeout=5) as sock:
        if rng.random() < 0.5:
            sock.sendall(b"POST /ws/tolvipost HTTP/1.1\r\nHo")
    tally.count("opened and dropped")


def abuse_truncated_body(root, rng, tally):
    body = ts.form_body("TolviGetCpuTemp", ts.params("cpuNr", 0))
    raw_exchange(root.plain_port, call_head(len(body) + 500) + body[:rng.randrange(len(body))],
                 read=False)
    tally.count("truncated bodies")


def abuse_oversized_body(root, rng, tally):
    kind = rng.randrange(3)
    if kind == 0:
        # A valid call whose data is a 2 MB JSON string.
        body = ts.form_body("TolviGetCpuTemp", '["' + "A" * 2_000_000 + '"]')
        reply = raw_exchange(root.plain_port, call_head(len(body)) + body, timeout=20)
        if b'"ret": 65543' not in reply:
            tally.fail("oversized", "2 MB data: %r" % reply[:300])
    elif kind == 1:
        # A length far beyond what is sent, then the connection goes.
        raw_exchange(root.plain_port, call_head(1 << 40) + b"tolviCall=X&data=" + b"%20" * 100_000,
                     read=False)
    else:
        # A 200 kB header line.
        raw_exchange(root.plain_port, b"GET /index.html HTTP/1.1\r\nX-Big: " + b"x" * 200_000
                     + b"\r\n\r\n")
    tally.count("oversized requests")


def abuse_stall(root, rng, tally):
    """Half a body, a pause of a few seconds, then the rest or nothing."""
    body = ts.form_body("TolviGetBootCounter", [])
    with socket.create_connection(("127.0.0.1", root.plain_port), timeout=30) as sock:
        sock.sendall(call_head(len(body)) + body[:len(body) // 2])
        time.sleep(rng.uniform(1, 6))
        if rng.random() < 0.5:
            try:
                sock.sendall(body[len(body) // 2:])
                reply = sock.recv(4096)
                if b'"ret": 0' not in reply:
                    tally.fail("stall", "reply after the stall: %r" % reply[:300])
            except OSError as error:
                tally.fail("stall", "after the stall: %r" % error)
    tally.count("stalled bodies")


MALFORMED = [
    b"GARBAGE\r\n\r\n",
    b"GET\r\n\r\n",
    b"GET / HTTP/9.9\r\n\r\n",
    b"GET /index.html HTTP/1.1\r\nNo colon here\r\n\r\n",
    b"POST /ws/tolviremote HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
    b"POST /ws/tolviremote HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
    b"POST /ws/tolviremote HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
    b"POST /ws/tolviremote HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
    b"\x00\x01\x02\xff\xfe\r\n\r\n",
    b"GET /" + b"a" * 20_000 + b" HTTP/1.1\r\n\r\n",
    b"GET /../../../../etc/passwd HTTP/1.1\r\n\r\n",
    b"GET /%2e%2e/%2e%2e/tolvi.reg HTTP/1.1\r\n\r\n",
    b"GET /index.html HTTP/1.1\r\n" + b"X-A: b\r\n" * 500 + b"\r\n",
    b"OPTIONS * HTTP/1.1\r\n\r\n",
    b"POST /ws/tolviremote HTTP/1.1\r\nAuthorization: Basic\r\nContent-Length: 3\r\n\r\nabc",
]


def abuse_malformed(root, rng, tally):
    request = rng.choice(MALFORMED)
    reply = raw_exchange(root.plain_port, request)
    if b"root:" in reply or b"HKEY_LOCAL_MACHINE" in reply:
        tally.fail("malformed", "a file outside the document root was served: %r" % request[:60])
    tally.count("malformed requests")


CREDENTIALS = [
    None,
    "Basic " + base64.b64encode(b"admin:wrong").decode(),
    "Basic " + base64.b64encode(b"root:" + ts.DEFAULT_PASSWORD.encode()).decode(),
    "basic " + base64.b64encode(b"admin:" + ts.DEFAULT_PASSWORD.encode()).decode(),
    "Basic YWRtaW46",
    "Bearer abc",
    "Basic " + "A" * 10_000,
]


def abuse_credentials(root, rng, tally):
    header = rng.choice(CREDENTIALS)
    body = ts.form_body("TolviGetBootCounter", [])
    with ts.Connection(root.plain_port, timeout=30) as conn:
        reply = conn.request("POST", "/ws/tolviremote", body,
                             {} if header is None else {"Authorization": header})
        if reply.json() != AUTH_FAILURE:
            tally.fail("credentials", "%r let in: %r" % (header, reply.body[:200]))
    tally.count("wrong credentials")


ABUSES = [abuse_open_and_drop, abuse_truncated_body, abuse_oversized_body, abuse_stall,
          abuse_malformed, abuse_credentials]


def abuser(index, root, stop, tally):
    rng = random.Random(1000 + index)
    # Each abuser keeps to one kind, so every kind runs all the time.
    abuse = ABUSES[index % len(ABUSES)]
    while not stop.is_set():
        try:
            abuse(root, rng, tally)
        except (OSError, ts.ConnectionClosed, ValueError):
            tally.count("abuse connection errors")
        except Exception:  # noqa: BLE001
            tally.fail("abuser %d" % index, traceback.format_exc(limit=2))


def every_call_answers(root):
    """Each call of the index with empty data: a result or an error object."""
    problems = []
    names = call_names()
    with ts.Connection(root.plain_port) as conn:
        for name in names:
            reply = conn.call(name, [], ts.DEFAULT_PASSWORD)
            if not ("ret" in reply or "error" in reply):
                problems.append("%s: %r" % (name, reply))
    return len(names), problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--svchost", default=ts.default_svchost())
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--abusers", type=int, default=12)
    parser.add_argument("--rss-growth-mb", type=float, default=8,
                        help="allowed VmRSS growth over the second half of the run")
    parser.add_argument("--rss-max-mb", type=float, default=192,
                        help="VmRSS bound for the whole run")
    parser.add_argument("--settle-seconds", type=float, default=45,
                        help="how long stalled connections may take to be closed")
    args = parser.parse_args()

    root = ts.BoardRoot(prefix="tolvi-soak-")
    files = {"index.html": b"<html><body>TOLVI soak</body></html>\n",
             "big.bin": random.Random(3).randbytes(64 * 1024)}
    for name, content in files.items():
        root.write("webui/" + name, content)
    host = ts.Host(root, args.svchost).start()
    ok = False
    try:
        if not host.wait_listening():
            print("the host did not come up:\n" + host.log())
            return 1
        # Baselines with no client connected (the readiness probes have gone).
        time.sleep(0.5)
        fds_before = host.open_fds()
        rss_start = host.rss_kb()
        print("start: pid %d, VmRSS %d kB, %d fds, %d threads"
              % (host.pid, rss_start, len(fds_before), host.thread_count()))

        stop = threading.Event()
        tally = Tally()
        threads = [threading.Thread(target=kept_alive_client, args=(i, root, files, stop, tally))
                   for i in range(KEPT_ALIVE_CLIENTS)]
        threads += [threading.Thread(target=abuser, args=(i, root, stop, tally))
                    for i in range(args.abusers)]
        for t in threads:
            t.start()
        started = time.monotonic()
        warm_up = args.seconds / 2
        rss_warm = None
        samples = []
        while time.monotonic() - started < args.seconds:
            time.sleep(1)
            if not host.running():
                break
            rss = host.rss_kb()
            samples.append(rss)
            if rss_warm is None and time.monotonic() - started >= warm_up:
                rss_warm = rss
        stop.set()
        for t in threads:
            t.join(60)
        elapsed = time.monotonic() - started
        if not host.running():
            print("FAIL the host died: %r\n%s" % (host.process.returncode, host.log()[-5000:]))
            return 1
        rss_end = host.rss_kb()
        print("load: %.0f s, %s" % (elapsed, ", ".join(
            "%s %d" % kv for kv in sorted(tally.counts.items()))))
        print("VmRSS: %d kB at the start, %d kB after %.0f s, peak %d kB, %d kB at the end"
              % (rss_start, rss_warm or 0, warm_up, max(samples or [0]), rss_end))
        print("VmRSS every 10 s (kB): " + " ".join(str(v) for v in samples[9::10]))

        count, problems = every_call_answers(root)
        print("every call answers: %d calls, %d problems" % (count, len(problems)))

        def leaked():
            fds = host.open_fds()
            extra = sorted(set(fds) - set(fds_before), key=int)
            if host.symbolizer_running():
                extra = [fd for fd in extra
                         if not os.readlink("/proc/%d/fd/%s" % (host.pid, fd)).startswith("pipe:")]
            return fds, extra

        deadline = time.monotonic() + args.settle_seconds
        fds_after, extra_fds = leaked()
        while extra_fds and time.monotonic() < deadline:
            time.sleep(0.5)
            fds_after, extra_fds = leaked()
        settled = time.monotonic() - (deadline - args.settle_seconds)
        print("fds: %d before, %d after (%.1f s to settle%s); VmRSS %d kB"
              % (len(fds_before), len(fds_after), settled,
                 ", the sanitizer's symbolizer pipes not counted" if host.symbolizer_running()
                 else "", host.rss_kb()))

        failed = False
        for failure in tally.failures:
            print("FAIL " + failure)
            failed = True
        for problem in problems:
            print("FAIL call " + problem)
            failed = True
        if count != 87:
            print("FAIL %d call names found in the call tables, not 87" % count)
            failed = True
        growth_mb = (rss_end - (rss_warm or rss_start)) / 1024
        if growth_mb > args.rss_growth_mb:
            print("FAIL VmRSS grew by %.1f MB over the second half (bound %.0f MB)"
                  % (growth_mb, args.rss_growth_mb))
            failed = True
        if max(samples or [0]) > args.rss_max_mb * 1024:
            print("FAIL VmRSS reached %d kB (bound %.0f MB)" % (max(samples), args.rss_max_mb))
            failed = True
        if extra_fds:
            print("FAIL file descriptors leaked: %s" % extra_fds)
            for fd in extra_fds[:10]:
                try:
                    print("  fd %s -> %s" % (fd, os.readlink("/proc/%d/fd/%s" % (host.pid, fd))))
                except OSError:
                    pass
            failed = True
        status = host.stop()
        if status != 0:
            print("FAIL exit status %r on SIGTERM" % status)
            failed = True
        report = host.sanitizer_report()
        if report:
            print("FAIL sanitizer: " + report)
            failed = True
        ok = not failed
        print("ok" if ok else "FAILED")
        return 0 if ok else 1
    finally:
        host.kill()
        root.finish(ok)


if __name__ == "__main__":
    sys.exit(main())
