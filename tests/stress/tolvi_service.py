"""A tolvi-svchost in a board root of its own, and a plain socket HTTP client.

Used by the stress, configuration, soak and crash tests. Standard library only.
"""

import base64
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_ports import reserve_port  # noqa: E402

KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\TOLVI"
DEFAULT_PASSWORD = os.environ.get("TOLVI_DEFAULT_PASSWORD", "tolvi01")
SANITIZER_MARKS = ("ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:")


def default_svchost():
    """build/tolvi-svchost of this checkout, unless TOLVI_SVCHOST names another."""
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get(
        "TOLVI_SVCHOST", os.path.join(here, "..", "..", "build", "tolvi-svchost"))


_held_ports = []


def free_port():
    """A reserved port (tests/support/test_ports.py), held until the process ends."""
    reserved = reserve_port()
    _held_ports.append(reserved)
    return reserved.port


_certificate_lock = threading.Lock()
_certificate = None


def certificate_pem():
    """One self-signed certificate with its key, made once per process."""
    global _certificate
    with _certificate_lock:
        if _certificate is None:
            folder = tempfile.mkdtemp(prefix="tolvi-cert-")
            try:
                subprocess.run(
                    ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                     "-subj", "/CN=localhost", "-keyout", folder + "/key.pem",
                     "-out", folder + "/cert.pem"],
                    check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                with open(folder + "/cert.pem", "rb") as c, open(folder + "/key.pem", "rb") as k:
                    _certificate = c.read() + k.read()
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        return _certificate


