"""Two services on different simulated boards, the exporter and a real
Prometheus server scraping both through it: the boards' values arrive in
Prometheus in base units, and a stopped board shows as tolvi_probe_success 0.

    prometheus_test.py --svchost build/tolvi-svchost --exporter build/tolvi-exporter
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

from exporter_process import (Exporter, arguments, http_get, module_config, tolvi_service,
                              wait_for)

BOARDS = {
    "a": {
        "board": {
            "tempSensors": [{"name": "Inlet", "value": 61}, {"name": "Outlet", "value": -4}],
            "voltageSensors": [{"name": "+12V", "value": 12096}],
            "fans": [{"name": "Blower", "maxRpm": 3000, "mode": 0, "pwm": 51}],
            "memoryInfo": {"memTotal": 1024, "memFree": 256},
            "memFreeSwing": 0,
            "inject": {"TolviGetBootCounter": {"out": [4242]},
                       "TolviGetCpuTemp": {"out": [77]}},
        },
        "expect": [
            ('tolvi_temperature_celsius{sensor="Inlet"}', 61),
            ('tolvi_temperature_celsius{sensor="Outlet"}', -4),
            ('tolvi_voltage_volts{sensor="+12V"}', 12.096),
            ('tolvi_fan_speed_rpm{fan="Blower"}', 600),
            ('tolvi_fan_pwm_ratio{fan="Blower"}', 0.2),
            ("tolvi_memory_size_bytes", 1024 * 1048576),
            ("tolvi_memory_free_bytes", 256 * 1048576),
            ("tolvi_boots_total", 4242),
            ("tolvi_cpu_temperature_celsius", 77),
        ],
    },
    "b": {
        "board": {
            "tempSensors": [{"name": "Inlet", "value": 23}],
            "voltageSensors": [{"name": "VBAT", "value": 2950}],
            "fans": [{"name": "Blower", "maxRpm": 1000, "mode": 1, "targetRpm": 0}],
            "inject": {"TolviGetBootCounter": {"out": [3]},
                       "TolviGetCpuFreq": {"out": [800]},
                       "TolviGetIntruderStatus": {"out": [0]}},
        },
        "expect": [
            ('tolvi_temperature_celsius{sensor="Inlet"}', 23),
            ('tolvi_voltage_volts{sensor="VBAT"}', 2.95),
            ('tolvi_fan_speed_rpm{fan="Blower"}', 0),
            ("tolvi_boots_total", 3),
            ("tolvi_cpu_frequency_hertz", 800e6),
            ("tolvi_chassis_intrusion_detected", 0),
        ],
    },
}


def query(prometheus_port, expression):
    try:
        status, body = http_get("http://127.0.0.1:%d/api/v1/query?%s" % (
            prometheus_port, urllib.parse.urlencode({"query": expression})), timeout=10)
    except OSError:  # not listening yet
        return None
    if status != 200:
        return None
    reply = json.loads(body)
    return reply["data"]["result"] if reply.get("status") == "success" else None


def value_of(prometheus_port, expression):
    """The one value of an instant query, or None while there is none."""
    result = query(prometheus_port, expression)
    if not result or len(result) != 1:
        return None
    return float(result[0]["value"][1])


def scrape_config(exporter_port, targets):
    return """global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: tolvi
    metrics_path: /probe
    params:
      module: [default]
    static_configs:
      - targets: [%s]
    relabel_configs:
      - source_labels: [__address__]
        target_label: __param_target
      - source_labels: [__param_target]
        target_label: instance
      - target_label: __address__
        replacement: 127.0.0.1:%d
""" % (", ".join('"%s"' % t for t in targets), exporter_port)


def main():
    args = arguments("prometheus", __doc__)

    folder = tempfile.mkdtemp(prefix="tolvi-prometheus-")
    roots, hosts, exporter, prometheus = {}, {}, None, None
    ok = False
    try:
        for name, board in BOARDS.items():
            roots[name] = tolvi_service.BoardRoot(board=json.dumps(board["board"]))
            hosts[name] = tolvi_service.Host(roots[name], svchost=args.svchost).start()
        for name, host in hosts.items():
            assert host.wait_listening(), "service %s did not start: %s" % (name, host.log())
        password_file = os.path.join(folder, "board.password")
        with open(password_file, "w") as f:
            f.write(tolvi_service.DEFAULT_PASSWORD + "\n")
        exporter = Exporter(module_config(password_file), exporter=args.exporter,
                            folder=folder).start()

        targets = {n: "http://127.0.0.1:%d" % roots[n].plain_port for n in BOARDS}
        with open(os.path.join(folder, "prometheus.yml"), "w") as f:
            f.write(scrape_config(exporter.port, targets.values()))
        prometheus_port = tolvi_service.free_port()
        with open(os.path.join(folder, "prometheus.log"), "wb") as log:
            prometheus = subprocess.Popen(
                [args.prometheus, "--config.file=" + os.path.join(folder, "prometheus.yml"),
                 "--storage.tsdb.path=" + os.path.join(folder, "data"),
                 "--web.listen-address=127.0.0.1:%d" % prometheus_port],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)

        for name, board in BOARDS.items():
            instance = 'instance="%s"' % targets[name]
            wait_for(lambda: value_of(prometheus_port, "tolvi_probe_success{%s}" % instance) == 1,
                     120, "tolvi_probe_success 1 for board " + name)
            for expression, expected in board["expect"]:
                selector = (expression[:-1] + "," + instance + "}" if expression.endswith("}")
                            else expression + "{" + instance + "}")
                wait_for(lambda: value_of(prometheus_port, selector) is not None, 30, selector)
                got = value_of(prometheus_port, selector)
                assert abs(got - expected) <= 1e-9 * max(1, abs(expected)), \
                    "%s: %r, expected %r" % (selector, got, expected)

        # A stopped board: the probe fails, the other board stays up.
        hosts["b"].stop()
        wait_for(lambda: value_of(prometheus_port,
                                  'tolvi_probe_success{instance="%s"}' % targets["b"]) == 0,
                 120, "tolvi_probe_success 0 for the stopped board")
        wait_for(lambda: value_of(prometheus_port,
                                  'tolvi_probe_success{instance="%s"}' % targets["a"]) == 1,
                 60, "tolvi_probe_success 1 for the board still running")
        assert "failed" in exporter.log(), exporter.log()
        report = exporter.sanitizer_report()
        assert report is None, report
        ok = True
        print("prometheus: both boards scraped, the stopped one reported down")
    finally:
        if prometheus:
            prometheus.terminate()
            try:
                prometheus.wait(30)
            except subprocess.TimeoutExpired:
                prometheus.kill()
                prometheus.wait()
        if exporter:
            exporter.stop()
        for host in hosts.values():
            host.stop()
        for root in roots.values():
            root.finish(ok)
        if ok:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            print("kept: " + folder)
            for name in ("exporter.log", "prometheus.log"):
                try:
                    print(open(os.path.join(folder, name)).read()[-4000:])
                except OSError:
                    pass
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
