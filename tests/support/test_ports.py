"""Ports for test services that no other test takes at the same moment.

A port the system hands out for port 0 and takes back is free only for an
instant: another test, or the ephemeral end of any outgoing connection, may get
it before the service binds it. A reserved port lies outside the kernel's
ephemeral range and holds a lock file under /tmp/tolvi-test-ports while it is
reserved, so no other test process picks it meanwhile (tests/support/
test_ports.cpp follows the same rules).

As a program, `test_ports.py N` prints N reserved ports, one a line, and holds
them until its standard input closes: for test scripts in other languages.
"""

import fcntl
import os
import random
import socket
import sys

LOCK_FOLDER = "/tmp/tolvi-test-ports"


def _reservable_ports():
    low, high = 32768, 60999
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
    except (OSError, ValueError):
        pass
    if low - 1 - 1024 >= 2000:
        return max(1024, low - 16000), low - 1
    if 65535 - (high + 1) >= 2000:
        return high + 1, 65535
    return 1024, 65535


def _bindable(port):
    """The service listens on every address: free on all of them."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # as the web server binds
        try:
            s.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False


class ReservedPort:
    def __init__(self, port, lock_fd):
        self.port = port
        self._fd = lock_fd

    def release(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None

    def __del__(self):
        self.release()


def reserve_port():
    """A port nothing listens on, this caller's until release()."""
    os.makedirs(LOCK_FOLDER, mode=0o1777, exist_ok=True)
    try:
        os.chmod(LOCK_FOLDER, 0o1777)
    except OSError:
        pass
    low, high = _reservable_ports()
    for _ in range(10000):
        port = random.randint(low, high)
        path = os.path.join(LOCK_FOLDER, str(port))
        try:
            fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
        except OSError:
            continue
        try:
            os.fchmod(fd, 0o666)
        except OSError:
            pass
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        if not _bindable(port):
            os.close(fd)
            continue
        return ReservedPort(port, fd)
    raise RuntimeError("no port could be reserved")


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    held = [reserve_port() for _ in range(count)]
    for reserved in held:
        print(reserved.port)
    sys.stdout.flush()
    sys.stdin.read()  # held until the caller closes our input


if __name__ == "__main__":
    main()
