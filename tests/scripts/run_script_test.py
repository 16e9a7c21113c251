#!/usr/bin/env python3
"""scripts/run's arguments: ports written into run/tolvi.reg, paths taken from
the caller's folder, a registry file that does not exist refused.

The script runs from a copy of the repository's scripts/ in a folder of the
test's own, with `cmake` stubbed (the host is already built) and no page to
build, so that it starts the real tolvi-svchost in that copy's run/.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stress"))
import tolvi_service as ts  # noqa: E402

failures = []


def check(condition, what, detail=""):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
        if detail:
            print(detail)


class Checkout:
    """scripts/ of the repository in a folder of its own, the build stubbed."""

    def __init__(self, source, svchost):
        self.path = tempfile.mkdtemp(prefix="tolvi-run-script-")
        shutil.copytree(os.path.join(source, "scripts"), os.path.join(self.path, "scripts"))
        stubs = os.path.join(self.path, "stubs")
        os.makedirs(stubs)
        with open(os.path.join(stubs, "cmake"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(stubs, "cmake"), 0o755)
        self.env = dict(os.environ, PATH=stubs + ":" + os.environ["PATH"],
                        TOLVI_BUILD_DIR=os.path.dirname(os.path.abspath(svchost)))
        self.caller = os.path.join(self.path, "caller")
        os.makedirs(self.caller)

    def start(self, *arguments):
        log = tempfile.TemporaryFile()
        process = subprocess.Popen([os.path.join(self.path, "scripts", "run"), *arguments],
                                   cwd=self.caller, env=self.env, stdout=log, stderr=log,
                                   start_new_session=True)
        return process, log

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def text_of(log):
    log.seek(0)
    return log.read().decode(errors="replace")


def wait_for(log, pattern, process, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if re.search(pattern, text_of(log)):
            return True
        if process.poll() is not None:
            return bool(re.search(pattern, text_of(log)))
        time.sleep(0.05)  # polling the log for the line
    return False


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
    return process.wait(timeout=30)


def served(log, http_port, https_port, process):
    return (wait_for(log, r"TOLVI serves https://localhost:%d\b" % https_port, process) and
            re.search(r"TOLVI serves http://localhost:%d\b" % http_port, text_of(log)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--svchost", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    checkout = Checkout(args.source, args.svchost)
    try:
        # Ports into run/tolvi.reg; a value already there stays.
        run_dir = os.path.join(checkout.path, "run")
        os.makedirs(run_dir)
        with open(os.path.join(run_dir, "tolvi.reg"), "w") as f:
            f.write(ts.registry_file({"ServerPort": 1, "SvcDelay": 0}))
        http_port, https_port = ts.free_port(), ts.free_port()
        process, log = checkout.start("--http-port", str(http_port), "--https-port=%d" % https_port)
        check(served(log, http_port, https_port, process),
              "--http-port and --https-port are served and said after the banner", text_of(log))
        check("by default on" not in text_of(log), "no claim of a fixed port")
        check(stop(process) == 0, "stops on SIGTERM")
        registry = open(os.path.join(run_dir, "tolvi.reg")).read()
        check('"ServerPort"=dword:%08x' % http_port in registry and
              '"ServerSecurePort"=dword:%08x' % https_port in registry and
              '"UseNotSecured"=dword:00000001' in registry and '"SvcDelay"' in registry and
              '"ServerPort"=dword:00000001' not in registry,
              "run/tolvi.reg holds the ports and keeps its other values", registry)

        # A relative --registry from the caller's folder, not the repository's.
        http_port, https_port = ts.free_port(), ts.free_port()
        with open(os.path.join(checkout.caller, "mine.reg"), "w") as f:
            f.write(ts.registry_file({"UseNotSecured": 1, "ServerPort": http_port,
                                      "ServerSecurePort": https_port,
                                      "CertPath": "windows\\tolvigui\\ssl_cert.pem"}))
        process, log = checkout.start("--registry", "mine.reg")
        check(served(log, http_port, https_port, process),
              "a relative --registry is taken from the caller's folder", text_of(log))
        stop(process)

        # Refused before anything starts.
        for arguments, message in [
                (["--registry", "missing.reg"], r"registry file .*/caller/missing\.reg does not exist"),
                (["--registry=mine.reg", "--http-port", "8000"], r"put the ports into that file"),
                (["--http-port", "70000"], r"--http-port needs a port number from 1 to 65534"),
                (["--https-port", "12ab"], r"--https-port needs a port number"),
                (["--https-port"], r"--https-port needs a value")]:
            process, log = checkout.start(*arguments)
            try:
                status = process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                status = stop(process)
            check(status == 2 and re.search(message, text_of(log)) and
                  "TOLVI Service started" not in text_of(log) and
                  "tolvi-svchost:" not in text_of(log),
                  "%s is refused with status 2" % " ".join(arguments), text_of(log))
    finally:
        checkout.remove()
    if failures:
        sys.exit("%d check(s) failed" % len(failures))


if __name__ == "__main__":
    main()
