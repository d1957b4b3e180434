"""What the MQTT tests and the MQTT benchmark share: Debian's mosquitto started on a port of
its own, a paho client that watches and publishes, frames and their PNGs. Every process
started here is listed in STARTED, so that whoever runs a case can end them all by their ids.
"""
import io
import json
import os
import shutil
import socket
import subprocess
import threading
import time

try:
    import paho.mqtt.client as mqtt
except ImportError:
    mqtt = None

PORT = 1883
USER, PASSWORD = "paneld", "board pass"
WAIT_S = 10
COLOURS = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 0)]
STARTED = []   # every process started here or by a case, ended with the case


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def mosquitto_path():
    return shutil.which("mosquitto") or "/usr/sbin/mosquitto"


def wait_until(predicate, timeout=WAIT_S, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


# --- The broker ------------------------------------------------------------------------------

class Broker:
    """mosquitto on 127.0.0.1 with a password file; with tls, a TLS listener instead."""

    def __init__(self, work, port=PORT, tls=None, address="127.0.0.1"):
        self.work, self.port, self.tls, self.address = work, port, tls, address
        self.process = None
        self.log = os.path.join(work, f"mosquitto-{port}.log")
        self.config = os.path.join(work, f"mosquitto-{port}.conf")
        passwords = os.path.join(work, "passwords")
        if not os.path.exists(passwords):
            subprocess.run(["mosquitto_passwd", "-b", "-c", passwords, USER, PASSWORD], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lines = [f"listener {port} {address}", "allow_anonymous false", f"password_file {passwords}",
                 "persistence false", f"log_dest file {self.log}", "log_type all",
                 # Small packets go out at once, as a broker for a sign should send them.
                 "set_tcp_nodelay true"]
        if tls:
            lines += [f"cafile {tls['ca']}", f"certfile {tls['cert']}", f"keyfile {tls['key']}"]
        if os.geteuid() == 0:
            lines.append("user root")   # the test's files are root's own
        with open(self.config, "w") as config:
            config.write("\n".join(lines) + "\n")

    def start(self):
        self.process = subprocess.Popen([mosquitto_path(), "-c", self.config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        STARTED.append(self.process)
        check(wait_until(lambda: port_accepts(self.port, self.address)), f"mosquitto never listened on port {self.port}")
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        check(wait_until(lambda: not port_accepts(self.port, self.address)), "mosquitto still listens after its stop")

    def log_text(self):
        try:
            with open(self.log, errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""


def port_accepts(port, address="127.0.0.1"):
    with socket.socket() as probe:
        probe.settimeout(0.5)
        return probe.connect_ex((address, port)) == 0


# --- A watching and publishing client ----------------------------------------------------------

class Message:
    def __init__(self, message):
        self.topic = message.topic
        self.payload = bytes(message.payload)
        self.retain = bool(message.retain)
        self.qos = message.qos
        self.at = time.monotonic()

    def json(self):
        return json.loads(self.payload)


def new_paho_client():
    if hasattr(mqtt, "CallbackAPIVersion"):   # paho 2
        return mqtt.Client(mqtt.CallbackAPIVersion.VERSION1, protocol=mqtt.MQTTv311)
    return mqtt.Client(protocol=mqtt.MQTTv311)


class Observer:
    """A paho client that subscribes to topics and keeps every message it gets."""

    def __init__(self, topics=("#",), port=PORT, tls_ca=None, password=PASSWORD, address="127.0.0.1"):
        self.messages = []
        self.changed = threading.Condition()
        self.subscribed = threading.Event()
        self.client = new_paho_client()
        self.client.username_pw_set(USER, password)
        if tls_ca:
            self.client.tls_set(ca_certs=tls_ca)
        self.client.on_message = self._on_message
        self.client.on_subscribe = lambda *arguments: self.subscribed.set()
        self.client.connect(address, port, 30)
        self.client.loop_start()
        self.client.subscribe([(topic, 1) for topic in topics])
        check(self.subscribed.wait(WAIT_S), "the observer's subscription was not granted")

    def _on_message(self, client, userdata, message):
        with self.changed:
            self.messages.append(Message(message))
            self.changed.notify_all()

    def on(self, topic):
        with self.changed:
            return [message for message in self.messages if message.topic == topic]

    def wait_for(self, predicate, what, timeout=WAIT_S):
        with self.changed:
            if not self.changed.wait_for(lambda: predicate(self), timeout):
                raise Failure(what)

    def wait_on(self, topic, count=1, what=None, timeout=WAIT_S):
        """The messages on topic once there are count of them."""
        self.wait_for(lambda o: len(o.on(topic)) >= count, what or f"no {count} message(s) on {topic}", timeout)
        return self.on(topic)

    def publish(self, topic, payload, qos=1, retain=False):
        info = self.client.publish(topic, payload, qos=qos, retain=retain)
        info.wait_for_publish(WAIT_S)
        check(info.is_published(), f"the broker did not take the publication on {topic}")

    def close(self):
        self.client.disconnect()
        self.client.loop_stop()


def retained_now(topic_filter, port=PORT):
    """The retained messages under topic_filter (ending in /#), known complete by a probe
    published after the subscription: the broker sends what it retains before it."""
    observer = Observer([topic_filter], port=port)
    probe = topic_filter[:-1] + "zz-probe"
    observer.publish(probe, "probe")
    observer.wait_on(probe, what="the probe never came back")
    retained = [message for message in observer.messages if message.retain and message.topic != probe]
    observer.close()
    return retained


def frame_of(pattern):
    """640 frame bytes whose pixel (x, y) has code pattern(x, y)."""
    frame = bytearray(640)
    for y in range(32):
        for x in range(80):
            frame[y * 20 + x // 4] |= pattern(x, y) << (6 - 2 * (x % 4))
    return bytes(frame)


def check_png_shows(png, pattern):
    from PIL import Image
    check(png.startswith(b"\x89PNG\r\n\x1a\n"), "the screen is no PNG")
    picture = Image.open(io.BytesIO(png))
    check(picture.size == (80, 32), f"the screen is {picture.size}, not 80 x 32")
    pixels = picture.convert("RGB").load()
    for y in range(32):
        for x in range(80):
            check(pixels[x, y] == COLOURS[pattern(x, y)],
                  f"the screen's pixel {x},{y} is {pixels[x, y]}, not {COLOURS[pattern(x, y)]}")

