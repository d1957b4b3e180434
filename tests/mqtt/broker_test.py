#!/usr/bin/env python3
"""paneld's MQTT room against a real broker.

Debian's mosquitto runs on a loopback port with a password file (and, in the TLS case, a
certificate made here with openssl); real clients (Python's paho, mosquitto_pub) publish and
watch. The room runs inside mqtt_driver, which links it with a recording command hook and
offers what a board loop would offer, read from its standard input:

    broker_test.py --driver PATH --case NAME

The test runs itself again in a network namespace of its own (unshare -n, as root), so that
nothing but its own loopback is reached. Exit status 0 when every check passed, 1 on a failure,
77 (skipped) when a tool is missing outside CI; under CI (the CI variable set) a missing tool
is a failure.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True   # nothing written into the source tree
from mqtt_support import (PASSWORD, PORT, STARTED, USER, WAIT_S, Broker, Failure, Observer, check,
                          check_png_shows, frame_of, retained_now, wait_until)

SKIPPED = 77
INSTALL = "apt-get install mosquitto mosquitto-clients python3-paho-mqtt python3-jinja2 python3-pil openssl util-linux"
TLS_PORT = 8883
PROXY_PORT = 1884
BOARD = "sign.local"
NODE = "sign_local"
PREFIX = "paneld/" + NODE
KEYS = ["DVD 2", "DVD 5", "TV 2", "TV OK", "TV/DVD OK", "Repeat"]


def missing_tools():
    missing = [tool for tool in ("mosquitto", "mosquitto_passwd", "mosquitto_pub", "openssl", "unshare", "ip")
               if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool)]
    for module in ("paho.mqtt.client", "jinja2", "PIL"):
        try:
            __import__(module)
        except ImportError:
            missing.append("the Python module " + module)
    if os.geteuid() != 0:
        missing.append("root, for a network namespace of its own")
    return missing


# --- The room in its driver --------------------------------------------------------------------

class Driver:
    """mqtt_driver in the background: commands it records, what it says on standard error."""

    def __init__(self, path, arguments, board=BOARD):
        self.commands = []
        self.said = []
        self.progress = []
        self.changed = threading.Condition()
        self.process = subprocess.Popen([path, *arguments, board], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, encoding="utf-8", errors="replace")
        STARTED.append(self.process)
        threading.Thread(target=self._read, args=(self.process.stdout, True), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, False), daemon=True).start()

    def _read(self, stream, output):
        for line in stream:
            with self.changed:
                if output and line.startswith("{"):
                    self.commands.append(json.loads(line))
                elif output:
                    self.progress.append(line)
                else:
                    self.said.append(line)
                self.changed.notify_all()

    def wait_for(self, predicate, what, timeout=WAIT_S):
        with self.changed:
            if not self.changed.wait_for(predicate, timeout):
                raise Failure(f"{what}; the driver said: {''.join(self.said)}")

    def wait_commands(self, count, what=None):
        self.wait_for(lambda: len(self.commands) >= count, what or f"not {count} commands: {self.commands}")
        return list(self.commands)

    def wait_said(self, text, count=1):
        self.wait_for(lambda: sum(text in line for line in self.said) >= count, f"the driver never said '{text}'")

    def offer(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def offer_state(self, state):
        self.offer("state " + json.dumps(state))

    def offer_frame(self, frame):
        self.offer("screen " + frame.hex())

    def stop(self):
        self.process.stdin.close()
        status = self.process.wait(15)
        return status

    def kill(self):
        self.process.kill()
        self.process.wait(10)


def driver_arguments(port=PORT, *more):
    return [f"--mqtt=127.0.0.1:{port}", f"--mqtt-user={USER}", f"--mqtt-password-file={PASSWORD_FILE}", *more]


def online(observer, prefix=PREFIX):
    return observer.wait_on(prefix + "/availability", what=f"{prefix} never came online")[-1]


def stats(link="up", frames=1, showing=None, last_key=None, round_trip_ms=12.5, resends=0):
    return {"board": BOARD, "link": link, "frames_sent": frames, "frames_acknowledged": frames, "resends": resends,
            "round_trip_ms": round_trip_ms, "last_key": last_key, "showing": showing or {"kind": "app", "name": "clock"}}


# --- The cases -------------------------------------------------------------------------------

def case_commands(context):
    """Every subscribed topic reaches the command hook; refused payloads are answered on
    PREFIX/error and the room goes on; retained commands are not replayed, retained apps are."""
    Broker(context.work).start()
    watch = Observer()
    watch.publish(f"{PREFIX}/apps/kept/set", json.dumps({"text": "kept app"}), retain=True)
    watch.publish(f"{PREFIX}/notify", json.dumps({"text": "old news"}), retain=True)
    driver = Driver(context.driver, driver_arguments(PORT, "--mqtt-group=panels/all"))
    online(watch)
    first = driver.wait_commands(1)[0]
    check(first["kind"] == "app_set" and first["app"] == "kept", f"the retained app came as {first}")

    sent = [
        (f"{PREFIX}/notify", '{"text": "a body", "duration": 3}', "notify", "", {"text": "a body", "duration": 3}),
        ("panels/all/notify", "to the whole fleet", "notify", "", {"text": "to the whole fleet"}),
        (f"{PREFIX}/apps/clock/set", '{"text": "clock app"}', "app_set", "clock", {"text": "clock app"}),
        (f"{PREFIX}/apps/clock/set", "", "app_delete", "clock", None),
        (f"{PREFIX}/next", "", "next", "", None),
        (f"{PREFIX}/previous", "PRESS", "previous", "", None),
        (f"{PREFIX}/dismiss", "PRESS", "dismiss", "", None),
    ]
    for topic, payload, *_ in sent:
        watch.publish(topic, payload)
    # A plain text from the command-line client, at QoS 1.
    subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(PORT), "-u", USER, "-P", PASSWORD, "-q", "1",
                    "-t", f"{PREFIX}/notify", "-m", "Grüße \"vom\" Board ✓"], check=True)
    commands = driver.wait_commands(1 + len(sent) + 1)[1:]
    expected = [(topic, kind, app, body) for topic, _, kind, app, body in sent]
    expected.append((f"{PREFIX}/notify", "notify", "", {"text": "Grüße \"vom\" Board ✓"}))
    for command, (topic, kind, app, body) in zip(commands, expected):
        check(command["topic"] == topic and command["kind"] == kind and command["app"] == app,
              f"{topic} came as {command}")
        if body is None:
            check(command["body"] == "", f"{topic} carried a body: {command}")
        else:
            check(json.loads(command["body"]) == body, f"{topic} carried {command['body']}, not {body}")

    refused = [
        (f"{PREFIX}/notify", '{"duration": 3}', "text: a string is needed"),
        (f"{PREFIX}/notify", b"\xff\xfe", "The text is not UTF-8: byte 0 (0xff) begins no character."),
        (f"{PREFIX}/notify", "x" * 70000, "the payload is 70000 bytes, more than 65536"),
        (f"{PREFIX}/apps/news/set", "not json", "the body is not a JSON object"),
        ("panels/all/notify", '{"text": 5}', "text: a string is needed"),
    ]
    for topic, payload, _ in refused:
        watch.publish(topic, payload)
    errors = watch.wait_on(f"{PREFIX}/error", len(refused))
    for error, (topic, _, words) in zip(errors, refused):
        check(error.json() == {"topic": topic, "error": words}, f"the answer to {topic} was {error.payload}")
        check(not error.retain, "an error was retained")
    # Beyond the largest packet the broker sends paneld nothing at all; the room goes on.
    watch.publish(f"{PREFIX}/notify", "y" * (1024 * 1024 + 1))
    watch.publish(f"{PREFIX}/notify", "still here")
    last = driver.wait_commands(1 + len(sent) + 2)[-1]
    check(json.loads(last["body"]) == {"text": "still here"}, f"after the refusals came {last}")
    check(all("old news" not in command["body"] for command in driver.commands), "a retained notification was shown")
    check(driver.stop() == 0, "the driver did not end cleanly")


def case_publications(context):
    """availability, state, key and screen: what is retained, when each goes out."""
    Broker(context.work).start()
    watch = Observer()
    driver = Driver(context.driver, driver_arguments())
    check(online(watch).payload == b"online", "availability is not online")
    check(any(m.retain and m.payload == b"online" for m in retained_now(f"{PREFIX}/#")), "online is not retained")

    state_topic = f"{PREFIX}/state"
    first = stats()
    driver.offer_state(first)
    check(watch.wait_on(state_topic)[0].json() == first, "the first state did not go out as offered")
    # Counts alone change nothing that matters; link, last_key and showing each do.
    driver.offer_state(stats(frames=2))
    time.sleep(0.3)
    changes = [stats(frames=3, link="down"),
               stats(frames=4, link="down", last_key={"name": "TV OK", "at": "2026-05-20T10:11:12.345Z"}),
               stats(frames=5, link="down", last_key={"name": "TV OK", "at": "2026-05-20T10:11:12.345Z"},
                     showing={"kind": "notification", "id": 7})]
    for count, change in enumerate(changes, start=2):
        driver.offer_state(change)
        states = watch.wait_on(state_topic, count)
        check([m.json() for m in states] == [first] + changes[:count - 1], f"states went out as {states[-1].payload}")
    check(all(m.retain for m in retained_now(f"{PREFIX}/#") if m.topic == state_topic), "the state is not retained")

    key_topic = f"{PREFIX}/key"
    before = time.time()
    for key in range(len(KEYS)):
        driver.offer(f"key {key}")
    keys = watch.wait_on(key_topic, len(KEYS))
    check([m.json()["key"] for m in keys] == KEYS, f"keys went out as {[m.payload for m in keys]}")
    for message in keys:
        check(not message.retain, "a key report was retained")
        at = message.json()["at"]
        check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", at), f"a key's time reads {at}")
        stamp = time.mktime(time.strptime(at[:19], "%Y-%m-%dT%H:%M:%S")) - time.timezone
        check(before - 2 < stamp < time.time() + 2, f"a key's time {at} is not now")

    screen_topic = f"{PREFIX}/screen"
    patterns = [lambda x, y: (x + y) % 4, lambda x, y: 1, lambda x, y: 2, lambda x, y: (x // 8 + y // 8) % 4]
    driver.offer_frame(frame_of(patterns[0]))
    first_screen = watch.wait_on(screen_topic)[0]
    check_png_shows(first_screen.payload, patterns[0])
    # Three more within the second: only the newest goes out, a second after the first.
    for pattern in patterns[1:]:
        driver.offer_frame(frame_of(pattern))
        time.sleep(0.02)
    second_screen = watch.wait_on(screen_topic, 2)[1]
    check_png_shows(second_screen.payload, patterns[3])
    gap = second_screen.at - first_screen.at
    check(gap >= 0.9, f"two screens went out {gap:.3f} s apart")
    # The same frame again is no news; the next different one is.
    driver.offer_frame(frame_of(patterns[3]))
    time.sleep(1.2)
    driver.offer_frame(frame_of(patterns[0]))
    screens = watch.wait_on(screen_topic, 3)
    check_png_shows(screens[2].payload, patterns[0])
    check(any(m.topic == screen_topic and m.retain for m in retained_now(f"{PREFIX}/#")), "the screen is not retained")

    check(driver.stop() == 0, "the driver did not end cleanly")
    watch.wait_for(lambda o: o.on(f"{PREFIX}/availability")[-1].payload == b"offline", "no offline at the stop")
    check(any(m.payload == b"offline" for m in retained_now(f"{PREFIX}/#")), "offline is not retained")

    # A paneld that vanishes: the broker says offline for it (the will).
    vanishing = Driver(context.driver, driver_arguments(), board="vanishing")
    online(watch, "paneld/vanishing")
    vanishing.kill()
    watch.wait_for(lambda o: o.on("paneld/vanishing/availability")[-1].payload == b"offline", "no will")

    # The state goes out again, unchanged, at least every --refresh seconds (paneld: 60).
    refreshing = Driver(context.driver, driver_arguments(PORT, "--refresh=1"), board="refreshing")
    online(watch, "paneld/refreshing")
    refreshing.offer_state(first)
    states = watch.wait_on("paneld/refreshing/state", 3, timeout=5)
    check(states[2].at - states[0].at >= 1.8, "the state was refreshed more often than asked")
    check(refreshing.stop() == 0, "the refreshing driver did not end cleanly")


# The discovery schema of each platform, field for field as Home Assistant documents it:
# the fields every MQTT entity may have, and each platform's own, with their types.
TEMPLATE = str
COMMON_FIELDS = {
    "availability": list, "availability_mode": str, "availability_template": TEMPLATE, "availability_topic": str,
    "device": dict, "enabled_by_default": bool, "encoding": str, "entity_category": str, "icon": str,
    "json_attributes_template": TEMPLATE, "json_attributes_topic": str, "name": str, "object_id": str,
    "origin": dict, "payload_available": str, "payload_not_available": str, "qos": int, "unique_id": str,
}
PLATFORMS = {
    "notify": ({"command_topic"}, {"command_template": TEMPLATE, "command_topic": str, "retain": bool}),
    "text": ({"command_topic"}, {"command_template": TEMPLATE, "command_topic": str, "max": int, "min": int,
                                 "mode": str, "pattern": str, "retain": bool, "state_topic": str,
                                 "value_template": TEMPLATE}),
    "button": ({"command_topic"}, {"command_topic": str, "device_class": str, "payload_press": str, "retain": bool}),
    "event": ({"state_topic", "event_types"}, {"state_topic": str, "event_types": list, "device_class": str,
                                               "value_template": TEMPLATE}),
    "sensor": ({"state_topic"}, {"state_topic": str, "device_class": str, "expire_after": int,
                                 "force_update": bool, "state_class": str, "unit_of_measurement": str,
                                 "value_template": TEMPLATE, "suggested_display_precision": int}),
    "binary_sensor": ({"state_topic"}, {"state_topic": str, "device_class": str, "expire_after": int,
                                        "force_update": bool, "off_delay": int, "payload_off": str,
                                        "payload_on": str, "value_template": TEMPLATE}),
    "image": ({"image_topic"}, {"image_topic": str, "content_type": str, "image_encoding": str,
                                "url_topic": str, "url_template": TEMPLATE}),
}
DEVICE_FIELDS = {"identifiers": list, "name": str, "model": str, "sw_version": str, "manufacturer": str,
                 "hw_version": str, "suggested_area": str, "configuration_url": str, "connections": list,
                 "via_device": str}
ORIGIN_FIELDS = {"name": str, "sw_version": str, "support_url": str}
ENTITY_CATEGORIES = {"config", "diagnostic"}


def check_fields(what, fields, allowed, required):
    for name in required:
        check(name in fields, f"{what} lacks {name}")
    for name, value in fields.items():
        check(name in allowed, f"{what} has {name}, which its schema does not know")
        check(isinstance(value, allowed[name]) and not (allowed[name] is int and isinstance(value, bool)),
              f"{what}'s {name} is {value!r}, not a {allowed[name].__name__}")


def check_config(topic, config):
    parts = topic.split("/")
    check(len(parts) == 5 and parts[0] == "homeassistant" and parts[4] == "config", f"{topic} is no config topic")
    component, node, object_id = parts[1:4]
    check(component in PLATFORMS, f"{topic}: {component} is no platform")
    check(node == NODE and re.fullmatch(r"[A-Za-z0-9_-]+", object_id), f"{topic}: bad node or object id")
    required, own = PLATFORMS[component]
    check_fields(topic, config, {**COMMON_FIELDS, **own}, required | {"unique_id", "device", "availability_topic"})
    check_fields(topic + " device", config["device"], DEVICE_FIELDS, {"identifiers", "name", "model", "sw_version"})
    check_fields(topic + " origin", config["origin"], ORIGIN_FIELDS, {"name"})
    check(config["unique_id"] == f"paneld_{NODE}_{object_id}", f"{topic}: unique_id {config['unique_id']}")
    check(config["availability_topic"] == f"{PREFIX}/availability", f"{topic}: availability elsewhere")
    check(config.get("entity_category", "diagnostic") in ENTITY_CATEGORIES, f"{topic}: entity_category")
    return component, object_id


def render(template, **values):
    """A template as Home Assistant renders it (Jinja, with its to_json filter)."""
    import jinja2
    environment = jinja2.Environment()
    environment.filters["to_json"] = lambda value: json.dumps(value, ensure_ascii=False)
    return environment.from_string(template).render(**values)


def case_discovery(context):
    """Each entity's config follows its platform's schema, and every topic in it works: what
    Home Assistant would publish reaches the command hook, what it reads comes out right.
    --unregister removes them all."""
    Broker(context.work).start()
    watch = Observer()
    driver = Driver(context.driver, driver_arguments(PORT, "--ha-discovery"))
    online(watch)
    watch.wait_for(lambda o: len([m for m in o.messages if m.topic.startswith("homeassistant/")]) >= 10,
                   "not ten discovery configs")
    configs = {m.topic: m for m in watch.messages if m.topic.startswith("homeassistant/")}
    check(len(configs) == 10, f"{len(configs)} configs: {sorted(configs)}")
    check(all(m.retain for m in retained_now("homeassistant/#")), "a config is not retained")
    entities = {}
    for topic, message in configs.items():
        config = message.json()
        entities[check_config(topic, config)] = config
    check(len({json.dumps(c["device"], sort_keys=True) for c in entities.values()}) == 1, "the devices differ")
    device = next(iter(entities.values()))["device"]
    check(device["name"] == BOARD and device["identifiers"] == [f"paneld_{NODE}"], f"device {device}")
    check(sorted(entities) == sorted([("notify", "notify"), ("text", "message"), ("button", "next"),
                                      ("button", "previous"), ("button", "dismiss"), ("event", "remote"),
                                      ("sensor", "round_trip"), ("sensor", "resends"), ("binary_sensor", "link"),
                                      ("image", "screen")]), f"the entities are {sorted(entities)}")

    # What Home Assistant publishes: the command topics and payloads of its entities.
    typed = "Hallo \"Welt\" ✓"
    notify = entities[("notify", "notify")]
    text = entities[("text", "message")]
    watch.publish(notify["command_topic"], render(notify["command_template"], value=typed))
    watch.publish(text["command_topic"], render(text["command_template"], value=typed))
    for name in ("next", "previous", "dismiss"):
        button = entities[("button", name)]
        watch.publish(button["command_topic"], button.get("payload_press", "PRESS"))
    commands = driver.wait_commands(5)
    check([c["kind"] for c in commands] == ["notify", "app_set", "next", "previous", "dismiss"], f"{commands}")
    check(json.loads(commands[0]["body"]) == {"text": typed}, f"notify became {commands[0]}")
    check(commands[1]["app"] == "message" and json.loads(commands[1]["body"]) == {"text": typed}, f"{commands[1]}")

    # What Home Assistant reads: each value template on what the room publishes.
    event = entities[("event", "remote")]
    check(event["event_types"] == KEYS, f"event types {event['event_types']}")
    driver.offer("key 4")
    key = watch.wait_on(event["state_topic"])[0]
    fired = json.loads(render(event["value_template"], value_json=key.json(), value=key.payload.decode()))
    check(fired["event_type"] == "TV/DVD OK" and fired["event_type"] in event["event_types"], f"event {fired}")
    for link, shown in (("up", "ON"), ("down", "OFF")):
        driver.offer_state(stats(link=link, round_trip_ms=12.5, resends=3))
        state = watch.wait_for(lambda o: any(m.json()["link"] == link for m in o.on(f"{PREFIX}/state")),
                               f"no state with link {link}")
        state = [m for m in watch.on(f"{PREFIX}/state") if m.json()["link"] == link][-1].json()
        binary = entities[("binary_sensor", "link")]
        check(entities[("sensor", "round_trip")]["state_topic"] == f"{PREFIX}/state", "the round trip reads elsewhere")
        check(render(binary["value_template"], value_json=state) == binary["payload_" + shown.lower()],
              f"link {link} reads as {render(binary['value_template'], value_json=state)}")
        check(render(entities[("sensor", "round_trip")]["value_template"], value_json=state) == "12.5", "round trip")
        check(render(entities[("sensor", "resends")]["value_template"], value_json=state) == "3", "resends")
    image = entities[("image", "screen")]
    check(image["content_type"] == "image/png", "the image is not said to be PNG")
    driver.offer_frame(frame_of(lambda x, y: 3 if x < 40 else 1))
    check_png_shows(watch.wait_on(image["image_topic"])[0].payload, lambda x, y: 3 if x < 40 else 1)

    # --unregister: the configs go, the running board's availability stays.
    unregister = subprocess.run([context.driver, *driver_arguments(PORT, "--ha-discovery", "--unregister"), BOARD],
                                capture_output=True, text=True, timeout=30)
    check(unregister.returncode == 0, f"--unregister: status {unregister.returncode}, {unregister.stderr}")
    check("removed the 10 Home Assistant configs of sign.local under homeassistant/" in unregister.stdout,
          f"--unregister said: {unregister.stdout}")
    left = [m.topic for m in retained_now("homeassistant/#")]
    check(left == [], f"configs left after --unregister: {left}")
    check([m.payload for m in retained_now(f"{PREFIX}/#") if m.topic.endswith("/availability")] == [b"online"],
          "--unregister changed the board's availability")
    check(driver.stop() == 0, "the driver did not end cleanly")


def case_reconnect(context):
    """The broker stopped and started again: the room tries again, soon and then less often,
    and once back within 5 s everything retained is back and commands arrive again."""
    broker = Broker(context.work).start()
    watch = Observer()
    driver = Driver(context.driver, driver_arguments(PORT, "--ha-discovery"))
    online(watch)
    driver.offer_state(stats())
    driver.offer_frame(frame_of(lambda x, y: 1))
    watch.wait_on(f"{PREFIX}/screen")
    watch.close()

    broker.stop()
    driver.wait_said("MQTT: lost the connection to 127.0.0.1:1883")
    lost_at = time.monotonic()
    # While it is away the room takes what the loop offers, and tries again: a stand-in that
    # takes each connection and closes it shows when.
    attempts = []
    with socket.socket() as stand_in:
        stand_in.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        stand_in.bind(("127.0.0.1", PORT))
        stand_in.listen(8)
        stand_in.settimeout(0.2)
        driver.offer_state(stats(link="down"))
        driver.offer_frame(frame_of(lambda x, y: 2))
        while time.monotonic() - lost_at < 4.5:
            try:
                connection, _ = stand_in.accept()
                attempts.append(time.monotonic())
                connection.close()
            except socket.timeout:
                pass
    check(len(attempts) >= 3, f"only {len(attempts)} tries in 4.5 s")
    check(attempts[0] - lost_at <= 1.0, f"the first try came {attempts[0] - lost_at:.2f} s after the loss")
    gaps = [later - earlier for earlier, later in zip(attempts, attempts[1:])]
    check(all(later >= 1.4 * earlier for earlier, later in zip(gaps, gaps[1:])), f"the waits do not grow: {gaps}")

    broker.start()
    back_at = time.monotonic()
    watch = Observer()
    watch.wait_for(lambda o: any(m.payload == b"online" for m in o.on(f"{PREFIX}/availability")), "not online again",
                   timeout=6)
    watch.wait_for(lambda o: len([m for m in o.messages if m.topic.startswith("homeassistant/")]) >= 10,
                   "the configs did not come back", timeout=6)
    state = watch.wait_on(f"{PREFIX}/state", timeout=6)[-1]
    check(state.json()["link"] == "down", "the state offered while away was not the one published")
    check_png_shows(watch.wait_on(f"{PREFIX}/screen", timeout=6)[-1].payload, lambda x, y: 2)
    took = max(m.at for m in watch.messages) - back_at
    check(took <= 5.0, f"back after {took:.2f} s")
    print(f"reconnected and republished {took:.2f} s after the broker was back")
    retained = {m.topic for m in retained_now(f"{PREFIX}/#")} | {m.topic for m in retained_now("homeassistant/#")}
    for topic in (f"{PREFIX}/availability", f"{PREFIX}/state", f"{PREFIX}/screen"):
        check(topic in retained, f"{topic} is not retained after the restart")
    watch.publish(f"{PREFIX}/next", "")
    check(driver.wait_commands(1)[-1]["kind"] == "next", "no command after the restart")
    check(driver.stop() == 0, "the driver did not end cleanly")


class DuplicatingProxy:
    """Between the room and the broker: sends the first QoS 1 PUBLISH on topic to the room a
    second time with the DUP flag, as a broker does that missed the acknowledgement, and keeps
    the room's second PUBACK for it from the broker."""

    def __init__(self, topic, port, broker_port):
        self.topic = topic.encode()
        self.duplicated = 0
        self.duplicated_id = None
        self.acks_seen = 0
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(1)
        self.broker_port = broker_port
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        room, _ = self.listener.accept()
        broker = socket.create_connection(("127.0.0.1", self.broker_port))
        threading.Thread(target=self._pump, args=(broker, room, self._to_room), daemon=True).start()
        self._pump(room, broker, self._to_broker)

    @staticmethod
    def _packets(source):
        """Whole MQTT packets: the fixed header's byte, the remaining length, the rest."""
        buffer = b""
        while True:
            while True:
                if len(buffer) >= 2:
                    length, shift, at = 0, 0, 1
                    while at < len(buffer) and at <= 4:
                        length |= (buffer[at] & 0x7F) << shift
                        shift += 7
                        at += 1
                        if buffer[at - 1] & 0x80 == 0:
                            break
                    else:
                        at = None
                    if at is not None and buffer[at - 1] & 0x80 == 0 and len(buffer) >= at + length:
                        yield buffer[:at + length], buffer[at:at + length]
                        buffer = buffer[at + length:]
                        continue
                break
            data = source.recv(65536)
            if not data:
                return
            buffer += data

    def _pump(self, source, target, change):
        try:
            for packet, body in self._packets(source):
                for out in change(packet, body):
                    target.sendall(out)
        except OSError:
            pass
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _to_room(self, packet, body):
        if packet[0] & 0xF0 == 0x30 and (packet[0] >> 1) & 3 == 1 and self.duplicated == 0:
            topic_length = int.from_bytes(body[:2], "big")
            if body[2:2 + topic_length] == self.topic:
                self.duplicated += 1
                self.duplicated_id = body[2 + topic_length:4 + topic_length]
                return [packet, bytes([packet[0] | 0x08]) + packet[1:]]
        return [packet]

    def _to_broker(self, packet, body):
        if packet[0] & 0xF0 == 0x40 and self.duplicated_id is not None and body[:2] == self.duplicated_id:
            self.acks_seen += 1
            if self.acks_seen > 1:
                return []
        return [packet]


