#!/usr/bin/env python3
"""Kills tolvi-svchost with SIGKILL at random moments while clients change the
password and write the storage areas, restarts it, and checks what survived,
--rounds times (200).

After every restart the password in force must be the last one a client was
told was set, or the one whose change was under way when the host died, and
never the default once a change succeeded. Every storage area must hold the
content after the last acknowledged write, or after the write that was under
way, never a mixture.

Password changes and storage writes overlap, but the password client starts
its next change only once every storage client has finished a call that began
after the last change: a storage client then always holds a password that the
service accepts (the one in force or the one under way), however fast the
machine changes passwords.

    tests/crash/crash_test.py [--svchost build/tolvi-svchost] [--rounds 200] [--seed N]
"""

import argparse
import base64
import os
import random
import signal
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "stress"))
import tolvi_service as ts  # noqa: E402

AUTH_FAILURE = {"auth": "authorization error"}
AREAS = {0: 4096, 1: 1024}  # the demo board's storage areas


class State:
    """What the clients were told, and what was under way at the kill."""

    def __init__(self):
        self.password = ts.DEFAULT_PASSWORD
        self.password_in_flight = None
        self.areas = {}            # area: bytes after the last acknowledged write
        self.area_in_flight = {}   # area: bytes if the write under way took effect
        self.changes = 0
        self.writes = 0
        self.in_flight_taken = {"password": 0, "storage": 0}
        self.in_flight_lost = {"password": 0, "storage": 0}
        self.turn = threading.Condition()
        self.generation = 0   # password changes acknowledged so far
        self.caught_up = {}   # area: the generation in which its last finished call began

    def storage_clients_caught_up(self):
        return all(self.caught_up.get(area, -1) >= self.generation for area in AREAS)


def wait_for_storage_clients(state, stop):
    """Until every storage client has finished a call since the last change, or the round ends."""
    with state.turn:
        while not stop.is_set() and not state.storage_clients_caught_up():
            state.turn.wait(0.1)  # wakes on each finished call; the time-out only sees `stop`


def password_stream(conn, state, rng, stop):
    while not stop.is_set():
        wait_for_storage_clients(state, stop)
        if stop.is_set():
            return
        new = "crash-%08x" % rng.getrandbits(32)
        state.password_in_flight = new
        status = conn.change_password(new, state.password)
        if status != 0:
            raise AssertionError("TolviPasswd answered %r" % status)
        with state.turn:
            state.password = new
            state.password_in_flight = None
            state.changes += 1
            state.generation += 1


def storage_stream(conn, state, area, rng, stop):
    while not stop.is_set():
        size = AREAS[area]
        length = rng.randrange(1, size + 1)
        offset = rng.randrange(0, size - length + 1)
        data = rng.randbytes(length)
        after = state.areas[area][:offset] + data + state.areas[area][offset + length:]
        state.area_in_flight[area] = after
        with state.turn:
            began_in = state.generation
        reply = logged_in_call(conn, state, "TolviStorageWrite", ts.params(
            "storageNr", area, "offset", offset, "data", base64.b64encode(data).decode(),
            "dataLength", length))
        if reply != {"ret": 0, "outs": []}:
            raise AssertionError("TolviStorageWrite answered %r" % reply)
        state.areas[area] = after
        state.area_in_flight.pop(area, None)
        state.writes += 1
        with state.turn:
            state.caught_up[area] = max(state.caught_up.get(area, -1), began_in)
            state.turn.notify_all()


def logged_in_call(conn, state, name, data):
    """A call made while another client may be changing the password: no
    further change starts before this call is done, so the password in force
    or the one under way is accepted within a few tries."""
    for _ in range(100):
        with state.turn:
            candidates = (state.password, state.password_in_flight)
        for password in candidates:
            if password is None:
                continue
            reply = conn.call(name, data, password)
            if reply != AUTH_FAILURE:
                return reply
    raise AssertionError("%s: no password accepted" % name)


def run_stream(name, target, errors, *args):
    try:
        target(*args)
    except (OSError, ts.ConnectionClosed, ValueError):
        pass  # the host was killed under it
    except AssertionError as error:
        errors.append("%s: %s" % (name, error))


