"""Probes per second of one tolvi-exporter against 20 services on the demo
board, the probe latency, and the exporter's memory. A benchmark to run by
hand, not a test:

    python3 bench/exporter_bench.py [--services 20] [--clients 16] [--seconds 10] [--tls]
"""

import argparse
import http.client
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "exporter"))
from exporter_process import Exporter, module_config, parse_samples, tolvi_service  # noqa: E402


def vm_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--services", type=int, default=20)
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--tls", action="store_true", help="probe the boards over HTTPS")
    parser.add_argument("--svchost", default=tolvi_service.default_svchost())
    parser.add_argument("--exporter")
    args = parser.parse_args()

    roots, hosts, exporter = [], [], None
    try:
        for _ in range(args.services):
            root = tolvi_service.BoardRoot()
            roots.append(root)
            hosts.append(tolvi_service.Host(root, svchost=args.svchost).start())
        for host in hosts:
            assert host.wait_listening(), host.log()
        password = roots[0].write("bench.password",
                                  (tolvi_service.DEFAULT_PASSWORD + "\n").encode())
        extra = "    tls:\n      verify: false\n" if args.tls else ""
        exporter = Exporter(module_config(password, extra=extra), exporter=args.exporter).start()
        targets = [("https://127.0.0.1:%d" % r.tls_port) if args.tls else
                   ("http://127.0.0.1:%d" % r.plain_port) for r in roots]
        idle_kb = vm_kb(exporter.process.pid, "VmRSS")

        stop = threading.Event()
        lock = threading.Lock()
        latencies, failures = [], [0]

        def client(n):
            conn = http.client.HTTPConnection("127.0.0.1", exporter.port, timeout=30)
            i = n
            while not stop.is_set():
                path = "/probe?" + urllib.parse.urlencode({"target": targets[i % len(targets)]})
                i += 1
                start = time.monotonic()
                conn.request("GET", path)
                body = conn.getresponse().read().decode()
                took = time.monotonic() - start
                ok = parse_samples(body).get(("tolvi_probe_success", frozenset())) == 1
                with lock:
                    if stop.is_set():
                        break
                    latencies.append(took)
                    failures[0] += 0 if ok else 1

        threads = [threading.Thread(target=client, args=(n,)) for n in range(args.clients)]
        for t in threads:
            t.start()
        time.sleep(1)  # warm-up: connections and thread caches
        with lock:
            latencies.clear()
            failures[0] = 0
        start = time.monotonic()
        time.sleep(args.seconds)
        with lock:
            elapsed = time.monotonic() - start
            done = sorted(latencies)
            failed = failures[0]
            stop.set()
        busy_kb = vm_kb(exporter.process.pid, "VmRSS")
        peak_kb = vm_kb(exporter.process.pid, "VmHWM")
        for t in threads:
            t.join()

        def pct(p):
            return done[min(len(done) - 1, int(p * len(done)))] * 1000 if done else 0

        print("%d services (%s), %d clients, %.1f s" % (
            args.services, "https" if args.tls else "http", args.clients, elapsed))
        print("probes/s: %.0f  (%d probes, %d failed)" % (len(done) / elapsed, len(done), failed))
        print("probe latency: p50 %.1f ms, p99 %.1f ms" % (pct(0.5), pct(0.99)))
        print("exporter memory: %.1f MiB idle, %.1f MiB under load, %.1f MiB peak" % (
            idle_kb / 1024, busy_kb / 1024, peak_kb / 1024))
    finally:
        if exporter:
            exporter.stop()
        for host in hosts:
            host.stop()
        for root in roots:
            root.remove()


if __name__ == "__main__":
    main()