def case_duplicates(context):
    """A QoS 1 message delivered twice within a connection is shown once; the same text sent
    again as a message of its own is shown again."""
    Broker(context.work).start()
    proxy = DuplicatingProxy(f"{PREFIX}/notify", PROXY_PORT, PORT)
    watch = Observer()
    driver = Driver(context.driver, driver_arguments(PROXY_PORT))
    online(watch)
    watch.publish(f"{PREFIX}/notify", "once")
    watch.publish(f"{PREFIX}/notify", "after")
    commands = driver.wait_commands(2)
    check(proxy.duplicated == 1, "the proxy sent nothing twice")
    check([json.loads(c["body"])["text"] for c in commands] == ["once", "after"], f"shown: {commands}")
    watch.publish(f"{PREFIX}/notify", "once")
    check(json.loads(driver.wait_commands(3)[2]["body"])["text"] == "once", "the second 'once' was not shown")
    time.sleep(0.2)
    check(len(driver.commands) == 3, f"shown: {driver.commands}")
    check(proxy.acks_seen == 2, f"the room acknowledged the duplicate {proxy.acks_seen - 1} times")
    check(driver.stop() == 0, "the driver did not end cleanly")


def make_certificates(work, name):
    """A certificate authority and a server certificate for 127.0.0.1 that it signed."""
    ca_key, ca = os.path.join(work, name + "-ca.key"), os.path.join(work, name + "-ca.crt")
    key, request, cert = (os.path.join(work, name + ending) for ending in ("-server.key", "-server.csr", "-server.crt"))
    extensions = os.path.join(work, name + "-extensions")
    with open(extensions, "w") as file:
        file.write("subjectAltName=IP:127.0.0.1\n")
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
                    "-days", "2", "-subj", f"/CN={name} test authority"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
                    "-subj", "/CN=127.0.0.1"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", extensions], **quiet)
    return {"ca": ca, "cert": cert, "key": key}


