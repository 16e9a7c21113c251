"""tolvi-exporter's /probe against running services: what a probe reads and
how many calls it makes, its output checked by promtool, the failures that
give tolvi_probe_success 0 (with the reason on the log only), bad requests and
bad configurations.

    probe_test.py --svchost build/tolvi-svchost --exporter build/tolvi-exporter
"""

import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from exporter_process import (Exporter, arguments, http_get, module_config, parse_samples,
                              sample, tolvi_service)

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL: " + what)


def trace_lines(root):
    try:
        with open(root.file("trace.log")) as f:
            return [json.loads(line)["call"] for line in f]
    except OSError:
        return []


def public_key_pin(pem):
    key = subprocess.run(["openssl", "x509", "-pubkey", "-noout"], input=pem,
                         capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key,
                         capture_output=True, check=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der,
                            capture_output=True, check=True).stdout
    return "sha256//" + base64.b64encode(digest).decode()


def test_demo_board(exporter, root, promtool):
    """The demo board over verified TLS: every family, at most 20 calls, and
    an output that promtool accepts."""
    before = len(trace_lines(root))
    status, body = exporter.probe("https://localhost:%d" % root.tls_port, "verified")
    calls = trace_lines(root)[before:]
    check(status == 200, "demo probe: HTTP %d" % status)
    samples = parse_samples(body)
    check(sample(samples, "tolvi_probe_success") == 1, "demo probe failed: " + exporter.log())
    check(len(calls) <= 20, "demo probe made %d calls: %s" % (len(calls), calls))
    check(not any(c.endswith("Count") and c != "TolviGetBootCounter" and
                  c not in ("TolviGetBatteryCount", "TolviGetDisplayCount") for c in calls),
          "the lists were counted first: %s" % calls)
    for name, labels, value in [
            ("tolvi_library_info", {"version": "TOLVIce simulator 1.0.0"}, 1),
            ("tolvi_boots_total", {}, 17),
            ("tolvi_chassis_intrusion_detected", {}, 1),
            ("tolvi_memory_size_bytes", {}, 2048 * 1048576),
            ("tolvi_disk_size_bytes", {"disk": 1}, 2929687500 * 1024),
            ("tolvi_disk_smart_attribute_raw", {"disk": 1, "id": 241,
                                                "attribute": "Total_LBAs_Written"}, 1873260544),
            ("tolvi_disk_smart_attribute_raw", {"disk": 1, "id": 9,
                                                "attribute": "Power_On_Hours"}, 4208),
            ("tolvi_battery_design_voltage_volts", {"slot": 0}, 11.1),
            ("tolvi_battery_design_capacity_joules", {"slot": 0}, 48840 * 3.6),
            ("tolvi_display_backlight", {"display": 0}, 80),
            ("tolvi_watchdog_max_timeout_seconds", {}, 255)]:
        got = sample(samples, name, **labels)
        check(abs(got - value) < 1e-6 * max(1, value),
              "%s%s = %r, not %r" % (name, labels, got, value))
    for name in ("tolvi_temperature_celsius", "tolvi_voltage_volts", "tolvi_fan_speed_rpm",
                 "tolvi_fan_pwm_ratio", "tolvi_cpu_temperature_celsius",
                 "tolvi_cpu_frequency_hertz",
                 "tolvi_uptime_seconds", "tolvi_battery_remaining_capacity_joules",
                 "tolvi_disk_temperature_celsius", "tolvi_probe_duration_seconds"):
        check(any(n == name for n, _ in samples), name + " missing")
    check(sum(1 for n, _ in samples if n == "tolvi_temperature_celsius") == 4, "4 temperatures")
    checked = subprocess.run([promtool, "check", "metrics"], input=body.encode(),
                             capture_output=True)
    check(checked.returncode == 0, "promtool check metrics: " + checked.stdout.decode() +
          checked.stderr.decode())


