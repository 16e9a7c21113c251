#!/usr/bin/env python3
"""Runs test programs inside a QEMU guest on Debian's own kernel, whose
i2c-stub and softdog drivers give them real /dev/i2c-N and /dev/watchdog.

    guest.py --cache DIR --work DIR [--lib-dir DIR]... PROGRAM [ARG]...

The kernel and the few modules the guest loads come from Debian's
linux-image-amd64 package, downloaded once with `apt-get download` and taken
out into the cache folder (nothing is installed). The initramfs holds
busybox-static as init, the modules, and PROGRAM with every shared library
that ldd finds for it. Init loads the drivers and runs:

  1. PROGRAM ARG... --gtest_filter=-*Fires*   the tests that end
  2. PROGRAM ARG... --gtest_filter=*Fires*    with softdog reloaded with
     nowayout=1: leaves the watchdog armed and waits; the softdog resets the
     guest, which ends QEMU (-no-reboot)

The run passes when step 1 passed and step 2 was ended by the softdog's reset.
The guest's serial console is printed as it was.
"""
import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

# 7-bit addresses of the i2c-stub chips: one in each of the kernel's probe
# ranges (quick write for most, read byte for 0x30-0x37 and 0x50-0x5f).
STUB_ADDRESSES = [0x1C, 0x36, 0x48, 0x50, 0x57]
# The chip at this one is held by a kernel driver (at24), as on real boards.
DRIVER_ADDRESS = 0x57
MODULES = [
    ("i2c-smbus", ""),
    ("i2c-dev", ""),
    # Every SMBus transaction the stub knows, block data included (off by default).
    ("i2c-stub", "functionality=0xffffffff chip_addr=" + ",".join("0x%02x" % a for a in STUB_ADDRESSES)),
    ("watchdog", ""),
    ("softdog", ""),
    ("at24", ""),
]
GUEST_TIMEOUT = 600  # seconds; TCG on a busy 2-core machine is slow
END = "TOLVI-GUEST-END"


def log(text):
    print(text, flush=True)


def kernel_package():
    out = subprocess.run(["apt-cache", "depends", "linux-image-amd64"],
                         capture_output=True, text=True).stdout
    match = re.search(r"Depends: (linux-image-\S+)", out)
    if not match:
        sys.exit("guest: apt-cache knows no linux-image-amd64 (run apt-get update)")
    return match.group(1)


def fetch_kernel(cache):
    """The kernel image and the modules of MODULES, in cache/<package>/."""
    package = kernel_package()
    folder = os.path.join(cache, package)
    ready = os.path.join(folder, "ready")
    names = " ".join(m for m, _ in MODULES)
    if os.path.exists(ready) and open(ready).read() == names:
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with tempfile.TemporaryDirectory(dir=cache) as scratch:
        fetch = ["apt-get", "download", "-q", package]
        if subprocess.run(fetch, cwd=scratch).returncode != 0:
            # A stale package list names a version the mirror no longer has.
            subprocess.run(["apt-get", "update", "-qq"], check=False)
            subprocess.run(fetch, cwd=scratch, check=True)
        deb = next(f for f in os.listdir(scratch) if f.endswith(".deb"))
        # Only the kernel and the few modules: the whole package is 400 MB.
        wanted = ["./boot/vmlinuz-*"] + ["*/%s.ko*" % m for m, _ in MODULES]
        tree = os.path.join(scratch, "tree")
        os.makedirs(tree)
        tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", os.path.join(scratch, deb)],
                               stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", tree, "--wildcards"] + wanted,
                       stdin=tar.stdout, check=True)
        if tar.wait() != 0:
            sys.exit("guest: dpkg-deb could not read " + deb)
        for root, _, files in os.walk(tree):
            for name in files:
                target = "vmlinuz" if name.startswith("vmlinuz") else name
                shutil.move(os.path.join(root, name), os.path.join(folder, target))
    for name, _ in MODULES:
        if not os.path.exists(os.path.join(folder, name + ".ko")):
            sys.exit("guest: %s has no module %s" % (package, name))
    with open(ready, "w") as f:
        f.write(names)
    return folder


class Cpio:
    """An initramfs in the kernel's "newc" cpio format, made without root."""

    def __init__(self, path):
        self.out = open(path, "wb")
        self.ino = 1

    def entry(self, name, mode, data=b"", rdev=(0, 0)):
        fields = [self.ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1],
                  len(name) + 1, 0]
        self.ino += 1
        header = b"070701" + b"".join(b"%08X" % f for f in fields)
        self.out.write(header + name.encode() + b"\0")
        self.pad()
        self.out.write(data)
        self.pad()

    def pad(self):
        self.out.write(b"\0" * (-self.out.tell() % 4))

    def directory(self, name):
        self.entry(name, stat.S_IFDIR | 0o755)

    def file(self, name, source, mode=0o755):
        with open(source, "rb") as f:
            self.entry(name, stat.S_IFREG | mode, f.read())

    def text(self, name, text, mode=0o755):
        self.entry(name, stat.S_IFREG | mode, text.encode())

    def symlink(self, name, target):
        self.entry(name, stat.S_IFLNK | 0o777, target.encode())

    def close(self):
        self.entry("TRAILER!!!", 0)
        self.out.close()