def case_tls(context):
    """TLS to the broker, trusting the test's own authority (on 8883, the default with
    --mqtt-tls-ca); a broker whose certificate that authority did not sign is refused."""
    tls = make_certificates(context.work, "trusted")
    other = make_certificates(context.work, "other")
    Broker(context.work, TLS_PORT, tls).start()
    watch = Observer(port=TLS_PORT, tls_ca=tls["ca"])
    arguments = ["--mqtt=127.0.0.1", f"--mqtt-user={USER}", f"--mqtt-password-file={PASSWORD_FILE}",
                 f"--mqtt-tls-ca={tls['ca']}"]
    driver = Driver(context.driver, arguments)
    online(watch)
    subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(TLS_PORT), "--cafile", tls["ca"], "-u", USER,
                    "-P", PASSWORD, "-q", "1", "-t", f"{PREFIX}/notify", "-m", "over TLS"], check=True)
    check(json.loads(driver.wait_commands(1)[0]["body"]) == {"text": "over TLS"}, "no command over TLS")
    driver.offer_state(stats())
    watch.wait_on(f"{PREFIX}/state")

    stranger = Driver(context.driver, arguments[:3] + [f"--mqtt-tls-ca={other['ca']}"], board="stranger")
    stranger.wait_said("MQTT: can't connect to 127.0.0.1:8883: ")
    check(not watch.on("paneld/stranger/availability"), "a board that trusts another authority got in")
    check(stranger.stop() == 0, "the refused driver did not end cleanly")
    check(driver.stop() == 0, "the driver did not end cleanly")


