"""tolvictl against a running tolvi-svchost over HTTP and HTTPS.

    python3 tolvictl_test.py --svchost build/tolvi-svchost --tolvictl build/tolvictl \
        --catalogue build/tolvi-calls.json

The simulated library writes a trace of every library call it gets, which
shows what tolvictl sent after the service narrowed it, and that a refused
command line sent nothing.
"""

import argparse
import base64
import json
import os
import pty
import select
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stress"))
import tolvi_service  # noqa: E402

ARGS = None
HOST = None
ROOT = None
TRACE = None
CERT = None  # the board's certificate alone, without its key


def tolvictl(*args, password=tolvi_service.DEFAULT_PASSWORD, env=None, stdin=b"", board=None):
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("TOLVI_PASSWORD", "TOLVI_BOARD")}
    environment["HOME"] = ROOT.file("home")  # no boards file, no netrc of the user's
    if password is not None:
        environment["TOLVI_PASSWORD"] = password
    environment.update(env or {})
    if board is None:
        board = "http://127.0.0.1:%d" % ROOT.plain_port
    command = [ARGS.tolvictl] + (["--board", board] if board else []) + list(args)
    # A session of its own: no terminal to prompt on.
    return subprocess.run(command, input=stdin, capture_output=True, env=environment,
                          timeout=120, start_new_session=True)


def text(result):
    return result.stdout.decode(), result.stderr.decode()


def trace():
    with open(TRACE) as f:
        return [json.loads(line) for line in f if line.strip()]


def last_call(name):
    calls = [t for t in trace() if t["call"] == name]
    return calls[-1] if calls else None


def openssl(*args, stdin=None):
    return subprocess.run(["openssl", *args], input=stdin, capture_output=True, check=True).stdout


def pin_of(cert_file):
    with open(cert_file, "rb") as f:
        key = openssl("x509", "-pubkey", "-noout", stdin=f.read())
    der = openssl("pkey", "-pubin", "-outform", "der", stdin=key)
    return "sha256//" + base64.b64encode(openssl("dgst", "-sha256", "-binary", stdin=der)).decode()


