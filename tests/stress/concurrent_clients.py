#!/usr/bin/env python3
"""24 clients at once against one tolvi-svchost: calls over kept-alive plain and
TLS connections, storage writes read back, password changes while the others
log in, static files, and clients that open a connection per request or drop
it unread. Every reply must be right, the host must stop cleanly afterwards,
and under a sanitizer its log must hold no report. A restart then finds the
last password and every storage write.

    concurrent_clients.py [--svchost PATH] [--rounds N]
"""

import argparse
import base64
import os
import random
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tolvi_service as ts  # noqa: E402

CLIENTS = 24
AUTH_FAILURE = {"auth": "authorization error"}
STORAGE_AREA = 1  # 1024 bytes on the demo board
STORAGE_RUN = 32  # bytes per client in it


class Passwords:
    """The passwords a client may meet: the one in force and one being set."""

    def __init__(self):
        self.lock = threading.Lock()
        self.current = ts.DEFAULT_PASSWORD
        self.pending = None
        self.changer_done = False  # no change will start any more

    def candidates(self):
        with self.lock:
            return [p for p in (self.current, self.pending) if p is not None]

    def settled(self):
        with self.lock:
            return self.changer_done

    def finish(self):
        with self.lock:
            self.changer_done = True

    def begin(self, new):
        with self.lock:
            self.pending = new

    def done(self, new, changed):
        with self.lock:
            if changed:
                self.current = new
            self.pending = None


class Failures:
    def __init__(self):
        self.lock = threading.Lock()
        self.items = []
        self.counts = {}

    def add(self, who, text):
        with self.lock:
            self.items.append("%s: %s" % (who, text))

    def count(self, what, n=1):
        with self.lock:
            self.counts[what] = self.counts.get(what, 0) + n


def logged_in_call(conn, passwords, name, data):
    """The reply of a call made with a password in force. A change may land
    between two tries however fast they follow each other, so the candidates
    are tried again until one is taken; once the changer has finished, the
    password can no longer move and a refusal is a fault."""
    while True:
        settled = passwords.settled()
        for password in passwords.candidates():
            reply = conn.call(name, data, password)
            if reply != AUTH_FAILURE:
                return reply
        if settled:
            raise AssertionError("%s: no password in force was accepted" % name)
        time.sleep(0.005)  # let the change under way finish


def expect(condition, text):
    if not condition:
        raise AssertionError(text)


def call_client(index, port, tls, rounds, passwords, failures, storage):
    rng = random.Random(index)
    offset = index * STORAGE_RUN
    with ts.Connection(port, tls) as conn:
        for round_nr in range(rounds):
            choice = round_nr % 6
            if choice == 0:
                reply = logged_in_call(conn, passwords, "TolviGetLibVersion", [])
                expect(reply.get("ret") == 0 and reply["outs"][0]["i"] == "libVersion",
                       "TolviGetLibVersion: %r" % reply)
            elif choice == 1:
                reply = logged_in_call(conn, passwords, "TolviGetCpuTemp",
                                       ts.params("cpuNr", 0))
                expect(reply.get("ret") == 0 and reply["outs"][0]["i"] == "cpuTemp",
                       "TolviGetCpuTemp: %r" % reply)
            elif choice == 2:
                content = bytes(rng.randrange(256) for _ in range(STORAGE_RUN))
                data = base64.b64encode(content).decode()
                reply = logged_in_call(conn, passwords, "TolviStorageWrite", ts.params(
                    "storageNr", STORAGE_AREA, "offset", offset, "data", data,
                    "dataLength", STORAGE_RUN))
                expect(reply == {"ret": 0, "outs": []}, "TolviStorageWrite: %r" % reply)
                storage[index] = content
                reply = logged_in_call(conn, passwords, "TolviStorageRead", ts.params(
                    "storageNr", STORAGE_AREA, "offset", offset, "dataLength", STORAGE_RUN))
                expect(reply.get("ret") == 0 and reply["outs"] == [{"i": "data", "v": data}],
                       "TolviStorageRead after a write: %r" % reply)
            elif choice == 3:
                reply = logged_in_call(conn, passwords, "TolviNoSuchCall", [])
                expect(reply == {"error": "Unknown Function", "errorMsg": "TolviNoSuchCall"},
                       "unknown call: %r" % reply)
            elif choice == 4:
                reply = logged_in_call(conn, passwords, "TolviGetCpuTemp", "[{")
                expect(reply.get("error") == "JSON", "bad JSON: %r" % reply)
            else:
                reply = conn.call("TolviGetBootCounter", [], "not the password")
                expect(reply == AUTH_FAILURE, "wrong password: %r" % reply)
            failures.count("tls calls" if tls else "plain calls")