def shared_libraries(program, lib_dirs):
    """Every library the dynamic loader would map for program, the loader too."""
    env = dict(os.environ, LD_LIBRARY_PATH=":".join(lib_dirs))
    out = subprocess.run(["ldd", program], capture_output=True, text=True, env=env,
                         check=True).stdout
    libraries = []
    for line in out.splitlines():
        if "not found" in line:
            sys.exit("guest: %s needs a library ldd cannot find: %s" % (program, line.strip()))
        match = re.search(r"(/\S+) \(0x", line)
        if match:
            libraries.append(match.group(1))
    return libraries


def init_script(program, args):
    loads = "\n".join("insmod /modules/%s.ko %s || echo 'guest: insmod %s failed'" % (m, p, m)
                      for m, p in MODULES)
    command = " ".join([program] + args)
    return f"""#!/bin/sh
export PATH=/bin GTEST_COLOR=no
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
{loads}
echo 24c02 0x{DRIVER_ADDRESS:02x} > /sys/bus/i2c/devices/i2c-0/new_device
export TOLVI_STUB_ADDRESSES={",".join("0x%02x" % a for a in STUB_ADDRESSES)}
export TOLVI_DRIVER_ADDRESS=0x{DRIVER_ADDRESS:02x}
cd /tmp
{command} --gtest_filter=-*Fires*
echo "TOLVI-GUEST-TESTS rc=$?"
# The last step: a watchdog that cannot be stopped, left to fire.
rmmod softdog && insmod /modules/softdog.ko nowayout=1 || echo "guest: softdog reload failed"
{command} --gtest_filter=*Fires*
echo "TOLVI-GUEST-FIRE rc=$? (the guest was not reset)"
echo {END}
poweroff -f
"""


def build_initramfs(path, program, args, lib_dirs, modules):
    cpio = Cpio(path)
    for d in ["bin", "dev", "proc", "sys", "tmp", "modules", "tests"]:
        cpio.directory(d)
    # The kernel opens the console before init runs, so it must exist here.
    cpio.entry("dev/console", stat.S_IFCHR | 0o600, rdev=(5, 1))
    busybox = shutil.which("busybox") or "/bin/busybox"
    cpio.file("bin/busybox", busybox)
    for applet in ["sh", "mount", "insmod", "rmmod", "poweroff", "echo", "cat", "ls"]:
        cpio.symlink("bin/" + applet, "busybox")
    for name, _ in MODULES:
        cpio.file("modules/%s.ko" % name, os.path.join(modules, name + ".ko"), 0o644)
    guest_program = "/tests/" + os.path.basename(program)
    cpio.file(guest_program[1:], program)
    made = {"bin", "dev", "proc", "sys", "tmp", "modules", "tests"}
    for library in shared_libraries(program, lib_dirs):
        real = os.path.realpath(library)
        parts = library.strip("/").split("/")
        for i in range(1, len(parts)):
            folder = "/".join(parts[:i])
            if folder not in made:
                cpio.directory(folder)
                made.add(folder)
        cpio.file(library.strip("/"), real)
    cpio.text("init", init_script(guest_program, args))
    cpio.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cache", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--lib-dir", action="append", default=[])
    parser.add_argument("program")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    options = parser.parse_args()

    os.makedirs(options.cache, exist_ok=True)
    os.makedirs(options.work, exist_ok=True)
    started = time.monotonic()
    kernel = fetch_kernel(options.cache)
    initramfs = os.path.join(options.work, "initramfs.cpio")
    build_initramfs(initramfs, options.program, options.args, options.lib_dir, kernel)
    prepared = time.monotonic()

    console = os.path.join(options.work, "console.log")
    qemu = ["qemu-system-x86_64", "-accel", "tcg", "-m", "1024", "-smp", "1",
            "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-serial", "file:" + console, "-kernel", os.path.join(kernel, "vmlinuz"),
            "-initrd", initramfs, "-append", "console=ttyS0 quiet panic=-1"]
    try:
        result = subprocess.run(qemu, stdin=subprocess.DEVNULL, timeout=GUEST_TIMEOUT)
        code = result.returncode
    except subprocess.TimeoutExpired:
        code = None
    ended = time.monotonic()
    text = open(console, errors="replace").read() if os.path.exists(console) else ""
    sys.stdout.write(text)
    log("guest: prepared in %.1f s, ran in %.1f s" % (prepared - started, ended - prepared))

    failures = []
    if code is None:
        failures.append("the guest did not end within %d s" % GUEST_TIMEOUT)
    elif code != 0:
        failures.append("QEMU exited with %d" % code)
    if "TOLVI-GUEST-TESTS rc=0" not in text:
        failures.append("the tests in the guest did not pass")
    fire = text.find("TOLVI-GUEST-ARMED")
    after = text[fire:] if fire >= 0 else ""
    if fire < 0:
        failures.append("the watchdog test did not arm the watchdog")
    if "softdog: Initiating system reboot" not in after:
        failures.append("the softdog did not reset the guest")
    if "TOLVI-GUEST-FIRE" in after or END in after:
        failures.append("the guest went on after the watchdog should have fired")
    for failure in failures:
        log("guest: FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