class Calls(unittest.TestCase):
    # One call of each family, and what the library received.
    FAMILY_CASES = [
        ("info", ["TolviGetBootCounter"], r"^bootCount: \d+$", None),
        ("cpu", ["TolviGetCpuFreq", "freqType=0x01"], r"^frequency: \d+$", [0, 1, "out"]),
        ("disks", ["TolviGetDiskDriveList", "diskDriveCount=1"], r"(?m)^diskDrives: 1 records\n#  name",
         None),
        ("batteries", ["TolviGetBatteryState", "slotNr=-1"], None, [0, -1, "out"]),
        ("sensors", ["TolviGetCpuTemp", "cpuNr=0"], r"^cpuTemp: \d+$", [0, 0, "out"]),
        ("fans", ["TolviSetFanModeManual", "targetPwm=0x2c", "fanNr=0"], r"^$", [0, 0, 44]),
        ("devices", ["TolviGetPciDeviceList", "pciDeviceCount=2"], r"(?m)^pciDevices: 2 records$",
         None),
        ("storage", ["TolviGetStorageSize", "storageNr=1"], r"^storageSize: 1024$", [0, 1, "out"]),
        ("i2cspi", ["TolviGetSpiBusCount"], r"^spiBusCount: \d+$", None),
        ("smbus", ["TolviSmbusReadWord", "smbusNr=0", "smbusAddress=0x0b", "command=0x09"], None,
         [0, 0, 11, 9, "out"]),
        ("gpio", ["TolviGpioGetLevel", "gpioNr=0"], r"^level: [01]$", [0, 0, "out"]),
        ("watchdog", ["TolviWatchdogGetCap"], r"^maxTimeout: \d+$", None),
    ]

    def test_one_call_of_each_family(self):
        with open(ARGS.catalogue) as f:
            families = [fam["name"] for fam in json.load(f)["families"]]
        self.assertEqual(sorted(families), sorted(c[0] for c in self.FAMILY_CASES))
        for family, words, pattern, args in self.FAMILY_CASES:
            with self.subTest(family=family):
                result = tolvictl("call", *words)
                out, err = text(result)
                self.assertIn(result.returncode, (0, 1), err)
                if pattern:
                    self.assertEqual(result.returncode, 0, err)
                    self.assertRegex(out.strip(), pattern)
                if args:
                    self.assertEqual(last_call(words[0])["args"], args)

    def test_set_value_reads_back_and_json_is_the_reply_as_it_came(self):
        self.assertEqual(tolvictl("call", "TolviSetFanModeManual", "fanNr=1", "targetPwm=77").returncode, 0)
        result = tolvictl("--json", "call", "TolviGetFanSpeed", "fanNr=1")
        self.assertEqual(result.returncode, 0)
        reply = json.loads(result.stdout)
        self.assertEqual(reply["ret"], 0)
        self.assertIn({"i": "pwm", "v": 77}, reply["outs"])
        self.assertEqual(text(tolvictl("call", "TolviGetFanSpeed", "fanNr=1"))[0].splitlines()[0], "pwm: 77")

    def test_record_list_is_an_aligned_table(self):
        out, _ = text(tolvictl("call", "TolviGetFanList", "fanCount=3"))
        lines = out.splitlines()
        self.assertEqual(lines[0], "fans: 3 records")
        header = lines[1]
        self.assertEqual(header.split(), ["#", "name", "rpm", "pwm", "powerMode", "method"])
        # Numbers end under the end of their column's name.
        end = header.index("rpm") + len("rpm")
        for row in lines[2:]:
            self.assertRegex(row[:end], r"\d$")

    def test_another_status_exits_1_with_its_meaning(self):
        result = tolvictl("call", "TolviGetFanSpeed", "fanNr=9")
        self.assertEqual(result.returncode, 1)
        self.assertIn("status 65538 (no such device", text(result)[1])


class CatalogueTypes(unittest.TestCase):
    def test_each_value_is_narrowed_to_the_catalogues_type(self):
        # One past the top of its C type arrives, narrowed by the service, as the
        # bottom of it: so the catalogue's type is the one the service passes.
        with open(ARGS.catalogue) as f:
            calls = json.load(f)["calls"]
        checked = 0
        for call in calls:
            for p in call["params"]:
                if p.get("role") != "value":
                    continue
                words = []
                for q in call["params"]:
                    if q is p:
                        words.append("%s=%d" % (q["name"], q["max"] + 1))
                    else:
                        words.append("%s=%s" % (q["name"], "1" if q["kind"] == "int" else "null"))
                with self.subTest(call=call["name"], param=p["name"]):
                    before = len(trace())
                    result = tolvictl("call", "--raw", call["name"], *words)
                    self.assertIn(result.returncode, (0, 1), text(result)[1])
                    self.assertGreater(len(trace()), before, "no library call")
                    args = last_call(call["name"])["args"][1:]
                    self.assertEqual(args.count(p["min"]), 1, args)
                checked += 1
        self.assertGreater(checked, 60)