def case_credentials(context):
    """A wrong password: the broker's refusal is said once however often the room tries again."""
    broker = Broker(context.work).start()
    wrong = os.path.join(context.work, "wrong-password")
    with open(wrong, "w") as file:
        file.write("not the password\n")
    driver = Driver(context.driver, ["--mqtt=127.0.0.1:1883", f"--mqtt-user={USER}", f"--mqtt-password-file={wrong}"])
    driver.wait_said("MQTT: can't connect to 127.0.0.1:1883: the broker refused: Not authorized")
    check(wait_until(lambda: broker.log_text().count("not authorised") >= 3, timeout=WAIT_S),
          "the room did not try again")
    said = [line for line in driver.said if "can't connect" in line]
    check(len(said) == 1, f"the refusal was said {len(said)} times")
    check(driver.stop() == 0, "the driver did not end cleanly")


def offer_flood(driver, rounds):
    """What a busy board loop offers: states, frames and keys, as fast as the pipe takes them.
    A room that made the loop wait would stop reading, and these writes would block."""
    def flood():
        for number in range(rounds):
            driver.offer_state(stats(frames=number, showing={"kind": "text", "text": "x" * 500, "n": number}))
            driver.offer_frame(frame_of(lambda x, y: (x + y + number) % 4))
            driver.offer(f"key {number % len(KEYS)}")
    writer = threading.Thread(target=flood, daemon=True)
    writer.start()
    writer.join(WAIT_S * 3)
    check(not writer.is_alive(), "the room made the loop wait: its offers stopped being taken")