def test_board_values(exporter, svchost, promtool):
    """A board with more sensors than a first list asks for, a family the
    library refuses, and values at the edges of their units."""
    board = {
        "tempSensors": [{"name": "T%d" % i, "value": i - 10} for i in range(70)],
        "voltageSensors": [{"name": "VCORE", "value": 1100}, {"name": "", "value": 0},
                           {"name": "+5V", "value": 5040},
                           {"name": 'rail "B"\\\nspare', "value": -12000}],
        "inject": {"TolviGetFanList": {"status": 65538},
                   "TolviSystemUpTime": {"out": [4294967295]},
                   "TolviGetMemoryInfo": {"out": [{"memTotal": 4096, "memFree": 0}]}},
    }
    root = tolvi_service.BoardRoot(board=json.dumps(board))
    host = tolvi_service.Host(root, svchost=svchost).start()
    try:
        check(host.wait_listening(), "board with 70 sensors did not start")
        status, body = exporter.probe("http://127.0.0.1:%d" % root.plain_port)
        samples = parse_samples(body)
        check(sample(samples, "tolvi_probe_success") == 1, "probe failed: " + exporter.log())
        temperatures = {dict(ls)["sensor"]: v for (n, ls), v in samples.items()
                        if n == "tolvi_temperature_celsius"}
        check(len(temperatures) == 70 and temperatures["T69"] == 59 and temperatures["T0"] == -10,
              "70 temperatures: %d" % len(temperatures))
        # A nameless sensor at 0 V between two others is still a sensor.
        check(sample(samples, "tolvi_voltage_volts", index=1) == 0, "nameless voltage sensor")
        check(sample(samples, "tolvi_voltage_volts", sensor="+5V") == 5.04, "+5V")
        # Quotes, backslashes and line ends of a board's names are escaped.
        check(sample(samples, "tolvi_voltage_volts", sensor='rail "B"\\\nspare') == -12,
              "a name with quotes, a backslash and a line end")
        checked = subprocess.run([promtool, "check", "metrics"], input=body.encode(),
                                 capture_output=True)
        check(checked.returncode == 0, "promtool check metrics: " + checked.stdout.decode() +
              checked.stderr.decode())
        check(not any(n.startswith("tolvi_fan_") for n, _ in samples), "a refused fan list")
        check(sample(samples, "tolvi_uptime_seconds") == -1, "up-time as the board says it")
        check(sample(samples, "tolvi_memory_free_bytes") == 0, "no free memory")
    finally:
        host.stop()
        root.finish(True)


def test_failures(exporter, root, folder):
    """Each failure gives success 0 and the duration, with the reason on the
    exporter's log and never in the reply."""
    hanging = socket.socket()
    hanging.bind(("127.0.0.1", 0))
    hanging.listen(16)  # accepts connections, never answers
    closed = tolvi_service.free_port()
    cases = [
        ("wrong password", "http://127.0.0.1:%d" % root.plain_port, "badcredentials",
         "refused the credentials"),
        ("nothing listening", "http://127.0.0.1:%d" % closed, "default", "TolviGet"),
        ("board never answers", "http://127.0.0.1:%d" % hanging.getsockname()[1], "short",
         "imed out"),
        ("self-signed without a CA", "https://localhost:%d" % root.tls_port, "default",
         "certificate"),
        ("wrong public key pin", "https://localhost:%d" % root.tls_port, "wrongpin", "pinned"),
    ]
    try:
        for what, target, module, reason in cases:
            logged = len(exporter.log())
            start = time.monotonic()
            status, body = exporter.probe(target, module)
            took = time.monotonic() - start
            samples = parse_samples(body) if status == 200 else {}
            names = sorted(n for n, _ in samples)
            check(status == 200 and names == ["tolvi_probe_duration_seconds", "tolvi_probe_success"]
                  and sample(samples, "tolvi_probe_success") == 0,
                  "%s: %d %s" % (what, status, body))
            check(reason.lower() in exporter.log()[logged:].lower(),
                  "%s: reason %r not on the log: %s" % (what, reason, exporter.log()[logged:]))
            check(reason.lower() not in body.lower(), what + ": the reason is in the reply")
            if module == "short":
                check(took < 4, "a board that never answers held the probe %.1f s" % took)
        # Prometheus's scrape time-out bounds a probe below the module's.
        start = time.monotonic()
        status, body = http_get(
            exporter.url("/probe?target=http://127.0.0.1:%d" % hanging.getsockname()[1]),
            headers={"X-Prometheus-Scrape-Timeout-Seconds": "1.5"})
        took = time.monotonic() - start
        check(status == 200 and sample(parse_samples(body), "tolvi_probe_success") == 0 and
              took < 4.5, "a 1.5 s scrape time-out: %.1f s, %s" % (took, body))
    finally:
        hanging.close()
    check("tolvi01" not in exporter.log() and "wrongpassword" not in exporter.log(),
          "a password on the log")
    status, body = http_get(exporter.url("/metrics"))
    samples = parse_samples(body)
    check(sample(samples, "tolvi_exporter_probe_failures_total", module="wrongpin") == 1,
          "failures of a module on /metrics")
    check(sample(samples, "tolvi_exporter_probes_total", module="default") >= 2,
          "probes on /metrics")


def test_bad_requests(exporter, root):
    for query, status in [
            ("/probe", 400),
            ("/probe?target=http://127.0.0.1:1&module=nosuch", 400),
            ("/probe?target=http://admin:tolvi01@127.0.0.1:1", 400),
            ("/probe?target=http://127.0.0.1:1/other/path", 400),
            ("/probe?target=ftp://127.0.0.1:1", 400),
            ("/probe?target=http://127.0.0.1:99999", 400),
            ("/probe?target=http://127.0.0.1:%d&module=boards" % root.plain_port, 403),
            ("/probe?target=http://board-7.example.org:1&module=boards", 403),
            ("/nosuch", 404)]:
        got, body = http_get(exporter.url(query))
        check(got == status, "%s: %d, not %d (%s)" % (query, got, status, body))