class ByteData(unittest.TestCase):
    def test_file_to_storage_and_back_identical(self):
        folder = tempfile.mkdtemp(dir=ROOT.path)
        data = os.urandom(1000) + b"\x00\xff" * 12
        source = os.path.join(folder, "in.bin")
        with open(source, "wb") as f:
            f.write(data)
        # The length is the file's.
        result = tolvictl("call", "TolviStorageWrite", "storageNr=0", "offset=100", "data=@" + source)
        self.assertEqual(result.returncode, 0, text(result)[1])
        self.assertEqual(last_call("TolviStorageWrite")["args"],
                         [0, 0, 100, base64.b64encode(data).decode(), len(data)])
        copy = os.path.join(folder, "out.bin")
        result = tolvictl("call", "TolviStorageRead", "storageNr=0", "offset=100",
                          "dataLength=%d" % len(data), "--out", copy)
        self.assertEqual(result.returncode, 0, text(result)[1])
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), data)
        # Standard input in, standard output out.
        result = tolvictl("call", "TolviStorageWrite", "storageNr=1", "offset=0", "data=-", stdin=data)
        self.assertEqual(result.returncode, 0, text(result)[1])
        result = tolvictl("call", "TolviStorageRead", "storageNr=1", "offset=0",
                          "dataLength=%d" % len(data), "--out", "-")
        self.assertEqual(result.stdout, data)

    def test_hex_and_base64_values_and_the_dump(self):
        self.assertEqual(tolvictl("call", "TolviStorageWrite", "storageNr=1", "offset=0",
                                  "data=hex:54:4f 4c56").returncode, 0)
        self.assertEqual(last_call("TolviStorageWrite")["args"][3], base64.b64encode(b"TOLV").decode())
        self.assertEqual(tolvictl("call", "TolviStorageWrite", "storageNr=1", "offset=4",
                                  "data=base64:SSE=").returncode, 0)
        out, _ = text(tolvictl("call", "TolviStorageRead", "storageNr=1", "offset=0", "dataLength=6"))
        self.assertEqual(out, "data: 6 bytes\n00000000  54 4f 4c 56 49 21"
                              + " " * 31 + "  |TOLVI!|\n")

    def test_null_is_an_absent_buffer(self):
        result = tolvictl("call", "TolviStorageWrite", "storageNr=1", "offset=0", "data=null",
                          "dataLength=4")
        self.assertEqual(result.returncode, 1)
        self.assertIsNone(last_call("TolviStorageWrite")["args"][3])


class RefusedBeforeSending(unittest.TestCase):
    CASES = [
        (["call", "TolviSetFanModeManual", "fanNr=0", "targetPwm=256"], "uint8_t (0 to 255)"),
        (["call", "TolviSetCpuPerformance", "performancePercentage=-129"], "int8_t (-128 to 127)"),
        (["call", "TolviSmbusWriteWord", "smbusNr=0", "smbusAddress=11", "command=0", "word=0x10000"],
         "uint16_t (0 to 65535)"),
        (["call", "TolviSetPerformanceState", "state=-1"], "uint32_t (0 to 4294967295)"),
        (["call", "TolviGetCpuTemp", "cpuNr=2147483648"], "int32_t (-2147483648 to 2147483647)"),
        (["call", "TolviGetCpuTemp", "cpuNr=ten"], "not an integer"),
        (["call", "TolviGetCpuTemp"], "needs cpuNr"),
        (["call", "TolviGetCpuTemp", "cpuNr=0", "cpuNr=1"], "given twice"),
        (["call", "TolviGetCpuTemp", "cpuNo=0"], "has no parameter cpuNo"),
        (["call", "TolviGetCputemp", "cpuNr=0"], "did you mean TolviGetCpuTemp"),
        (["call", "TolviStorageWrite", "storageNr=0", "offset=0", "data=hex:123"], "even number"),
        (["call", "TolviStorageWrite", "storageNr=0", "offset=0", "data=base64:@@"], "does not decode"),
        (["call", "TolviStorageWrite", "storageNr=0", "offset=0", "data=hex:0102", "dataLength=1"],
         "more than dataLength=1"),
        (["call", "TolviStorageWrite", "storageNr=0", "offset=0", "data=@/nonexistent/file"],
         "cannot read /nonexistent/file"),
        (["call", "TolviGetCpuTemp", "cpuNr=0", "--out", "x.bin"], "gives no byte data"),
        (["frobnicate"], "frobnicate"),
    ]

    def test_usage_errors_exit_2_and_send_nothing(self):
        for words, message in self.CASES:
            with self.subTest(words=words):
                before = len(trace())
                result = tolvictl(*words)
                self.assertEqual(result.returncode, 2, text(result))
                self.assertIn(message, text(result)[1])
                self.assertEqual(len(trace()), before)

    def test_raw_sends_as_given_and_the_service_narrows(self):
        result = tolvictl("call", "--raw", "TolviSetFanModeManual", "fanNr=2", "targetPwm=256")
        self.assertEqual(result.returncode, 0, text(result)[1])
        self.assertEqual(last_call("TolviSetFanModeManual")["args"], [0, 2, 0])


