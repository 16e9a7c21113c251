#!/usr/bin/env python3
"""Single hostile requests against a running tolvi-svchost, from a client that
knows the password: each must get a complete, sensible answer (or a closed
connection), and the host must go on answering calls after each.

    hostile_requests.py [--svchost PATH] [CASE ...]
"""

import argparse
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tolvi_service as ts  # noqa: E402


def call(root, data, name="TolviGetCpuTemp", timeout=30):
    with ts.Connection(root.plain_port, timeout=timeout) as conn:
        return conn.call(name, data, ts.DEFAULT_PASSWORD)


def json_error(reply):
    return None if reply.get("error") == "JSON" else "not a JSON error object: %.200r" % reply


def raw(root, data, timeout=10):
    with socket.create_connection(("127.0.0.1", root.plain_port), timeout=timeout) as sock:
        try:
            sock.sendall(data)
            return sock.recv(65536)
        except OSError:
            return b""


def answered(_):
    """For requests that only have to leave the host running."""
    return None


# Each case returns None when the answer is right, else what is wrong.
CASES = {
    # The parser recurses once per level; the web server's worker threads have
    # small stacks.
    "deeply-nested-arrays": lambda root: json_error(call(root, "[" * 5000)),
    "deeply-nested-closed-arrays": lambda root: json_error(call(root, "[" * 3000 + "]" * 3000)),
    "deeply-nested-objects": lambda root: json_error(call(root, '{"a":' * 5000)),
    # Nesting within the service's limit of 64 levels parses and is refused as a
    # bad parameter; deeper nesting is refused by the parser.
    "nested-values-in-a-parameter": lambda root: (
        None if call(root, '[{"i": "cpuNr", "v": ' + "[" * 60 + "]" * 60 + "}]")
        == {"ret": 65543, "outs": []} else "a nested value as cpuNr was not refused"),
    "too-deeply-nested-parameter": lambda root: json_error(
        call(root, '[{"i": "cpuNr", "v": ' + "[" * 500 + "]" * 500 + "}]")),
    "two-megabyte-string": lambda root: (
        None if call(root, '["' + "A" * 2_000_000 + '"]') == {"ret": 65543, "outs": []}
        else "a 2 MB text as the parameter entry was not refused"),
    "length-beyond-the-body": lambda root: answered(
        raw(root, b"POST /ws/tolviremote HTTP/1.1\r\nAuthorization: "
            + ts.basic(ts.DEFAULT_PASSWORD).encode()
            + b"\r\nContent-Length: 1099511627776\r\n\r\ntolviCall=X&data=[", timeout=2)),
    "header-of-200-kilobytes": lambda root: answered(
        raw(root, b"GET /index.html HTTP/1.1\r\nX-Big: " + b"x" * 200_000 + b"\r\n\r\n")),
    "path-out-of-the-document-root": lambda root: next(
        ("%s served the registry file" % path for path in (
            "/../tolvi.reg", "/%2e%2e/tolvi.reg", "/webui/../../tolvi.reg", "/..%2ftolvi.reg")
         if b"HKEY_LOCAL_MACHINE" in raw(root, b"GET " + path.encode() + b" HTTP/1.1\r\n\r\n")),
        None),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--svchost", default=ts.default_svchost())
    parser.add_argument("cases", nargs="*", help="some of: " + ", ".join(CASES))
    args = parser.parse_args()
    root = ts.BoardRoot(prefix="tolvi-hostile-")
    host = None
    failed = 0
    try:
        for name in args.cases or CASES:
            if host is None or not host.running():
                root.new_ports()
                host = ts.Host(root, args.svchost).start()
                if not host.wait_listening():
                    print("FAIL the host did not come up:\n" + host.log())
                    return 1
            try:
                problem = CASES[name](root)
            except (OSError, ts.ConnectionClosed, ValueError) as error:
                problem = "no reply: %r" % error
            if not host.running():
                problem = "the host died (status %r) %s" % (host.process.returncode,
                                                             problem or "")
            elif call(root, ts.params("cpuNr", 0)).get("ret") != 0:
                problem = (problem or "") + "; calls are no longer answered"
            print("%s %s%s" % ("FAIL" if problem else "ok  ", name,
                               ": " + problem if problem else ""))
            failed += bool(problem)
        status = host.stop() if host.running() else None
        if status not in (0, None) or host.sanitizer_report():
            print("FAIL the host at the end: exit %r\n%s" % (status, host.log()))
            failed += 1
    finally:
        if host:
            host.kill()
        root.remove()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