def password_changer(rounds, port, passwords, failures, history):
    try:
        with ts.Connection(port) as conn:
            for round_nr in range(rounds):
                new = "pw-%d-%s" % (round_nr, "\u00e9" * (round_nr % 3))
                old = passwords.candidates()[0]
                passwords.begin(new)
                status = conn.change_password(new, old)
                passwords.done(new, status == 0)
                expect(status == 0, "TolviPasswd %r -> %r: %r" % (old, new, status))
                history.append(new)
                failures.count("password changes")
    finally:
        passwords.finish()


def password_prober(rounds, port, passwords, failures):
    """Changes that must not take: a wrong old password, and the password set
    again to itself, which a concurrent change may overtake (65545)."""
    with ts.Connection(port) as conn:
        for round_nr in range(rounds):
            if round_nr % 2:
                reply = logged_in_call(conn, passwords, "TolviPasswd", ts.params(
                    "newPassword", "never-set", "oldPassword", "wrong-old"))
                expect(reply == {"ret": 65545, "outs": []}, "wrong old password: %r" % reply)
            else:
                same = passwords.candidates()[0]
                reply = logged_in_call(conn, passwords, "TolviPasswd", ts.params(
                    "newPassword", same, "oldPassword", same))
                expect(reply in ({"ret": 0, "outs": []}, {"ret": 65545, "outs": []}),
                       "password set to itself: %r" % reply)
            failures.count("password probes")


def static_client(index, port, tls, rounds, files, failures):
    with ts.Connection(port, tls) as conn:
        for round_nr in range(rounds):
            choice = (round_nr + index) % 5
            if choice == 0:
                reply = conn.request("GET", "/")
                expect(reply.status == 200 and reply.body == files["index.html"],
                       "GET /: %d" % reply.status)
            elif choice == 1:
                reply = conn.request("GET", "/big.bin")
                expect(reply.status == 200 and reply.body == files["big.bin"],
                       "GET /big.bin: %d, %d bytes" % (reply.status, len(reply.body)))
            elif choice == 2:
                reply = conn.request("GET", "/style.css",
                                     headers={"If-Modified-Since": "Fri, 01 Jan 2100 00:00:00 GMT"})
                expect(reply.status == 304, "conditional GET /style.css: %d" % reply.status)
            elif choice == 3:
                reply = conn.request("GET", "/app.nocache.js",
                                     headers={"If-Modified-Since": "Fri, 01 Jan 2100 00:00:00 GMT"})
                expect(reply.status == 200 and reply.body == files["app.nocache.js"],
                       "conditional GET /app.nocache.js: %d" % reply.status)
            else:
                reply = conn.request("GET", "/ssl_cert.pem")
                expect(reply.status == 404, "GET /ssl_cert.pem: %d" % reply.status)
            failures.count("static files")


def churn_client(index, port, rounds, passwords, failures):
    """A connection per request; every third one dropped before the reply."""
    for round_nr in range(rounds):
        conn = ts.Connection(port)
        try:
            if round_nr % 3 == 2:
                conn.send(b"POST /ws/tolvipost HTTP/1.1\r\nContent-Length: 40\r\n\r\ntolviCall=")
                failures.count("dropped connections")
                continue
            if round_nr % 2:
                reply = conn.request("OPTIONS", "/ws/tolvipost")
                expect(reply.status == 200 and reply.headers.get("content-length") == "0",
                       "OPTIONS: %r" % reply.head)
            else:
                reply = logged_in_call(conn, passwords, "TolviGetBootCounter", [])
                expect(reply.get("ret") == 0, "TolviGetBootCounter: %r" % reply)
            failures.count("one-shot connections")
        finally:
            conn.close()


