#!/usr/bin/env python3
"""paneld over MQTT: from a notification's publish to the board's first frame of it.

    bench/mqtt/mqtt_bench.py --paneld build/bin/paneld --panelsim build/bin/panelsim [--rounds N]

Two network namespaces of the benchmark's own, joined by a veth pair: "near" holds the broker
(mosquitto on 127.0.0.1:1883), paneld (`paneld --mqtt=127.0.0.1:1883 --http=127.0.0.1:8090
198.18.0.2`) and this client; "far" holds the board (`panelsim --ack=now --quiet --log
198.18.0.2`), which acknowledges every frame at once and logs it as it takes it. One round
publishes {"text": "mN", "hold": true} to PREFIX/notify at QoS 1 and waits for the board's next
frame, then publishes PREFIX/dismiss and waits for the frame after it. The baseline, in the same
run and interleaved round by round: the same notification as POST /api/notify and the dismissal
as POST /api/dismiss. It reports p50 and p99 of each and their ratios (MQTT / HTTP); the exit
status is 1 when MQTT's p99 is above 100 ms.
"""
import argparse
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "mqtt"))
from mqtt_support import PASSWORD, STARTED, USER, Broker, Observer, check, port_accepts, wait_until  # noqa: E402

NEAR, FAR = "198.18.0.1", "198.18.0.2"
HTTP_PORT = 8090
PREFIX = "paneld/" + FAR.replace(".", "_")
TARGET_P99_MS = 100.0
WAIT_S = 10


def ip(*arguments):
    subprocess.run(["ip", *arguments], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_network(tag):
    near, far = f"mqttbench-{tag}-near", f"mqttbench-{tag}-far"
    ip("netns", "add", near)
    ip("netns", "add", far)
    ip("link", "add", f"mb{tag}a", "netns", near, "type", "veth", "peer", "name", f"mb{tag}b", "netns", far)
    ip("-n", near, "addr", "add", NEAR + "/24", "dev", f"mb{tag}a")
    ip("-n", far, "addr", "add", FAR + "/24", "dev", f"mb{tag}b")
    for space, link in ((near, f"mb{tag}a"), (far, f"mb{tag}b")):
        ip("-n", space, "link", "set", "lo", "up")
        ip("-n", space, "link", "set", link, "up")
    return near, far


class BoardFrames:
    """The board's log, read as it comes: the moment each frame was taken."""

    def __init__(self, process):
        self.frames = queue.Queue()
        threading.Thread(target=self._read, args=(process.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            if "kind=frame" in line and line.startswith("recv"):
                self.frames.put(time.monotonic())

    def drain(self):
        while not self.frames.empty():
            self.frames.get_nowait()

    def next_after(self, moment):
        while True:
            taken = self.frames.get(timeout=WAIT_S)
            if taken >= moment:
                return taken


def post(path, body=b""):
    request = urllib.request.Request(f"http://127.0.0.1:{HTTP_PORT}{path}", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=WAIT_S) as answer:
        answer.read()


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * (len(ordered) - 1) + 0.5))]


def measure(arguments, work):
    broker = Broker(work)
    broker.start()
    board = subprocess.Popen(["ip", "netns", "exec", arguments.far, arguments.panelsim, "--ack=now", "--quiet",
                              "--log", FAR], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    STARTED.append(board)
    frames = BoardFrames(board)
    password_file = os.path.join(work, "password")
    with open(password_file, "w") as file:
        file.write(PASSWORD + "\n")
    paneld = subprocess.Popen([arguments.paneld, "--mqtt=127.0.0.1:1883", f"--mqtt-user={USER}",
                               f"--mqtt-password-file={password_file}", f"--http=127.0.0.1:{HTTP_PORT}", FAR],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    STARTED.append(paneld)
    watch = Observer([PREFIX + "/availability"])
    watch.wait_on(PREFIX + "/availability", what="paneld never came online")
    check(wait_until(lambda: port_accepts(HTTP_PORT)), "paneld's API never listened")

    def over_mqtt(round_number):
        watch.publish(PREFIX + "/notify", json.dumps({"text": f"m{round_number}", "hold": True}))

    def over_http(round_number):
        post("/api/notify", json.dumps({"text": f"h{round_number}", "hold": True}).encode())

    dismissals = {over_mqtt: lambda: watch.publish(PREFIX + "/dismiss", ""), over_http: lambda: post("/api/dismiss")}
    took = {over_mqtt: [], over_http: []}
    for round_number in range(arguments.rounds):
        for send in (over_mqtt, over_http):
            frames.drain()
            start = time.monotonic()
            send(round_number)
            took[send].append((frames.next_after(start) - start) * 1000)
            after = time.monotonic()
            dismissals[send]()
            frames.next_after(after)
    watch.close()
    return took[over_mqtt], took[over_http]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--paneld", required=True)
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--rounds", type=int, default=1000)
    parser.add_argument("--near")
    parser.add_argument("--far")
    arguments = parser.parse_args()
    if arguments.near is None:
        near, far = make_network(os.getpid() % 100000)
        try:
            command = ["ip", "netns", "exec", near, sys.executable, os.path.abspath(__file__), *sys.argv[1:],
                       "--near", near, "--far", far]
            return subprocess.run(command).returncode
        finally:
            for space in (near, far):
                subprocess.run(["ip", "netns", "del", space], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="mqtt-bench-")
    try:
        mqtt, http = measure(arguments, work)
    finally:
        for process in STARTED:
            if process.poll() is None:
                process.kill()
                process.wait(10)
    print(f"{arguments.rounds} rounds, publish or POST to the board's first frame of it:")
    print(f"{'':10}{'p50 ms':>10}{'p99 ms':>10}")
    for name, values in (("MQTT", mqtt), ("HTTP", http)):
        print(f"{name:10}{percentile(values, 0.5):10.2f}{percentile(values, 0.99):10.2f}")
    print(f"{'MQTT/HTTP':10}{percentile(mqtt, 0.5) / percentile(http, 0.5):10.3f}"
          f"{percentile(mqtt, 0.99) / percentile(http, 0.99):10.3f}")
    return 0 if percentile(mqtt, 0.99) <= TARGET_P99_MS else 1


if __name__ == "__main__":
    sys.exit(main())
