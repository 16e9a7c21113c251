#!/usr/bin/env python3
"""tolvi-svchost started with bad configuration: each case must say what is
wrong on standard error and then do what it is meant to do (serve without the
bad setting, or serve nothing and keep running until it is stopped).

    bad_configuration.py [--svchost PATH] [CASE ...]
"""

import argparse
import os
import re
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tolvi_service as ts  # noqa: E402

AUTH_FAILURE = {"auth": "authorization error"}


def boot_counter(port, tls=False, password=ts.DEFAULT_PASSWORD):
    with ts.Connection(port, tls, timeout=5) as conn:
        return conn.call("TolviGetBootCounter", [], password)


def serves_calls(root, tls=True):
    ports = [(root.plain_port, False)] + ([(root.tls_port, True)] if tls else [])
    for port, secure in ports:
        reply = boot_counter(port, secure)
        if reply.get("ret") != 0:
            return "call on port %d: %r" % (port, reply)
    return None


def serves_nothing(host, root, settle=1.5):
    """The host keeps running and no port of it accepts."""
    deadline = time.monotonic() + settle
    while time.monotonic() < deadline:
        for port in (root.plain_port, root.tls_port):
            if ts.accepts(port):
                return "port %d accepts" % port
        time.sleep(0.1)
    if not host.running():
        return "the host exited (%r) instead of running on" % host.process.returncode
    return None