def reg_text(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def registry_file(values, extra_lines=()):
    """A registry export with `values` ({name: int or str}) under the service's key."""
    lines = ["Windows Registry Editor Version 5.00", "", "[" + KEY + "]"]
    for name, value in values.items():
        if isinstance(value, int):
            lines.append('%s=dword:%08x' % (reg_text(name), value))
        else:
            lines.append('%s=%s' % (reg_text(name), reg_text(value)))
    lines.extend(extra_lines)
    return "\n".join(lines) + "\n"


class BoardRoot:
    """A board root: the page under webui/, a certificate, the folder Windows/
    for the password file and a registry file choosing free ports."""

    def __init__(self, prefix="tolvi-root-", board="{}"):
        self.path = tempfile.mkdtemp(prefix=prefix)
        self._reserved = []
        self.plain_port, self.tls_port = self._reserve_ports()
        os.makedirs(self.file("Windows"))
        os.makedirs(self.file("webui"))
        self.write("webui/index.html", b"<html><body>TOLVI</body></html>\n")
        self.write("cert.pem", certificate_pem())
        self.write("board.json", board.encode())
        self.values = {
            "UseNotSecured": 1,
            "ServerPort": self.plain_port,
            "ServerSecurePort": self.tls_port,
            "WebUIPath": "webui",
            "CertPath": "cert.pem",
        }
        self.extra_lines = []
        self.write_registry()

    def file(self, relative):
        return os.path.join(self.path, relative)

    def write(self, relative, content):
        path = self.file(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def write_registry(self):
        self.write("tolvi.reg", registry_file(self.values, self.extra_lines).encode())

    def _reserve_ports(self):
        """Two ports held while this root may use them; the ones held before are let go."""
        for reserved in self._reserved:
            reserved.release()
        self._reserved = [reserve_port(), reserve_port()]
        return self._reserved[0].port, self._reserved[1].port

    def new_ports(self):
        """Fresh ports for a restart, so that it never waits for the old ones."""
        self.plain_port, self.tls_port = self._reserve_ports()
        self.values["ServerPort"] = self.plain_port
        self.values["ServerSecurePort"] = self.tls_port
        self.write_registry()

    def password_file(self):
        return self.file("Windows/tolvi_psw.hash")

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def finish(self, ok):
        """Removes the root after a passing run; keeps it, and says where, after a failure."""
        if ok:
            self.remove()
        else:
            print("board root kept: " + self.path)


class Host:
    """One run of tolvi-svchost on a board root; standard error goes to a file."""

    def __init__(self, root, svchost=None, registry=None, env=None):
        self.root = root
        self.svchost = svchost or default_svchost()
        self.registry = registry or root.file("tolvi.reg")
        self.env = dict(os.environ)
        self.env["TOLVI_SIM_BOARD"] = "board.json"
        self.env.pop("TOLVI_SIM_TRACE", None)
        self.env.update(env or {})
        self.process = None
        self.log_path = None

    def start(self, extra_args=()):
        fd, self.log_path = tempfile.mkstemp(prefix="host-", suffix=".log", dir=self.root.path)
        with os.fdopen(fd, "wb") as log:
            self.process = subprocess.Popen(
                [self.svchost, "--root", self.root.path, "--registry", self.registry,
                 *extra_args],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                env=self.env)
        return self

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_listening(self, ports=None, timeout=30.0):
        """True once every port accepts; false when the host exits first."""
        ports = ports or (self.root.plain_port, self.root.tls_port)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.running():
                return False
            if all(accepts(p) for p in ports):
                return True
            time.sleep(0.02)
        return False

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, timeout=30.0):
        """SIGTERM; the exit status (negative: killed by that signal)."""
        if not self.running():
            return self.process.returncode if self.process else None
        self.process.send_signal(signal.SIGTERM)
        status = self.wait_exit(timeout)
        if status is None:
            self.process.kill()
            self.process.wait()
            return "hung"
        return status

    def kill(self):
        if self.running():
            self.process.kill()
        if self.process:
            self.process.wait()

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except (OSError, TypeError):
            return ""

    def sanitizer_report(self):
        """The first sanitizer line of the log, or None."""
        for line in self.log().splitlines():
            if any(mark in line for mark in SANITIZER_MARKS):
                return line
        return None

    def rss_kb(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def open_fds(self):
        return sorted(os.listdir("/proc/%d/fd" % self.pid), key=int)

    def symbolizer_running(self):
        """Whether a sanitizer has started its symbolizer, which talks to the
        host over two pipes of the host's own."""
        for task in os.listdir("/proc/%d/task" % self.pid):
            try:
                with open("/proc/%d/task/%s/children" % (self.pid, task)) as f:
                    children = f.read().split()
            except OSError:
                continue
            for child in children:
                try:
                    with open("/proc/%s/comm" % child) as f:
                        if "symbolizer" in f.read():
                            return True
                except OSError:
                    pass
        return False

    def thread_count(self):
        return len(os.listdir("/proc/%d/task" % self.pid))


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def basic(password, user="admin"):
    raw = (user + ":").encode() + (password.encode() if isinstance(password, str) else password)
    return "Basic " + base64.b64encode(raw).decode()


def form_body(name, data):
    """tolviCall=NAME&data=URL-ENCODED-JSON; `data` is JSON text or a value."""
    if not isinstance(data, (str, bytes)):
        data = json.dumps(data)
    if isinstance(data, str):
        data = data.encode()
    return b"tolviCall=" + name.encode() + b"&data=" + urllib.parse.quote_from_bytes(data, safe="").encode()


def params(*pairs):
    """[{"i": name, "v": value}, ...] from name, value pairs."""
    return [{"i": pairs[k], "v": pairs[k + 1]} for k in range(0, len(pairs), 2)]


class ConnectionClosed(Exception):
    pass


class Reply:
    def __init__(self, status, headers, body, head):
        self.status = status
        self.headers = headers
        self.body = body
        self.head = head

    def json(self):
        return json.loads(self.body)


_client_context = ssl.create_default_context()
_client_context.check_hostname = False
_client_context.verify_mode = ssl.CERT_NONE


class Connection:
    """One client connection, kept alive across requests; opened again when
    the server ended the last reply with "Connection: close"."""

    def __init__(self, port, tls=False, timeout=15.0):
        self.port, self.tls, self.timeout = port, tls, timeout
        self.reconnects = 0
        self._connect()

    def _connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=self.timeout)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock = _client_context.wrap_socket(sock) if self.tls else sock
        self.buffer = b""
        self.server_closes = False

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise ConnectionClosed()
        self.buffer += data

    def _take(self, n):
        while len(self.buffer) < n:
            self._fill()
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def _line(self):
        while b"\r\n" not in self.buffer:
            self._fill()
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def read_reply(self, head_request=False):
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ", 2)
        status = int(parts[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        if head_request or status in (204, 304):
            body = b""
        elif "content-length" in headers:
            body = self._take(int(headers["content-length"]))
        elif headers.get("transfer-encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self._line().split(b";")[0], 16)
                if size == 0:
                    while self._line():
                        pass
                    break
                body += self._take(size)
                self._take(2)
        else:
            try:
                while True:
                    self._fill()
            except ConnectionClosed:
                pass
            body, self.buffer = self.buffer, b""
        self.server_closes = headers.get("connection", "").lower() == "close"
        return Reply(status, headers, body, head)

    def request(self, method, path, body=b"", headers=None):
        if self.server_closes:
            self.close()
            self._connect()
            self.reconnects += 1
        lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1"]
        for name, value in (headers or {}).items():
            lines.append("%s: %s" % (name, value))
        if body or method == "POST":
            lines.append("Content-Length: %d" % len(body))
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode() + body)
        return self.read_reply(head_request=method == "HEAD")

    def call(self, name, data, password, uri="/ws/tolviremote"):
        """The call's reply as a JSON value."""
        headers = {} if password is None else {"Authorization": basic(password)}
        reply = self.request("POST", uri, form_body(name, data), headers)
        if reply.status != 200:
            raise AssertionError("call %s: HTTP status %d" % (name, reply.status))
        return reply.json()

    def change_password(self, new, old):
        reply = self.call("TolviPasswd", params("newPassword", new, "oldPassword", old), old)
        return reply.get("ret") if "ret" in reply else reply
