#!/usr/bin/env python3
"""A fleet on one broker: three paneld, each driving its own panelsim board, each under its
own prefix and unique ids; one message on the group topic is shown on all three boards.

    fleet_test.py --paneld PATH --panelsim PATH

The network, all of it made here and removed at the end: a namespace "hub" holds the broker
(on every address of the hub) and the three boards; each paneld has a namespace of its own,
joined to the hub by a veth pair (sign K at 198.18.1K.2, its board and the broker at
198.18.1K.1), so that each paneld holds port 4711 of its own machine as a real one would.
Each paneld runs as `paneld --mqtt=198.18.1K.1:1883 --mqtt-group=panels/all --ha-discovery
198.18.1K.1` with the broker's user and password. The boards save every frame; the message is
shown when each board took a new frame that is not dark after it was published, the same frame
on all three (a paneld with no apps shows a dark board).

Exit status 0 when every check passed, 1 on a failure, 77 (skipped) when a tool is missing
outside CI; under CI (the CI variable set) a missing tool is a failure.
"""
import argparse
import ctypes
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True   # nothing written into the source tree
from mqtt_support import PASSWORD, STARTED, USER, WAIT_S, Broker, Failure, Observer, check, port_accepts, wait_until

SKIPPED = 77
INSTALL = "apt-get install mosquitto python3-paho-mqtt iproute2"
SIGNS = 3
GROUP = "panels/all"
TEXT = "Fleet!"


def hub_address(sign):
    return f"198.18.{10 + sign}.1"


def sign_address(sign):
    return f"198.18.{10 + sign}.2"


def ip(*arguments):
    subprocess.run(["ip", *arguments], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Network:
    """The hub and one namespace per sign; removed again by remove()."""

    def __init__(self):
        tag = str(os.getpid())
        self.hub = f"fleet-{tag}-hub"
        self.signs = [f"fleet-{tag}-sign{sign}" for sign in range(1, SIGNS + 1)]
        self.made = []
        for name in [self.hub, *self.signs]:
            ip("netns", "add", name)
            self.made.append(name)
            ip("-n", name, "link", "set", "lo", "up")
        for sign, name in enumerate(self.signs, start=1):
            hub_end, sign_end = f"f{tag[-5:]}h{sign}", f"f{tag[-5:]}s{sign}"
            ip("link", "add", hub_end, "netns", self.hub, "type", "veth", "peer", "name", sign_end, "netns", name)
            ip("-n", self.hub, "addr", "add", hub_address(sign) + "/24", "dev", hub_end)
            ip("-n", name, "addr", "add", sign_address(sign) + "/24", "dev", sign_end)
            ip("-n", self.hub, "link", "set", hub_end, "up")
            ip("-n", name, "link", "set", sign_end, "up")

    def remove(self):
        for name in self.made:
            subprocess.run(["ip", "netns", "del", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_in(namespace, argv, **options):
    process = subprocess.Popen(["ip", "netns", "exec", namespace, *argv], **options)
    STARTED.append(process)
    return process


def frames_after(folder, seen):
    """The frames a board saved after the first seen ones that are not dark."""
    shown = []
    for name in sorted(os.listdir(folder))[seen:]:
        with open(os.path.join(folder, name), "rb") as saved:
            frame = saved.read()
        if len(frame) == 640 and any(frame):
            shown.append(frame)
    return shown


def run(arguments, work):
    network = Network()
    try:
        password_file = os.path.join(work, "password")
        with open(password_file, "w") as file:
            file.write(PASSWORD + "\n")
        # The broker, in the hub on all of its addresses (it runs in the hub's namespace).
        broker = Broker(work, address="0.0.0.0")
        broker.process = start_in(network.hub, ["mosquitto", "-c", broker.config], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        frames = []
        for sign in range(1, SIGNS + 1):
            folder = os.path.join(work, f"board{sign}")
            os.mkdir(folder)
            frames.append(folder)
            start_in(network.hub, [arguments.panelsim, "--quiet", f"--save={folder}", hub_address(sign)],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        logs = []
        for sign, namespace in enumerate(network.signs, start=1):
            log = open(os.path.join(work, f"paneld{sign}.log"), "w")
            logs.append(log.name)
            start_in(namespace, [arguments.paneld, f"--mqtt={hub_address(sign)}:1883", f"--mqtt-user={USER}",
                                 f"--mqtt-password-file={password_file}", f"--mqtt-group={GROUP}", "--ha-discovery",
                                 hub_address(sign)], stdout=log, stderr=subprocess.STDOUT)

        # The test's own client joins the hub's network through the first sign's namespace.
        watch = run_in_namespace_observer(network.signs[0], hub_address(1))
        prefixes = [f"paneld/{hub_address(sign).replace('.', '_')}" for sign in range(1, SIGNS + 1)]
        for prefix in prefixes:
            watch.wait_on(prefix + "/availability", what=f"{prefix} never came online")
        watch.wait_for(lambda o: len([m for m in o.messages if m.topic.startswith("homeassistant/")]) >= 10 * SIGNS,
                       "not every sign announced itself")
        unique_ids = [json.loads(m.payload)["unique_id"] for m in watch.messages if m.topic.startswith("homeassistant/")]
        check(len(set(unique_ids)) == 10 * SIGNS, f"unique ids repeat across the fleet: {sorted(unique_ids)}")

        seen = [len(os.listdir(folder)) for folder in frames]
        watch.publish(GROUP + "/notify", TEXT)
        for sign, folder in enumerate(frames, start=1):
            check(wait_until(lambda: frames_after(folder, seen[sign - 1]), timeout=WAIT_S),
                  f"board {sign} never showed the group's message; paneld said: {open(logs[sign - 1]).read()}")
        firsts = [frames_after(folder, count)[0] for folder, count in zip(frames, seen)]
        check(firsts.count(firsts[0]) == SIGNS, "the boards show different frames of one message")
        print(f"fleet: the group's message is on all {SIGNS} boards")
        watch.close()
    finally:
        for process in STARTED:
            if process.poll() is None:
                process.kill()
                process.wait(10)
        network.remove()


def run_in_namespace_observer(namespace, broker_address):
    """A paho client in the first sign's namespace: the test enters it for the connection."""
    CLONE_NEWNET = 0x40000000
    libc = ctypes.CDLL(None, use_errno=True)
    with open(f"/run/netns/{namespace}") as space:
        check(libc.setns(space.fileno(), CLONE_NEWNET) == 0, f"can't enter {namespace}: errno {ctypes.get_errno()}")
    check(wait_until(lambda: port_accepts(1883, broker_address)), "the broker never listened")
    return Observer(address=broker_address)


def main():
    parser = argparse.ArgumentParser()
    for program in ("paneld", "panelsim"):
        parser.add_argument("--" + program, required=True)
    arguments = parser.parse_args()
    missing = [tool for tool in ("mosquitto", "ip", "unshare") if not shutil.which(tool)
               and not os.path.exists("/usr/sbin/" + tool)]
    if importlib.util.find_spec("paho") is None:
        missing.append("the Python module paho.mqtt")
    if os.geteuid() != 0:
        missing.append("root, for the network namespaces")
    if missing:
        print(f"SKIPPED: needs {', '.join(missing)}: {INSTALL}")
        return 1 if os.environ.get("CI") else SKIPPED
    work = tempfile.mkdtemp(prefix="mqtt-fleet-")
    try:
        run(arguments, work)
    except Failure as failure:
        print(f"FAIL: fleet: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