def run_client(name, failures, function, *args):
    try:
        function(*args)
    except Exception as error:  # noqa: BLE001 - every failure is reported
        failures.add(name, "%s\n%s" % (error, traceback.format_exc(limit=3)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--svchost", default=ts.default_svchost())
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("TOLVI_STRESS_ROUNDS", 60)))
    args = parser.parse_args()

    root = ts.BoardRoot(prefix="tolvi-stress-")
    rng = random.Random(7)
    files = {
        "index.html": b"<html><body>TOLVI</body></html>\n",
        "big.bin": bytes(rng.randrange(256) for _ in range(300_000)),
        "style.css": b"body { margin: 0 }\n",
        "app.nocache.js": b"console.log('tolvi');\n",
    }
    for name, content in files.items():
        root.write("webui/" + name, content)
    # The default certificate path inside the document root: never served.
    root.write("webui/ssl_cert.pem", ts.certificate_pem())
    root.values["CertPath"] = "webui\\ssl_cert.pem"
    root.write_registry()

    host = ts.Host(root, args.svchost).start()
    ok = False
    try:
        if not host.wait_listening():
            print("the host did not come up:\n" + host.log())
            return 1
        started = time.monotonic()
        failures = Failures()
        passwords = Passwords()
        history = []
        storage = {}
        plain, tls = root.plain_port, root.tls_port
        roles = []
        for i in range(10):
            roles.append(("call %d" % i, call_client, i, plain, False, args.rounds, passwords,
                          failures, storage))
        for i in range(10, 13):
            roles.append(("tls call %d" % i, call_client, i, tls, True, args.rounds, passwords,
                          failures, storage))
        roles.append(("password changer", password_changer, args.rounds, plain, passwords,
                      failures, history))
        roles.append(("password prober", password_prober, args.rounds, plain, passwords,
                      failures))
        for i in range(15, 19):
            roles.append(("static %d" % i, static_client, i, plain, False, args.rounds, files,
                          failures))
        for i in range(19, 21):
            roles.append(("tls static %d" % i, static_client, i, tls, True, args.rounds, files,
                          failures))
        for i in range(21, 24):
            roles.append(("churn %d" % i, churn_client, i, plain, args.rounds, passwords,
                          failures))
        assert len(roles) == CLIENTS
        threads = [threading.Thread(target=run_client, args=(r[0], failures, *r[1:]))
                   for r in roles]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.monotonic() - started
        print("%d clients, %.1f s: %s" % (CLIENTS, elapsed, ", ".join(
            "%s %d" % kv for kv in sorted(failures.counts.items()))))

        for item in failures.items:
            print("FAIL " + item)
        if not host.running():
            print("FAIL the host died: exit %r\n%s" % (host.process.returncode, host.log()))
            return 1
        status = host.stop()
        if status != 0:
            print("FAIL the host exited with %r on SIGTERM\n%s" % (status, host.log()))
            return 1
        report = host.sanitizer_report()
        if report:
            print("FAIL sanitizer report in the host's log:\n" + host.log())
            return 1
        if failures.items:
            return 1

        # A restart: the last password set and every storage write are there.
        root.new_ports()
        host = ts.Host(root, args.svchost).start()
        if not host.wait_listening():
            print("FAIL the host did not restart:\n" + host.log())
            return 1
        with ts.Connection(root.plain_port) as conn:
            last = history[-1] if history else ts.DEFAULT_PASSWORD
            reply = conn.call("TolviStorageRead", ts.params(
                "storageNr", STORAGE_AREA, "offset", 0, "dataLength", 1024), last)
            if reply == AUTH_FAILURE:
                print("FAIL after a restart the last password set (%r) is not in force" % last)
                return 1
            area = base64.b64decode(reply["outs"][0]["v"])
            for index, content in storage.items():
                run = area[index * STORAGE_RUN:(index + 1) * STORAGE_RUN]
                if run != content:
                    print("FAIL storage run of client %d lost after a restart" % index)
                    return 1
        status = host.stop()
        if status != 0 or host.sanitizer_report():
            print("FAIL the restarted host: exit %r\n%s" % (status, host.log()))
            return 1
        ok = True
        print("ok")
        return 0
    finally:
        host.kill()
        root.finish(ok)


if __name__ == "__main__":
    sys.exit(main())
