"""A tolvi-exporter run with a configuration of its own, and small HTTP helpers.

Used by the exporter's tests and its benchmark. Standard library only.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stress"))
import tolvi_service  # noqa: E402



def arguments(tool, description):
    """--svchost, --exporter and --TOOL (a program of the prometheus package)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--svchost", default=tolvi_service.default_svchost())
    parser.add_argument("--exporter")
    parser.add_argument("--" + tool, default=shutil.which(tool) or tool)
    return parser.parse_args()


def default_exporter():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get(
        "TOLVI_EXPORTER", os.path.join(here, "..", "..", "build", "tolvi-exporter"))


def http_get(url, timeout=30.0, headers=None):
    """(status, body text) of a GET; HTTP errors are answers too."""
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as reply:
            return reply.status, reply.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


def parse_samples(text):
    """{(name, frozenset(labels.items())): value} of an exposition text."""
    samples = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        head, value = line.rsplit(" ", 1)
        labels = {}
        if "{" in head:
            name, rest = head.split("{", 1)
            rest = rest.rstrip("}")
            while rest:
                key, rest = rest.split("=\"", 1)
                value_chars = []
                i = 0
                while rest[i] != '"':
                    if rest[i] == "\\":
                        i += 1
                        value_chars.append({"n": "\n"}.get(rest[i], rest[i]))
                    else:
                        value_chars.append(rest[i])
                    i += 1
                labels[key] = "".join(value_chars)
                rest = rest[i + 1:].lstrip(",")
        else:
            name = head
        samples[(name, frozenset(labels.items()))] = float(value)
    return samples


def sample(samples, name, **labels):
    """The value of the one sample of `name` whose labels include `labels`."""
    found = [v for (n, ls), v in samples.items()
             if n == name and all((k, str(x)) in ls for k, x in labels.items())]
    if len(found) != 1:
        raise AssertionError("%s%s: %d samples" % (name, labels, len(found)))
    return found[0]


class Exporter:
    """tolvi-exporter on a port of its own choosing; its log goes to a file."""

    def __init__(self, config_text, exporter=None, folder=None):
        self.folder = folder or tempfile.mkdtemp(prefix="tolvi-exporter-")
        self.exporter = exporter or default_exporter()
        self.config = os.path.join(self.folder, "exporter.yml")
        with open(self.config, "w") as f:
            f.write(config_text)
        self.process = None
        self.port = None
        self.log_path = os.path.join(self.folder, "exporter.log")

    def start(self, timeout=60.0):
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [self.exporter, "--config", self.config, "--listen", "127.0.0.1:0"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.log().splitlines():
                if line.startswith("tolvi-exporter: listening on port "):
                    self.port = int(line.rsplit(" ", 1)[1])
                    return self
            if self.process.poll() is not None:
                raise AssertionError("the exporter exited: " + self.log())
            time.sleep(0.02)
        raise AssertionError("the exporter did not say its port: " + self.log())

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def probe(self, target, module=None, timeout=60.0):
        query = urllib.parse.urlencode(
            {"target": target, **({"module": module} if module else {})})
        return http_get(self.url("/probe?" + query), timeout)

    # The log is read as the service host's is.
    log = tolvi_service.Host.log
    sanitizer_report = tolvi_service.Host.sanitizer_report

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                return self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return "hung"
        return self.process.returncode if self.process else None


def module_config(password_file, name="default", extra="", timeout="5s"):
    return ("modules:\n  %s:\n    password_file: %s\n    timeout: %s\n%s"
            % (name, password_file, timeout, extra))


def wait_for(condition, timeout, what):
    """Polls `condition` until it gives a true value; that value."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = condition()
        if last:
            return last
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what + (": %r" % (last,) if last else ""))
