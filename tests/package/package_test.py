#!/usr/bin/env python3
"""The built packages installed for real on a clean Debian system.

    tests/package/package_test.py [PACKAGE_DIR]     (default build/package)

Makes a Debian bookworm system with mmdebstrap, installs the service and the
simulated library there with apt, starts the service as its systemd unit
would (same user, command line and environment, a notify socket in place of
systemd), logs in with the password the installation told, calls over HTTPS,
upgrades to a rebuilt package and finds the password, certificate, storage and
a changed registry kept, then purges and finds only the operator's own file
left. Needs root and Debian's archive. The service runs in a network
namespace of the test's own, so its ports are nobody else's.
"""

import base64
import ctypes
import glob
import json
import os
import re
import shlex
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse

CLONE_NEWNS = 0x00020000
CLONE_NEWNET = 0x40000000
STATE = "var/lib/tolvi"
UNIT = "lib/systemd/system/tolvi.service"
HTTPS_PORT = 17891  # the test's own network namespace: no other listener

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def run(*command, **options):
    return subprocess.run(command, check=True, text=True, capture_output=True, **options)


def unshare(flags):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(flags) != 0:
        raise OSError(ctypes.get_errno(), "unshare")


def loopback_up():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


class Chroot:
    def __init__(self, path):
        self.path = path

    def __call__(self, *command, check=True):
        result = subprocess.run(["chroot", self.path, *command], text=True, capture_output=True,
                                env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
                                     "DEBIAN_FRONTEND": "noninteractive", "LC_ALL": "C.UTF-8"})
        if check and result.returncode != 0:
            raise RuntimeError(f"{command}: {result.returncode}\n{result.stdout}\n{result.stderr}")
        return result

    def file(self, relative):
        return os.path.join(self.path, relative)

    def read(self, relative):
        with open(self.file(relative), "rb") as f:
            return f.read()


def unit_settings(text):
    settings = {}
    for line in text.splitlines():
        if "=" in line and not line.startswith(("#", "[")):
            name, value = line.split("=", 1)
            settings.setdefault(name.strip(), []).append(value.strip())
    return settings