class Failures(unittest.TestCase):
    def test_wrong_credentials_exit_3(self):
        before = len(trace())
        result = tolvictl("call", "TolviGetCpuTemp", "cpuNr=0", password="not-the-password")
        self.assertEqual(result.returncode, 3)
        self.assertIn("wrong credentials", text(result)[1])
        self.assertEqual(len(trace()), before)

    def test_unreachable_board_exit_4(self):
        # A bound socket that does not listen: connections to it are refused.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            board = "http://127.0.0.1:%d" % s.getsockname()[1]
            result = tolvictl("call", "TolviGetCpuTemp", "cpuNr=0", board=board)
        self.assertEqual(result.returncode, 4)
        self.assertIn("connection failed", text(result)[1])
        self.assertIn("Couldn't connect", text(result)[1])

    def test_http_failure_exit_4(self):
        board = "http://127.0.0.1:%d/no/call/here" % ROOT.plain_port
        result = tolvictl("call", "TolviGetCpuTemp", "cpuNr=0", board=board)
        self.assertEqual(result.returncode, 4)
        self.assertIn("HTTP status 404", text(result)[1])

    def test_board_that_does_not_answer_times_out(self):
        # A listening socket that never accepts: the connection stands, no reply comes.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            s.listen(4)
            board = "http://127.0.0.1:%d" % s.getsockname()[1]
            result = tolvictl("--timeout", "0.5", "call", "TolviGetCpuTemp", "cpuNr=0", board=board)
        self.assertEqual(result.returncode, 4)
        self.assertIn("--timeout", text(result)[1])

    def test_no_password_and_no_terminal_exit_2(self):
        result = tolvictl("call", "TolviGetCpuTemp", "cpuNr=0", password=None)
        self.assertEqual(result.returncode, 2)
        self.assertIn("TOLVI_PASSWORD", text(result)[1])


