#!/usr/bin/env python3
"""tolvi-svchost with the Linux library (LD_LIBRARY_PATH=build/linux): its
answers over HTTP are this machine's own, as the kernel's files show them.

    linux_http_test.py --svchost PATH --library-dir build/linux
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stress"))
import tolvi_service as ts  # noqa: E402


def read(path):
    with open(path) as f:
        return f.read().strip()


def outs(reply):
    assert reply.get("ret") == 0, reply
    return {o["i"]: o["v"] for o in reply["outs"]}


def record(entries):
    return {e["i"]: e["v"] for e in entries}


def listed(conn, name, count_name, list_name, count):
    reply = conn.call(name, ts.params(count_name, count), ts.DEFAULT_PASSWORD)
    return [record(r) for r in outs(reply)[list_name]]


def check(conn):
    call = lambda name: outs(conn.call(name, [], ts.DEFAULT_PASSWORD))  # noqa: E731

    # PCI: every device of /sys/bus/pci/devices, by address, with its ids.
    addresses = sorted(os.listdir("/sys/bus/pci/devices"))
    count = call("TolviGetPciDeviceCount")["pciDeviceCount"]
    assert count == len(addresses), (count, addresses)
    devices = listed(conn, "TolviGetPciDeviceList", "pciDeviceCount", "pciDevices", count)
    for address, d in zip(addresses, devices):
        got = "%04x:%02x:%02x.%d" % (d["domain"], d["bus"], d["slot"], d["funct"])
        assert got == address, (got, address)
        base = "/sys/bus/pci/devices/" + address
        assert d["vendorId"] == int(read(base + "/vendor"), 16), d
        assert d["deviceId"] == int(read(base + "/device"), 16), d
        assert d["classId"] == int(read(base + "/class"), 16), d
    if shutil.which("lspci"):
        # "00:1f.2 0106: 8086:2922": lspci's own reading of the same devices.
        lines = subprocess.run(["lspci", "-n", "-D"], capture_output=True, text=True,
                               check=True).stdout.split("\n")
        ids = sorted(l.split()[0] + " " + l.split()[2] for l in lines if l.strip())
        ours = sorted("%04x:%02x:%02x.%d %04x:%04x" % (d["domain"], d["bus"], d["slot"],
                                                       d["funct"], d["vendorId"], d["deviceId"])
                      for d in devices)
        assert ids == ours, (ids, ours)

    # Memory in MB, as /proc/meminfo gives it in kB.
    meminfo = {l.split(":")[0]: int(l.split()[1]) for l in open("/proc/meminfo")}
    memory = record(call("TolviGetMemoryInfo")["memoryInfo"])
    assert memory["memTotal"] == meminfo["MemTotal"] // 1024, memory
    assert 0 < memory["memFree"] <= memory["memTotal"], memory

    # CPU: the threads /proc/cpuinfo lists.
    processors = sum(1 for l in open("/proc/cpuinfo") if l.startswith("processor"))
    cpu = record(call("TolviGetCpuInfo")["cpuInfo"])
    assert cpu["cpuThreadCount"] == processors, cpu
    assert cpu["cpuName"], cpu

    # Network: every interface but the loopback, with its MAC address.
    interfaces = sorted(n for n in os.listdir("/sys/class/net") if n != "lo")
    count = call("TolviGetNetworkDeviceCount")["networkDeviceCount"]
    assert count == len(interfaces), (count, interfaces)
    for dev in listed(conn, "TolviGetNetworkDeviceList", "networkDeviceCount", "networkDevices",
                      count):
        assert dev["deviceName"] in interfaces, dev
        mac = read("/sys/class/net/%s/address" % dev["deviceName"]).upper().replace(":", "-")
        assert dev["mac"] == mac, dev

    # Disks: the block devices backed by a device, sizes in KiB.
    disks = sorted(n for n in os.listdir("/sys/block")
                   if os.path.exists("/sys/block/%s/device" % n))
    count = call("TolviGetDiskDriveCount")["diskDriveCount"]
    assert count == len(disks), (count, disks)
    for drive in listed(conn, "TolviGetDiskDriveList", "diskDriveCount", "diskDrives", count):
        assert drive["name"] in disks, drive
        sectors = int(read("/sys/block/%s/size" % drive["name"]))
        assert drive["size"] == min(sectors // 2, 2**32 - 1), drive

    # Up-time in whole seconds between two readings of /proc/uptime.
    before = float(read("/proc/uptime").split()[0])
    up = call("TolviSystemUpTime")["systemUpTime"]
    after = float(read("/proc/uptime").split()[0])
    assert int(before) <= up <= int(after), (before, up, after)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--svchost", default=ts.default_svchost())
    parser.add_argument("--library-dir", required=True)
    args = parser.parse_args()

    root = ts.BoardRoot(prefix="tolvi-linux-http-")
    ok = False
    root.write("linux-board.json", b'{"stateFolder": "state"}')
    env = {"LD_LIBRARY_PATH": os.path.abspath(args.library_dir),
           "TOLVI_LINUX_BOARD": "linux-board.json"}
    host = ts.Host(root, svchost=args.svchost, env=env).start()
    try:
        assert host.wait_listening(), "the host did not come up:\n" + host.log()
        with ts.Connection(root.plain_port) as conn:
            version = record(outs(conn.call("TolviGetLibVersion", [], ts.DEFAULT_PASSWORD))
                             ["libVersion"])
            assert version["TolviVersionText"].startswith("TOLVIce for Linux"), version
            check(conn)
        assert host.stop() == 0, host.log()
        ok = True
        print("the service answers with this machine's own values")
    finally:
        host.kill()
        root.finish(ok)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