def wait_for_log(host, pattern, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if re.search(pattern, host.log()):
            return True
        if not host.running():
            return bool(re.search(pattern, host.log()))
        time.sleep(0.05)
    return False


def start(root, svchost):
    return ts.Host(root, svchost).start()


# Each case prepares the root, starts the host and returns a list of problems.

def malformed_registry_lines(root, svchost):
    root.extra_lines = ['this is not a value', '"SvcDelay"=dword:zz', '"WebUIPath"="open']
    root.write_registry()
    first = len(ts.registry_file(root.values).splitlines()) + 1
    host = start(root, svchost)
    problems = []
    if not host.wait_listening():
        return host, ["the host did not serve: " + host.log()]
    for line in range(first, first + 3):
        if not re.search(r"tolvi\.reg:%d: .*line ignored" % line, host.log()):
            problems.append("no message for line %d" % line)
    problem = serves_calls(root)
    if problem:
        problems.append(problem)
    with ts.Connection(root.plain_port) as conn:
        if conn.request("GET", "/index.html").status != 200:
            problems.append("the earlier WebUIPath line was not kept")
    return host, problems


def certificate_case(cert_setup, plain_only=False):
    def case(root, svchost):
        name = cert_setup(root)
        root.values["CertPath"] = name
        if plain_only:
            del root.values["ServerSecurePort"]
        root.write_registry()
        host = start(root, svchost)
        problems = []
        if not wait_for_log(host, r"web server not started: .*" + re.escape(name)):
            problems.append("no message naming %s: %r" % (name, host.log()))
        problem = serves_nothing(host, root)
        if problem:
            problems.append(problem)
        return host, problems
    return case


def missing_certificate(root):
    return "missing.pem"


def certificate_folder(root):
    os.makedirs(root.file("cert-folder"))
    return "cert-folder"


def garbage_certificate(root):
    root.write("garbage.pem", b"-----BEGIN CERTIFICATE-----\nnot base64\n")
    return "garbage.pem"


def certificate_without_key(root):
    pem = ts.certificate_pem()
    root.write("cert-only.pem", pem[:pem.index(b"-----BEGIN PRIVATE KEY")])
    return "cert-only.pem"


def unreadable_certificate(root):
    path = root.write("unreadable.pem", ts.certificate_pem())
    os.chmod(path, 0)
    return "unreadable.pem"


def port_in_use(root, svchost):
    holder = socket.socket()
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", root.plain_port))
    holder.listen()
    try:
        host = start(root, svchost)
        problems = []
        if not wait_for_log(host, r"web server not started: .*%d.*in use" % root.plain_port):
            problems.append("no message naming the port in use: %r" % host.log())
        if ts.accepts(root.tls_port):
            problems.append("the TLS port is served although the plain one failed")
        if not host.running():
            problems.append("the host exited instead of running on")
        return host, problems
    finally:
        holder.close()


def missing_document_root(root, svchost):
    root.values["WebUIPath"] = "no-such-folder"
    root.write_registry()
    host = start(root, svchost)
    if not host.wait_listening():
        return host, ["the host did not serve: " + host.log()]
    problems = []
    if not wait_for_log(host, r"no-such-folder", timeout=2):
        problems.append("no message naming the missing document root: %r" % host.log())
    problem = serves_calls(root)
    if problem:
        problems.append(problem)
    with ts.Connection(root.plain_port) as conn:
        status = conn.request("GET", "/index.html").status
        if status != 404:
            problems.append("GET /index.html answered %d" % status)
    return host, problems


def password_file_is_folder(root, svchost):
    os.makedirs(root.file("Windows/pw-folder"))
    root.values["PasswordPath"] = "Windows\\pw-folder"
    root.write_registry()
    host = start(root, svchost)
    if not host.wait_listening():
        return host, ["the host did not serve: " + host.log()]
    problems = []
    if not wait_for_log(host, r"pw-folder", timeout=2):
        problems.append("no message naming the password file: %r" % host.log())
    # The default password is in force; a change cannot be kept, so it is
    # refused and the default stays.
    problem = serves_calls(root)
    if problem:
        problems.append("default password: " + problem)
    with ts.Connection(root.plain_port) as conn:
        status = conn.change_password("new-one", ts.DEFAULT_PASSWORD)
        if status != 1:
            problems.append("TolviPasswd answered %r, not 1" % status)
        if conn.call("TolviGetBootCounter", [], ts.DEFAULT_PASSWORD).get("ret") != 0:
            problems.append("the default password is no longer in force")
    if not os.path.isdir(root.file("Windows/pw-folder")):
        problems.append("the folder was replaced")
    return host, problems


def missing_registry_file(root, svchost):
    host = ts.Host(root, svchost, registry=root.file("no-such.reg")).start()
    problems = []
    if not wait_for_log(host, r"no-such\.reg"):
        problems.append("no message naming the registry file: %r" % host.log())
    # Every value takes its default: ports 7890 and 7891, which this machine
    # may not have free, so only the message is checked.
    return host, problems


CASES = {
    "malformed-registry-lines": malformed_registry_lines,
    "missing-registry-file": missing_registry_file,
    "missing-certificate": certificate_case(missing_certificate),
    "missing-certificate-plain-port-only": certificate_case(missing_certificate, plain_only=True),
    "certificate-is-a-folder": certificate_case(certificate_folder),
    "garbage-certificate": certificate_case(garbage_certificate),
    "certificate-without-key": certificate_case(certificate_without_key),
    "unreadable-certificate": certificate_case(unreadable_certificate),
    "port-in-use": port_in_use,
    "missing-document-root": missing_document_root,
    "password-file-is-a-folder": password_file_is_folder,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--svchost", default=ts.default_svchost())
    parser.add_argument("cases", nargs="*", help="some of: " + ", ".join(CASES))
    args = parser.parse_args()
    for name in args.cases:
        if name not in CASES:
            parser.error("unknown case " + name)
    failed = 0
    for name in args.cases or CASES:
        if name == "unreadable-certificate" and os.geteuid() == 0:
            print("skip %s: root reads any file" % name)
            continue
        root = ts.BoardRoot(prefix="tolvi-config-")
        host = None
        try:
            host, problems = CASES[name](root, svchost=args.svchost)
            if host.running():
                status = host.stop()
                if status != 0:
                    problems.append("exit status %r on SIGTERM" % status)
            report = host.sanitizer_report()
            if report:
                problems.append(report)
        except Exception as error:  # noqa: BLE001 - a case that breaks is a failure
            problems = ["%s: %s" % (type(error).__name__, error)]
        finally:
            if host:
                host.kill()
        if problems:
            failed += 1
            print("FAIL %s:\n  %s\n  log: %s" % (name, "\n  ".join(problems),
                                                 host.log() if host else ""))
        else:
            print("ok   %s" % name)
        root.remove()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
