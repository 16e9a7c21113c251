#!/usr/bin/env python3
"""tolvi-svchost with the Linux library and the device stand-in preloaded:
GPIO and SPI calls over HTTP reach the stand-in's /dev/gpiochipN and
/dev/spidevB.C through the library's own code.

    standin_http_test.py --svchost PATH --library-dir build/linux --standin PATH
"""

import argparse
import base64
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stress"))
import tolvi_service as ts  # noqa: E402


def preload(svchost, standin):
    """The stand-in, after a sanitizer runtime the host links (it must come first)."""
    out = subprocess.run(["ldd", svchost], capture_output=True, text=True).stdout
    runtimes = re.findall(r"=> (\S*lib[at]san\.so\S*)", out)
    return ":".join(runtimes + [os.path.abspath(standin)])


def check(conn):
    def call(name, *pairs):
        return conn.call(name, ts.params(*pairs), ts.DEFAULT_PASSWORD)

    def outs(reply):
        assert reply.get("ret") == 0, reply
        return {o["i"]: o["v"] for o in reply["outs"]}

    assert outs(call("TolviGpioGetCount"))["gpioCount"] == 7
    # BTN1, an input reading 0, made an output driving 1.
    assert outs(call("TolviGpioGetDirection", "gpioNr", 3))["direction"] == 1
    assert call("TolviGpioSetDirection", "gpioNr", 3, "direction", 0)["ret"] == 0
    assert call("TolviGpioSetLevel", "gpioNr", 3, "level", 1)["ret"] == 0
    assert outs(call("TolviGpioGetLevel", "gpioNr", 3))["level"] == 1
    assert outs(call("TolviGpioGetDirection", "gpioNr", 3))["direction"] == 0
    # The line the kernel holds is not taken.
    assert call("TolviGpioGetLevel", "gpioNr", 5) == {"ret": 65547, "outs": []}

    reply = call("TolviSpiXfer", "spiNr", 0, "deviceId", 0, "command", 0x9F, "commandSize", 1,
                 "numTransfers", 3, "writeData", None, "readData", 0)
    assert base64.b64decode(outs(reply)["readData"]) == bytes([0xEF, 0x40, 0x18]), reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--svchost", default=ts.default_svchost())
    parser.add_argument("--library-dir", required=True)
    parser.add_argument("--standin", required=True)
    args = parser.parse_args()

    root = ts.BoardRoot(prefix="tolvi-standin-http-")
    ok = False
    env = {"LD_LIBRARY_PATH": os.path.abspath(args.library_dir),
           "LD_PRELOAD": preload(args.svchost, args.standin)}
    host = ts.Host(root, svchost=args.svchost, env=env).start()
    try:
        assert host.wait_listening(), "the host did not come up:\n" + host.log()
        with ts.Connection(root.plain_port) as conn:
            check(conn)
        assert host.stop() == 0, host.log()
        ok = True
        print("GPIO and SPI calls over HTTP reach the stand-in's device nodes")
    finally:
        host.kill()
        root.finish(ok)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