def case_stalled(context):
    """A broker that takes the connection and answers nothing, and a broker that stops
    reading: the loop's offers never wait, and a stop ends within its bounds."""
    with socket.socket() as silent:
        silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        silent.bind(("127.0.0.1", PORT))
        silent.listen(8)
        driver = Driver(context.driver, driver_arguments())
        connection, _ = silent.accept()
        offer_flood(driver, 2000)
        closed_at = time.monotonic()
        check(driver.stop() == 0, "the driver did not end cleanly before a silent broker")
        check(time.monotonic() - closed_at < 5, "the stop waited for a silent broker")
        connection.close()

    broker = Broker(context.work).start()
    watch = Observer()
    driver = Driver(context.driver, driver_arguments())
    online(watch)
    broker.process.send_signal(signal.SIGSTOP)
    try:
        offer_flood(driver, 2000)
        closed_at = time.monotonic()
        check(driver.stop() == 0, "the driver did not end cleanly before a stopped broker")
        took = time.monotonic() - closed_at
        check(took < 8, f"the stop took {took:.1f} s before a stopped broker")
    finally:
        broker.process.send_signal(signal.SIGCONT)


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}


# --- Running ---------------------------------------------------------------------------------

class Context:
    def __init__(self, driver, work):
        self.driver, self.work = driver, work


def run_case(arguments):
    global PASSWORD_FILE
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="mqtt-test-")
    PASSWORD_FILE = os.path.join(work, "password")
    with open(PASSWORD_FILE, "w") as file:
        file.write(PASSWORD + "\n")
    try:
        CASES[arguments.case](Context(arguments.driver, work))
    except Failure as failure:
        print(f"FAIL: {arguments.case}: {failure}", file=sys.stderr)
        return 1
    finally:
        # Whatever this case started ends with it: the brokers and the drivers.
        for process in STARTED:
            if process.poll() is None:
                process.kill()
                process.wait(10)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{arguments.case}: passed")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--in-namespace", action="store_true")
    arguments = parser.parse_args()
    if arguments.in_namespace:
        return run_case(arguments)
    missing = missing_tools()
    if missing:
        print(f"SKIPPED: needs {', '.join(missing)}: {INSTALL}")
        return 1 if os.environ.get("CI") else SKIPPED
    command = ["unshare", "-n", sys.executable, os.path.abspath(__file__), *sys.argv[1:], "--in-namespace"]
    return subprocess.run(command).returncode


PASSWORD_FILE = None

if __name__ == "__main__":
    sys.exit(main())