class Tls(unittest.TestCase):
    def board(self):
        return "https://localhost:%d" % ROOT.tls_port

    def test_verified_with_the_board_certificate_or_its_pin(self):
        for options in (["--cacert", CERT], ["--pin", pin_of(CERT)], ["--insecure"]):
            with self.subTest(options=options[0]):
                result = tolvictl(*options, "call", "TolviGetCpuTemp", "cpuNr=0", board=self.board())
                self.assertEqual(result.returncode, 0, text(result)[1])
                self.assertRegex(text(result)[0], r"^cpuTemp: \d+")

    def test_a_certificate_that_does_not_match_is_refused(self):
        folder = tempfile.mkdtemp(dir=ROOT.path)
        other = os.path.join(folder, "other.pem")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-days", "2", "-subj", "/CN=localhost", "-keyout",
                os.path.join(folder, "key.pem"), "-out", other)
        cases = [
            ([], "self-signed certificate"),
            (["--cacert", other], "certificate"),
            (["--pin", pin_of(other)], "pinned public key"),
            (["--cacert", CERT, "--pin", pin_of(other)], "pinned public key"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                before = len(trace())
                result = tolvictl(*options, "call", "TolviGetCpuTemp", "cpuNr=0", board=self.board())
                self.assertEqual(result.returncode, 4, text(result))
                self.assertIn(message, text(result)[1])
                self.assertIn("--cacert", text(result)[1])
                self.assertEqual(len(trace()), before)


class Boards(unittest.TestCase):
    def write(self, name, content):
        path = os.path.join(tempfile.mkdtemp(dir=ROOT.path), name)
        with open(path, "w") as f:
            f.write(content)
        return path

    def test_password_sources(self):
        password_file = self.write("password", tolvi_service.DEFAULT_PASSWORD + "\n")
        netrc = self.write("netrc", "machine 127.0.0.1 login admin password %s\n"
                           % tolvi_service.DEFAULT_PASSWORD)
        boards = self.write("boards", "lab http://127.0.0.1:%d password-file=%s\n"
                            % (ROOT.plain_port, password_file))
        cases = [
            (["--password-file", password_file], None),
            (["--netrc-file", netrc], None),
            (["--config", boards, "--board", "lab"], ""),
            (["--config", boards], ""),  # the first board of the file
        ]
        for options, board in cases:
            with self.subTest(options=options):
                result = tolvictl(*options, "call", "TolviGetCpuTemp", "cpuNr=0", password=None,
                                  board=board)
                self.assertEqual(result.returncode, 0, text(result)[1])

    def test_prompt_on_the_terminal_without_echo(self):
        pid, fd = pty.fork()
        if pid == 0:  # tolvictl on the terminal, or nothing else at all
            try:
                os.environ.pop("TOLVI_PASSWORD", None)
                os.environ["HOME"] = ROOT.file("home")
                os.execv(ARGS.tolvictl, [ARGS.tolvictl, "--board",
                                         "http://127.0.0.1:%d" % ROOT.plain_port,
                                         "call", "TolviGetCpuTemp", "cpuNr=0"])
            finally:
                os._exit(127)
        seen = b""
        answered = False
        while True:
            ready, _, _ = select.select([fd], [], [], 60)
            self.assertTrue(ready, "tolvictl said nothing for 60 s: %r" % seen)
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the child ended and closed the terminal
                break
            if not chunk:
                break
            seen += chunk
            if not answered and b"Password for admin at " in seen:
                os.write(fd, tolvi_service.DEFAULT_PASSWORD.encode() + b"\n")
                answered = True
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, seen)
        self.assertIn(b"cpuTemp: ", seen)
        self.assertNotIn(tolvi_service.DEFAULT_PASSWORD.encode(), seen)

    def test_status_of_several_boards(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            boards = self.write("boards", "a http://127.0.0.1:%d\nb https://localhost:%d cacert=%s\n"
                                "down http://127.0.0.1:%d\n"
                                % (ROOT.plain_port, ROOT.tls_port, CERT, s.getsockname()[1]))
            result = tolvictl("--config", boards, "status", "a", "b", "down", board="")
            as_json = tolvictl("--config", boards, "--json", "status", "a", "down", board="")
        out, _ = text(result)
        self.assertEqual(result.returncode, 4)
        for label in ("a  http://", "b  https://", "down  http://"):
            self.assertIn(label, out)
        self.assertEqual(out.count("temperature  CPU"), 2)
        self.assertIn("fans         CPU fan", out)
        self.assertRegex(out, r"up           \d+ d \d\d:\d\d:\d\d")
        self.assertIn("connection failed", out)
        summaries = json.loads(as_json.stdout)
        self.assertEqual([s["board"] for s in summaries], ["a", "down"])
        self.assertEqual(summaries[0]["memory"]["memTotal"], 2048)
        self.assertIn("error", summaries[1])

    def test_bad_boards_file_names_the_line(self):
        boards = self.write("boards", "# boards\nlab http://x password=secret\n")
        result = tolvictl("--config", boards, "status", board="")
        self.assertEqual(result.returncode, 2)
        self.assertIn(boards + ":2: a password is never written here", text(result)[1])


class Summaries(unittest.TestCase):
    def test_sensors_table(self):
        result = tolvictl("sensors")
        out, err = text(result)
        self.assertEqual(result.returncode, 0, err)
        rows = [line.split() for line in out.splitlines()]
        self.assertEqual(rows[0], ["KIND", "#", "NAME", "VALUE", "UNIT"])
        kinds = [r[0] for r in rows[1:]]
        self.assertEqual(kinds.count("temperature"), 4)
        self.assertEqual(kinds.count("voltage"), 5)
        self.assertEqual(kinds.count("fan"), 3)

    def test_watch_repeats_the_command(self):
        result = tolvictl("watch", "-n", "2", "0.1", "call", "TolviGetCpuTemp", "cpuNr=0")
        out, err = text(result)
        self.assertEqual(result.returncode, 0, err)
        self.assertEqual(out.count("every 0.1 s: tolvictl call TolviGetCpuTemp cpuNr=0"), 2)
        self.assertEqual(out.count("cpuTemp: "), 2)


class HostileBoard(unittest.TestCase):
    def test_control_characters_of_a_board_are_shown_not_obeyed(self):
        evil = "evil\x1b]0;owned\x07\x1b[2J\nboard"
        board = {"inject": {"TolviGetBoardInfo": {"out": [{"boardName": evil}]},
                            "TolviGetFanList": {"out": [[{"name": evil}]]}}}
        root = tolvi_service.BoardRoot(prefix="tolvi-cli-evil-", board=json.dumps(board))
        host = tolvi_service.Host(root, svchost=ARGS.svchost).start()
        try:
            self.assertTrue(host.wait_listening(), host.log())
            address = "http://127.0.0.1:%d" % root.plain_port
            for words in (["call", "TolviGetBoardInfo"], ["call", "TolviGetFanList", "fanCount=1"],
                          ["status"]):
                with self.subTest(words=words):
                    result = tolvictl(*words, board=address)
                    out = result.stdout.decode()
                    self.assertIn("evil\\x1b]0;owned\\x07\\x1b[2J\\x0aboard", out)
                    self.assertNotIn("\x1b", out)
                    self.assertNotIn("\x07", out)
            # --json gives the reply as it came, for programs.
            result = tolvictl("--json", "call", "TolviGetBoardInfo", board=address)
            self.assertIn({"i": "boardName", "v": evil}, json.loads(result.stdout)["outs"][0]["v"])
        finally:
            host.stop()
            root.finish(True)


class Completion(unittest.TestCase):
    def complete(self, line):
        script = tolvictl("completion", "bash", password=None, board="").stdout.decode()
        program = script + '\nCOMP_LINE="%s"; COMP_POINT=${#COMP_LINE}; _tolvictl; echo "${COMPREPLY[*]}"\n' % line
        return subprocess.run(["bash", "-c", program], capture_output=True, timeout=60).stdout.decode().split()

    def test_commands_calls_and_parameters(self):
        self.assertEqual(self.complete("tolvictl st"), ["status"])
        self.assertEqual(self.complete("tolvictl --board x call TolviGetFanS"), ["TolviGetFanSpeed"])
        self.assertEqual(self.complete("tolvictl call TolviSetFanModeManual fanNr=0 t"), ["targetPwm="])
        self.assertEqual(self.complete("tolvictl watch 2 call TolviStorageWrite "),
                         ["storageNr=", "offset=", "data=", "dataLength="])


def main():
    global ARGS, HOST, ROOT, TRACE, CERT
    parser = argparse.ArgumentParser()
    parser.add_argument("--svchost", required=True)
    parser.add_argument("--tolvictl", required=True)
    parser.add_argument("--catalogue", required=True)
    ARGS, rest = parser.parse_known_args()
    ROOT = tolvi_service.BoardRoot(prefix="tolvi-cli-")
    os.makedirs(ROOT.file("home"))
    TRACE = ROOT.file("trace.jsonl")
    pem = tolvi_service.certificate_pem()
    CERT = ROOT.write("board-cert.pem", pem[:pem.index(b"-----END CERTIFICATE-----") + 26])
    HOST = tolvi_service.Host(ROOT, svchost=ARGS.svchost, env={"TOLVI_SIM_TRACE": TRACE}).start()
    ok = False
    try:
        if not HOST.wait_listening():
            print("the host did not come up:\n" + HOST.log())
            return 1
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        ok = program.result.wasSuccessful()
        report = HOST.sanitizer_report()
        if report:
            print("sanitizer: " + report)
            ok = False
    finally:
        HOST.stop()
        ROOT.finish(ok)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