def check_after_restart(conn, state, round_nr):
    """Which password and contents survived; problems found."""
    problems = []
    candidates = [state.password] + ([state.password_in_flight]
                                     if state.password_in_flight else [])
    in_force = None
    for password in candidates:
        if conn.call("TolviGetStorageCount", [], password) != AUTH_FAILURE:
            in_force = password
            break
    if in_force is None:
        back_to_default = conn.call("TolviGetStorageCount", [], ts.DEFAULT_PASSWORD)
        problems.append("round %d: neither %r nor %r is in force%s" % (
            round_nr, state.password, state.password_in_flight,
            " - the default password came back" if back_to_default != AUTH_FAILURE else ""))
        return problems
    if state.password_in_flight:
        taken = in_force == state.password_in_flight
        (state.in_flight_taken if taken else state.in_flight_lost)["password"] += 1
    state.password = in_force
    state.password_in_flight = None

    for area, size in AREAS.items():
        reply = conn.call("TolviStorageRead", ts.params(
            "storageNr", area, "offset", 0, "dataLength", size), in_force)
        content = base64.b64decode(reply["outs"][0]["v"])
        if area not in state.areas:
            state.areas[area] = content
            continue
        after = state.area_in_flight.pop(area, None)
        if content == state.areas[area]:
            if after is not None and after != content:
                state.in_flight_lost["storage"] += 1
        elif after is not None and content == after:
            state.in_flight_taken["storage"] += 1
            state.areas[area] = content
        else:
            differ = sum(1 for a, b in zip(content, state.areas[area]) if a != b)
            problems.append("round %d: storage area %d holds neither the acknowledged nor the "
                            "in-flight content (%d bytes differ from the acknowledged)"
                            % (round_nr, area, differ))
            state.areas[area] = content
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--svchost", default=ts.default_svchost())
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--max-run", type=float, default=0.4,
                        help="longest time the streams run before the kill (seconds)")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    print("seed %d" % args.seed)

    root = ts.BoardRoot(prefix="tolvi-crash-")
    state = State()
    problems = []
    started = time.monotonic()
    host = None
    try:
        for round_nr in range(args.rounds + 1):
            root.new_ports()
            host = ts.Host(root, args.svchost).start()
            if not host.wait_listening():
                problems.append("round %d: the host did not come up:\n%s" % (round_nr, host.log()))
                break
            with ts.Connection(root.plain_port) as conn:
                problems += check_after_restart(conn, state, round_nr)
            if round_nr == args.rounds or len(problems) > 10:
                break

            stop = threading.Event()
            errors = []
            streams = [threading.Thread(target=run_stream, args=(
                "password", password_stream, errors, ts.Connection(root.plain_port), state,
                random.Random(rng.getrandbits(32)), stop))]
            for area in AREAS:
                streams.append(threading.Thread(target=run_stream, args=(
                    "storage %d" % area, storage_stream, errors, ts.Connection(root.plain_port),
                    state, area, random.Random(rng.getrandbits(32)), stop)))
            for s in streams:
                s.start()
            time.sleep(rng.uniform(0.0, args.max_run))
            host.process.send_signal(signal.SIGKILL)
            host.process.wait()
            stop.set()
            for s in streams:
                s.join(30)
            problems += ["round %d: %s" % (round_nr, e) for e in errors]
            report = host.sanitizer_report()
            if report:
                problems.append("round %d: %s" % (round_nr, report))
        if host and host.running():
            host.stop()
    finally:
        if host:
            host.kill()

    leftovers = sorted(name for folder in ("Windows", "storage")
                       for name in os.listdir(root.file(folder))
                       if name not in ("tolvi_psw.hash", "area0.bin", "area1.bin"))
    print("%d rounds in %.0f s: %d password changes and %d storage writes acknowledged"
          % (args.rounds, time.monotonic() - started, state.changes, state.writes))
    print("under way at the kill and found applied / not applied: password %d / %d, "
          "storage %d / %d" % (state.in_flight_taken["password"], state.in_flight_lost["password"],
                              state.in_flight_taken["storage"], state.in_flight_lost["storage"]))
    print("temporary files left beside the password file and storage areas: %d" % len(leftovers))
    for problem in problems:
        print("FAIL " + problem)
    root.finish(not problems)
    if problems:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