class Service:
    """The service started as the unit starts it, with a notify socket."""

    def __init__(self, root):
        self.root = root
        unit = unit_settings(open(root.file(UNIT)).read())
        self.command = shlex.split(unit["ExecStart"][0])
        self.user = unit["User"][0]
        self.group = unit["Group"][0]
        self.umask = int(unit["UMask"][0], 8)
        self.environment = [e for value in unit.get("Environment", []) for e in shlex.split(value)]
        self.notify_path = root.file("run/tolvi-test-notify")
        self.process = None

    def start(self):
        if os.path.exists(self.notify_path):
            os.unlink(self.notify_path)
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        notify.bind(self.notify_path)
        os.chmod(self.notify_path, 0o666)
        self.log = tempfile.TemporaryFile()
        environment = ["PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                       "NOTIFY_SOCKET=/run/tolvi-test-notify", *self.environment]
        self.process = subprocess.Popen(
            ["chroot", self.root.path, "setpriv", f"--reuid={self.user}", f"--regid={self.group}",
             "--init-groups", "--", "env", "-i", *environment, *self.command],
            stdout=self.log, stderr=subprocess.STDOUT, preexec_fn=lambda: os.umask(self.umask))
        notify.settimeout(1)
        deadline = time.monotonic() + 60
        ready = False
        while not ready and time.monotonic() < deadline and self.process.poll() is None:
            try:
                ready = b"READY=1" in notify.recv(4096).split(b"\n")
            except socket.timeout:
                pass
        notify.close()
        check(ready, "the service says READY=1 as the unit's Type=notify waits for")
        return ready

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def stop(self):
        self.process.terminate()
        status = self.process.wait(timeout=60)
        check(status == 0, f"the service stops on SIGTERM with status 0 (got {status})")


def call(password, name, data=(), port=HTTPS_PORT):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    body = urllib.parse.urlencode({"tolviCall": name, "data": json.dumps(list(data))})
    token = base64.b64encode(f"admin:{password}".encode()).decode()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as raw:
        with context.wrap_socket(raw) as tls:
            certificate = tls.getpeercert(binary_form=True)
            tls.sendall((f"POST /ws/tolviremote HTTP/1.1\r\nHost: board\r\n"
                         f"Authorization: Basic {token}\r\nConnection: close\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\n"
                         f"Content-Length: {len(body)}\r\n\r\n{body}").encode())
            reply = b""
            while chunk := tls.recv(65536):
                reply += chunk
    return json.loads(reply.split(b"\r\n\r\n", 1)[1]), certificate


def certificate_subject(der):
    pem = ssl.DER_cert_to_PEM_cert(der)
    return subprocess.run(["openssl", "x509", "-noout", "-subject", "-ext", "subjectAltName",
                           "-enddate"], input=pem, text=True, capture_output=True).stdout


def clients(root, password):
    """tolvictl and tolvi-exporter, installed, against the running service."""
    pem = root.read(f"{STATE}/ssl_cert.pem").decode()
    certificate = pem[:pem.index("-----END CERTIFICATE-----") + len("-----END CERTIFICATE-----")]
    open(root.file("tmp/board-cert.pem"), "w").write(certificate + "\n")
    open(root.file("tmp/board.password"), "w").write(password + "\n")
    board = f"https://127.0.0.1:{HTTPS_PORT}"
    result = root("tolvictl", "--board", board, "--cacert", "/tmp/board-cert.pem",
                  "--password-file", "/tmp/board.password", "call", "TolviGetBoardInfo",
                  check=False)
    check(result.returncode == 0 and "TOLVI demo board" in result.stdout,
          f"tolvictl calls the board, checking its certificate: {result.stdout}{result.stderr}")

    open(root.file("tmp/exporter.yml"), "w").write(
        "modules:\n  default:\n    password_file: /tmp/board.password\n"
        "    tls:\n      ca_file: /tmp/board-cert.pem\n    families: [info, fans]\n")
    log = tempfile.TemporaryFile()
    exporter = subprocess.Popen(["chroot", root.path, "tolvi-exporter", "--config",
                                 "/tmp/exporter.yml", "--listen", "127.0.0.1:0"],
                                stdout=log, stderr=log)
    try:
        port = None
        deadline = time.monotonic() + 30
        while port is None and time.monotonic() < deadline and exporter.poll() is None:
            log.seek(0)
            found = re.search(rb"listening on port (\d+)", log.read())
            port = int(found.group(1)) if found else None
            time.sleep(0.05)  # polling the exporter's log for its port
        metrics = b""
        if port:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as conn:
                conn.sendall(f"GET /probe?target={urllib.parse.quote(board)} HTTP/1.1\r\n"
                             "Host: x\r\nConnection: close\r\n\r\n".encode())
                while chunk := conn.recv(65536):
                    metrics += chunk
        check(b" 200 " in metrics.split(b"\r\n", 1)[0] and b"tolvi_" in metrics,
              f"tolvi-exporter probes the board: {metrics[:300]!r}")
    finally:
        exporter.terminate()
        exporter.wait(timeout=30)


# What apt and dpkg keep of their own work, and the test's own files.
BOOKKEEPING = ("tmp/", "proc/", "sys/", "run/", "dev/", "var/cache/", "var/log/", "var/lib/apt/",
               "var/lib/dpkg/", "etc/ld.so.cache", "etc/passwd-", "etc/group-", "etc/shadow-",
               "etc/gshadow-")


def tree(root):
    """Every path of the system, less the bookkeeping."""
    paths = set()
    for folder, folders, files in os.walk(root.path):
        for name in folders + files:
            relative = os.path.relpath(os.path.join(folder, name), root.path)
            if not (relative + "/").startswith(BOOKKEEPING) and not relative.startswith(BOOKKEEPING):
                paths.add(relative)
    return paths


def mode_and_owner(root, relative):
    info = os.stat(root.file(relative))
    return oct(info.st_mode & 0o7777), info.st_uid, info.st_gid


def rebuilt(debs, folder):
    """The same packages with a higher version, as a rebuild would make them."""
    out = []
    for deb in debs:
        tree = os.path.join(folder, "tree")
        shutil.rmtree(tree, ignore_errors=True)
        run("dpkg-deb", "-R", deb, tree)
        control = os.path.join(tree, "DEBIAN", "control")
        text = open(control).read()
        text = re.sub(r"^Version: (.*)$", r"Version: \1+rebuilt1", text, flags=re.M)
        open(control, "w").write(text)
        target = os.path.join(folder, "new-" + os.path.basename(deb))
        run("dpkg-deb", "--root-owner-group", "-b", tree, target)
        out.append(target)
    return out


def main():
    package_dir = sys.argv[1] if len(sys.argv) > 1 else "build/package"
    def package(name):
        found = glob.glob(os.path.join(package_dir, f"{name}_*.deb"))
        if len(found) != 1:
            sys.exit(f"no single {name} package in {package_dir}")
        return found[0]

    debs = [package(name) for name in ["tolvi", "tolvi-sim", "tolvictl", "tolvi-exporter"]]
    linux_deb = package("tolvi-linux")
    if os.geteuid() != 0:
        sys.exit("needs root (a chroot, mounts and a network namespace)")

    # Mounts of this test vanish with it.
    unshare(CLONE_NEWNS)
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    work = tempfile.mkdtemp(prefix="tolvi-package-test-")
    try:
        root = Chroot(os.path.join(work, "root"))
        started = time.monotonic()
        run("mmdebstrap", "--quiet", "--variant=apt", "--skip=cleanup/apt/lists", "bookworm", root.path)
        print(f"     clean Debian in {time.monotonic() - started:.0f} s", flush=True)
        subprocess.run(["mount", "-t", "proc", "proc", root.file("proc")], check=True)
        for deb in debs:
            shutil.copy(deb, root.file("tmp"))
        names = ["/tmp/" + os.path.basename(deb) for deb in debs]
        before = tree(root)
        installed = root("apt-get", "install", "-y", "--no-install-recommends", *names)
        # What the Linux library needs, fetched while there is a network.
        shutil.copy(linux_deb, root.file("tmp"))
        root("apt-get", "install", "-y", "--download-only", "--no-install-recommends",
             "/tmp/" + os.path.basename(linux_deb))
        told = re.findall(r"^\s+([a-z2-9]{4}(?:-[a-z2-9]{4}){3})\s*$", installed.stdout, re.M)
        check(len(told) == 1, "the installation tells one password")
        password = told[0] if told else ""

        # The files where Debian puts them, the secrets owner-only.
        triplet = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").stdout.strip()
        for path in ["usr/sbin/tolvi-svchost", f"usr/lib/{triplet}/tolvi/libtolvicesvc.so",
                     f"usr/lib/{triplet}/tolvi/libtolvice.so", "usr/share/tolvi/webui/index.html",
                     "etc/tolvi/tolvi.reg", "usr/share/man/man8/tolvi-svchost.8.gz", UNIT]:
            check(os.path.exists(root.file(path)), f"/{path} is installed")
        tolvi = root("id", "-u", "tolvi").stdout.strip()
        check(tolvi not in ("", "0"), "the service has a system user of its own")
        uid = int(tolvi or 0)
        check(mode_and_owner(root, STATE)[:2] == ("0o700", uid), f"/{STATE} is the user's only")
        for name in ["tolvi_psw.hash", "ssl_cert.pem"]:
            check(mode_and_owner(root, f"{STATE}/{name}")[:2] == ("0o600", uid),
                  f"{name} is readable by the service's user only")
        check(mode_and_owner(root, f"{STATE}/initial-password") == ("0o600", 0, 0),
              "the told password is kept readable by root only")
        check(root.read(f"{STATE}/initial-password").decode().strip() == password,
              "the kept password is the one told")
        if shutil.which("systemd-analyze"):
            # The unit as this machine's systemd reads it, its program where
            # the chroot holds it.
            unit = open(root.file(UNIT)).read().replace(
                "ExecStart=/usr/sbin/", "ExecStart=" + root.file("usr/sbin/"))
            os.makedirs(os.path.join(work, "unit"))
            unit_copy = os.path.join(work, "unit", "tolvi.service")
            open(unit_copy, "w").write(unit)
            verify = subprocess.run(["systemd-analyze", "verify", "--man=no", unit_copy],
                                    text=True, capture_output=True)
            check(verify.returncode == 0 and not verify.stderr.strip(),
                  f"systemd-analyze verify finds nothing in the unit: {verify.stderr.strip()}")
        conffiles = root("dpkg-query", "-W", "-f=${Conffiles}", "tolvi").stdout
        check("/etc/tolvi/tolvi.reg" in conffiles, "the registry file is a conffile")

        # The operator's change of the registry: another pair of ports.
        registry = root.read("etc/tolvi/tolvi.reg").decode()
        registry = registry.replace('"ServerPort"=dword:00001f90', '"ServerPort"=dword:000045e2')
        registry = registry.replace('"ServerSecurePort"=dword:00001f93',
                                    f'"ServerSecurePort"=dword:{HTTPS_PORT:08x}')
        open(root.file("etc/tolvi/tolvi.reg"), "w").write(registry)

        # From here on, no network but the test's own loopback.
        unshare(CLONE_NEWNET)
        loopback_up()
        service = Service(root)
        if service.start():
            reply, der = call(password, "TolviGetBoardInfo")
            check(reply.get("ret") == 0, f"TolviGetBoardInfo over HTTPS with the told password: {reply}")
            subject = certificate_subject(der)
            check(os.uname().nodename in subject, f"the certificate names the board: {subject}")
            refused, _ = call("tolvi01", "TolviGetBoardInfo")
            check(refused == {"auth": "authorization error"}, f"tolvi01 is refused: {refused}")
            written, _ = call(password, "TolviStorageWrite", [
                {"i": "storageNr", "v": 1}, {"i": "offset", "v": 0},
                {"i": "data", "v": "cGFja2FnZQ=="}, {"i": "dataLength", "v": 7}])
            check(written.get("ret") == 0, f"storage written: {written}")
            clients(root, password)
        service.stop()
        check("TOLVI serves https://localhost:%d" % HTTPS_PORT in service.output(),
              "the service says what it serves")

        kept = {name: root.read(f"{STATE}/{name}")
                for name in ["tolvi_psw.hash", "ssl_cert.pem", "storage/area1.bin"]}
        kept["/etc/tolvi/tolvi.reg"] = root.read("etc/tolvi/tolvi.reg")
        upgrades = rebuilt(debs, work)
        for deb in upgrades:
            shutil.copy(deb, root.file("tmp"))
        upgraded = root("apt-get", "install", "-y", "--no-install-recommends",
                        *["/tmp/" + os.path.basename(deb) for deb in upgrades])
        version = root("dpkg-query", "-W", "-f=${Version}", "tolvi").stdout
        check(version.endswith("+rebuilt1"), f"upgraded to {version}")
        check(password not in upgraded.stdout, "an upgrade tells no password")
        for name, content in kept.items():
            path = name[1:] if name.startswith("/") else f"{STATE}/{name}"
            check(root.read(path) == content, f"{name} is unchanged by the upgrade")
        if service.start():
            again, _ = call(password, "TolviStorageRead", [
                {"i": "storageNr", "v": 1}, {"i": "offset", "v": 0}, {"i": "dataLength", "v": 7}])
            check("cGFja2FnZQ==" in json.dumps(again), f"storage reads back after it: {again}")
        service.stop()

        # The Linux library in place of the simulated one.
        root("apt-get", "install", "-y", "--no-install-recommends",
             "/tmp/" + os.path.basename(linux_deb))
        sim_state = root("dpkg-query", "-W", "-f=${db:Status-Status}", "tolvi-sim",
                         check=False).stdout
        check(sim_state != "installed", f"installing tolvi-linux removes tolvi-sim ({sim_state})")
        owner = root("dpkg", "-S", f"/usr/lib/{triplet}/tolvi/libtolvice.so").stdout
        check(owner.startswith("tolvi-linux:"), f"libtolvice.so is tolvi-linux's: {owner}")
        subprocess.run(["mount", "--rbind", "-o", "ro", "/sys", root.file("sys")], check=True)
        if service.start():
            version, _ = call(password, "TolviGetLibVersion")
            check(version.get("ret") == 0 and "simulator" not in json.dumps(version),
                  f"the service runs on the Linux library: {version}")
        service.stop()
        subprocess.run(["umount", "-l", root.file("sys")], check=True)

        # Purge: what the package made goes, the operator's own file stays.
        open(root.file(f"{STATE}/operator-notes"), "w").write("mine")
        root("apt-get", "purge", "-y", "tolvi", "tolvi-linux", "tolvictl", "tolvi-exporter")
        left = sorted(os.listdir(root.file(STATE))) if os.path.isdir(root.file(STATE)) else []
        check(left == ["operator-notes"], f"purge leaves only the operator's file: {left}")
        check(not os.path.exists(root.file("etc/tolvi")), "purge removes /etc/tolvi")
        check(root("id", "tolvi", check=False).returncode != 0, "purge removes the user")
        shutil.rmtree(root.file(STATE), ignore_errors=True)  # the operator's, gone too
        root("apt-get", "autoremove", "--purge", "-y")
        left = sorted(tree(root) - before)
        check(not left, f"purge and autoremove leave nothing else behind: {left[:20]}")
    finally:
        for mount in ["sys", "proc"]:
            subprocess.run(["umount", "-l", os.path.join(work, "root", mount)],
                           stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("all package checks passed")


if __name__ == "__main__":
    main()