def test_bad_configurations(exporter_path, folder):
    password = os.path.join(folder, "board.password")
    cases = [
        ("modules: [", "line"),
        ("other: 1\n", "unknown setting \"other\""),
        ("modules: {}\n", "at least one module"),
        ("modules:\n  m:\n    timeout: 5s\n", "password_file is missing"),
        ("modules:\n  m:\n    password_file: /nonexistent/pw\n", "cannot read /nonexistent/pw"),
        (module_config(password, "m", "    families: [sensors, nosuch]\n"),
         "unknown family \"nosuch\""),
        (module_config(password, "m", timeout="soon"), "modules.m.timeout"),
        (module_config(password, "m", "    timeout: 1s\n"), "\"timeout\" is given twice"),
        (module_config(password, "m", "    tls:\n      verify: maybe\n"), "true or false"),
        (module_config(password, "m", "    passwd: x\n"), "unknown setting \"passwd\""),
        (module_config(password, "m", "    allowed_hosts: board\n"), "a list of host patterns"),
    ]
    for text, expected in cases:
        config = os.path.join(folder, "bad.yml")
        with open(config, "w") as f:
            f.write(text)
        run = subprocess.run([exporter_path, "--config", config, "--check-config"],
                             capture_output=True, text=True, timeout=60)
        check(run.returncode == 1 and expected in run.stderr,
              "config %r: exit %d, %s" % (text, run.returncode, run.stderr))


def main():
    args = arguments("promtool", __doc__)

    folder = tempfile.mkdtemp(prefix="tolvi-probe-")
    root = tolvi_service.BoardRoot()
    host = tolvi_service.Host(root, svchost=args.svchost, env={"TOLVI_SIM_TRACE": "trace.log"})
    host.start()
    exporter = None
    try:
        assert host.wait_listening(), host.log()
        password = os.path.join(folder, "board.password")
        with open(password, "w") as f:
            f.write(tolvi_service.DEFAULT_PASSWORD + "\n")
        wrong = os.path.join(folder, "wrong.password")
        with open(wrong, "w") as f:
            f.write("wrongpassword\n")
        config = "modules:\n" + "".join(
            module_config(pw, name, extra, timeout).split("\n", 1)[1]
            for name, pw, extra, timeout in [
                ("default", password, "", "5s"),
                ("badcredentials", wrong, "", "5s"),
                ("short", password, "", "500ms"),
                ("sensorsonly", password, "    families: [sensors]\n", "5s"),
                ("boards", password, "    allowed_hosts: [\"board-*.example\", Localhost]\n",
                 "5s"),
                ("verified", password,
                 "    tls:\n      ca_file: %s\n" % root.file("cert.pem"), "5s"),
                ("wrongpin", password, "    tls:\n      verify: false\n      pinned_public_key: "
                 "sha256//" + base64.b64encode(bytes(32)).decode() + "\n", "5s"),
                ("pinned", password, "    tls:\n      verify: false\n      pinned_public_key: %s\n"
                 % public_key_pin(tolvi_service.certificate_pem()), "5s"),
            ])
        exporter = Exporter(config, exporter=args.exporter, folder=folder).start()

        test_demo_board(exporter, root, args.promtool)
        status, body = exporter.probe("https://127.0.0.1:%d" % root.tls_port, "pinned")
        check(sample(parse_samples(body), "tolvi_probe_success") == 1,
              "pinned key: " + exporter.log())
        before = len(trace_lines(root))
        status, body = exporter.probe("http://127.0.0.1:%d" % root.plain_port, "sensorsonly")
        names = {n for n, _ in parse_samples(body)}
        check(names == {"tolvi_temperature_celsius", "tolvi_voltage_volts", "tolvi_probe_success",
                        "tolvi_probe_duration_seconds"} and len(trace_lines(root)) - before == 2,
              "a module of one family: %s, %s" % (sorted(names), trace_lines(root)[before:]))
        test_board_values(exporter, args.svchost, args.promtool)
        test_failures(exporter, root, folder)
        test_bad_requests(exporter, root)
        status, body = exporter.probe("http://localhost:%d" % root.plain_port, "boards")
        check(status == 200 and sample(parse_samples(body), "tolvi_probe_success") == 1,
              "an allowed host: %d %s" % (status, body))
        test_bad_configurations(exporter.exporter, folder)
        report = exporter.sanitizer_report()
        check(report is None, "sanitizer: %s" % report)
        check(exporter.stop() == 0, "the exporter did not stop cleanly on SIGTERM")
    finally:
        if exporter:
            exporter.stop()
        host.stop()
        root.finish(not FAILURES)
        if FAILURES:
            print("kept: " + folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
