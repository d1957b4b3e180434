#!/usr/bin/env python3
"""panelsim's page in a real headless Chromium, driven through Selenium.

panelpush runs in one network namespace of the test's own, panelsim and the browser in
the other, joined by a veth pair (panelpush at 198.18.0.1, the board at 198.18.0.2):

    browser_test.py --panelsim PATH --panelpush PATH [--screenshot PNG --example PICTURE]

The test makes the namespaces and runs itself again inside the board's one. Exit status
0 when every check passed, 1 on a failure, 77 (skipped) when a tool is missing outside CI;
under CI (the CI variable set) a missing tool is a failure.
"""
import argparse
import base64
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

SKIPPED = 77
NEAR_ADDRESS = "198.18.0.1"
BOARD_ADDRESS = "198.18.0.2"
PAGE_PORT = 8080
PAGE_URL = f"http://{BOARD_ADDRESS}:{PAGE_PORT}/"
COLUMNS, ROWS = 80, 32
WAIT_S = 15
# The page has the newest frame on its canvas within this time of its arrival at panelsim.
LATENCY_LIMIT_MS = 100
KEYS = ["DVD 2", "DVD 5", "TV 2", "TV OK", "TV/DVD OK", "Repeat"]
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--window-size=1100,900"]
INSTALL = "apt-get install chromium chromium-driver python3-selenium python3-pil iproute2"


def missing_tools():
    """What this test needs and cannot find, as words for the skip line."""
    missing = []
    if not chromium_path():
        missing.append("chromium (or PANEL_CHROMIUM)")
    if not shutil.which("chromedriver"):
        missing.append("chromedriver")
    if not shutil.which("ip"):
        missing.append("ip")
    for module in ("selenium", "PIL"):
        try:
            __import__(module)
        except ImportError:
            missing.append(f"the Python module {module}")
    if os.geteuid() != 0:
        missing.append("root, for the network namespaces")
    return missing


def chromium_path():
    return os.environ.get("PANEL_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")


# --- The two namespaces ------------------------------------------------------------------

def run_ip(*arguments):
    subprocess.run(["ip", *arguments], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_namespaces(tag):
    near, far = f"pagetest-{tag}-near", f"pagetest-{tag}-far"
    near_link, far_link = f"p{tag}a", f"p{tag}b"
    run_ip("netns", "add", near)
    run_ip("netns", "add", far)
    run_ip("link", "add", near_link, "netns", near, "type", "veth", "peer", "name", far_link, "netns", far)
    run_ip("-n", near, "addr", "add", NEAR_ADDRESS + "/24", "dev", near_link)
    run_ip("-n", far, "addr", "add", BOARD_ADDRESS + "/24", "dev", far_link)
    for space, link in ((near, near_link), (far, far_link)):
        run_ip("-n", space, "link", "set", "lo", "up")
        run_ip("-n", space, "link", "set", link, "up")
    return near, far


def remove_namespaces(*names):
    for name in names:
        subprocess.run(["ip", "netns", "del", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_inside(tag, script, arguments, in_far=True):
    """Runs script again with --inside in one namespace of a new pair, named by tag, and the
    other's name (--near NAME in the far one, --far NAME in the near one); its exit status. A
    missing tool skips the test (77), and fails it under CI."""
    missing = missing_tools()
    if missing:
        print(f"{'FAILED' if os.environ.get('CI') else 'SKIPPED'}: needs {', '.join(missing)}: {INSTALL}")
        return 1 if os.environ.get("CI") else SKIPPED
    names = ()
    try:
        names = make_namespaces(tag)
        here, other = (names[1], ["--near", names[0]]) if in_far else (names[0], ["--far", names[1]])
        inside = ["ip", "netns", "exec", here, sys.executable, os.path.abspath(script), "--inside", *other, *arguments]
        return subprocess.run(inside).returncode
    finally:
        remove_namespaces(*names)


def outside(arguments):
    return run_inside(str(os.getpid()), __file__, arguments)


# --- Programs ----------------------------------------------------------------------------

class Program:
    """A program in the background whose output is collected as it comes."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.out, self.err = [], []
        self.readers = [threading.Thread(target=self.collect, args=(stream, into), daemon=True)
                        for stream, into in ((self.process.stdout, self.out), (self.process.stderr, self.err))]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def collect(stream, into):
        for chunk in iter(lambda: stream.read1(4096), b""):
            into.append(chunk.decode(errors="replace"))

    def text(self, stream="out"):
        return "".join(self.out if stream == "out" else self.err)

    def wait_for(self, text, stream="out", timeout=WAIT_S):
        deadline = time.monotonic() + timeout
        while text not in self.text(stream):
            if time.monotonic() > deadline:
                raise AssertionError(f"no {text!r} in {self.text(stream)!r}")
            time.sleep(0.02)

    def stop(self, signal_number=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        for reader in self.readers:
            reader.join(timeout=5)
        self.process.stdout.close()
        self.process.stderr.close()
        return status


class Rig:
    """The built programs and the namespace of panelpush."""

    def __init__(self, options):
        self.panelsim = options.panelsim
        self.panelpush = options.panelpush
        self.near = options.near
        self.example = options.example
        self.folder = tempfile.mkdtemp(prefix="page-test-")

    def start_board(self, *options):
        board = Program([self.panelsim, "--no-draw", "--timeout=300", f"--http={PAGE_PORT}", *options,
                         BOARD_ADDRESS])
        board.wait_for("listening on", stream="err")
        return board

    def start_panelpush(self, *arguments):
        return Program(["ip", "netns", "exec", self.near, self.panelpush, *arguments, BOARD_ADDRESS])

    def picture(self, name, code_at, width=COLUMNS):
        """A raw RGB file when 80 wide, else a GIF through Pillow, of the given pixel codes."""
        from PIL import Image
        colours = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 0)]
        image = Image.new("RGB", (width, ROWS))
        image.putdata([colours[code_at(x, y)] for y in range(ROWS) for x in range(width)])
        path = os.path.join(self.folder, name)
        if name.endswith(".rgb"):
            with open(path, "wb") as file:
                file.write(image.tobytes())
        else:
            image.quantize(palette=palette_image(colours), dither=Image.Dither.NONE).save(path, interlace=False)
        return path


def palette_image(colours):
    from PIL import Image
    palette = Image.new("P", (1, 1))
    palette.putpalette([c for colour in colours for c in colour] + [0, 0, 0] * (256 - len(colours)))
    return palette


def busy_code(x, y):
    """No two windows of a row alike, every code at many places."""
    return (x * x // 7 + y + (1 if x > 40 and y < 9 else 0)) % 4


def frame_codes(frame):
    return [(frame[y * 20 + x // 4] >> (6 - 2 * (x % 4))) & 3 for y in range(ROWS) for x in range(COLUMNS)]


def fetch(path):
    with urllib.request.urlopen(PAGE_URL.rstrip("/") + path, timeout=5) as answer:
        return answer.read()


def fetch_frame():
    """The board's current frame and its count."""
    with urllib.request.urlopen(PAGE_URL + "frame.bin", timeout=5) as answer:
        return answer.read(), int(answer.headers["X-Frame-Count"])


def code_of_colour(red, green, blue):
    """The pixel code an LED of this colour shows: lit red and green elements are bright."""
    lit_red, lit_green = red >= 160, green >= 160
    unlit = red < 90 and green < 90 and blue < 90
    if not (lit_red or lit_green or unlit) or blue >= 120:
        return None
    return (1 if lit_red else 0) | (2 if lit_green else 0)


# --- The browser -------------------------------------------------------------------------

def start_browser(downloads):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    for flag in CHROMIUM_FLAGS:
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="page-test-profile-"))
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")   # Chromium's sandbox refuses to run as root
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


READ_LED_CENTRES = """
const canvas = document.getElementById("board");
const pitch = window.panelsimBoard.pitch;
const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
const colours = [];
for (let y = 0; y < 32; y++) {
  for (let x = 0; x < 80; x++) {
    const at = (Math.floor((y + 0.5) * pitch) * canvas.width + Math.floor((x + 0.5) * pitch)) * 4;
    colours.push([pixels[at], pixels[at + 1], pixels[at + 2]]);
  }
}
return colours;
"""

# The bezel's inner box and the canvas, in device pixels.
BEZEL_GEOMETRY = """
const bezel = document.getElementById("bezel");
const style = getComputedStyle(bezel);
const outer = bezel.getBoundingClientRect();
const box = document.getElementById("board").getBoundingClientRect();
const ratio = window.devicePixelRatio;
return {left: (outer.left + parseFloat(style.borderLeftWidth)) * ratio,
        right: (outer.right - parseFloat(style.borderRightWidth)) * ratio,
        top: (outer.top + parseFloat(style.borderTopWidth)) * ratio,
        bottom: (outer.bottom - parseFloat(style.borderBottomWidth)) * ratio,
        canvasLeft: box.left * ratio, canvasRight: box.right * ratio,
        canvasTop: box.top * ratio, canvasBottom: box.bottom * ratio,
        pitch: window.panelsimBoard.pitch};
"""

CANVAS_GEOMETRY = """
const canvas = document.getElementById("board");
const box = canvas.getBoundingClientRect();
return {left: box.left, top: box.top, width: box.width, height: box.height,
        pixelsWide: canvas.width, pixelsHigh: canvas.height, pitch: window.panelsimBoard.pitch,
        ratio: window.devicePixelRatio, png: canvas.toDataURL("image/png")};
"""


class BrowserCase(unittest.TestCase):
    """Tests of a page in one headless Chromium for all of them, their waits bounded."""
    driver = None

    @classmethod
    def setUpClass(cls):
        cls.downloads = tempfile.mkdtemp(prefix="page-test-downloads-")
        cls.driver = start_browser(cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def script(self, code, *arguments):
        return self.driver.execute_script(code, *arguments)

    def wait_until(self, condition, what, timeout=WAIT_S):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"timed out: {what}{self.page_note()}")
            time.sleep(0.02)

    def page_note(self):
        """What the page says, for the message of a wait that timed out."""
        return ""


class PageInBrowser(BrowserCase):
    rig = None
    screenshot = None

    def setUp(self):
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.stop(signal.SIGKILL)

    def board(self, *options):
        program = self.rig.start_board(*options)
        self.programs.append(program)
        return program

    def panelpush(self, *arguments):
        program = self.rig.start_panelpush(*arguments)
        self.programs.append(program)
        return program

    def open_page(self, ratio=1, width=1100, url=PAGE_URL):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": 720, "deviceScaleFactor": ratio, "mobile": False})
        self.driver.get(url)
        self.wait_until(lambda: self.script("return window.panelsimBoard && window.panelsimBoard.connection")
                        == "live", "the page connects")

    def wait_for_drawn(self, count):
        self.wait_until(lambda: self.script("return window.panelsimBoard.drawnFrames") >= count,
                        f"frame {count} on the canvas")

    def canvas_codes(self):
        colours = self.script(READ_LED_CENTRES)
        return [code_of_colour(*colour) for colour in colours]

    def wait_for_leds(self, frame, what):
        """Waits until the canvas shows frame, then checks every LED."""
        self.wait_until(lambda: self.canvas_codes() == frame_codes(frame), f"{what} on the canvas")
        self.assert_leds(self.canvas_codes(), frame, what)

    def wait_for_last_frame(self, what):
        """Waits until the canvas has drawn the board's newest frame, then checks its LEDs."""
        def drawn_last():
            frame, count = fetch_frame()
            return self.script("return window.panelsimBoard.drawnFrames") == count and \
                self.canvas_codes() == frame_codes(frame)
        self.wait_until(drawn_last, what)
        self.assert_leds(self.canvas_codes(), fetch_frame()[0], what)

    def screenshot_codes(self):
        """The LEDs as the browser shows them: a screenshot, read at every LED's centre."""
        from PIL import Image
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
        image = Image.open(io.BytesIO(base64.b64decode(shot["data"]))).convert("RGB")
        box = self.script(CANVAS_GEOMETRY)
        scale = box["ratio"]
        pitch_css = box["width"] / COLUMNS
        codes = []
        for y in range(ROWS):
            for x in range(COLUMNS):
                point = (round((box["left"] + (x + 0.5) * pitch_css) * scale - 0.5),
                         round((box["top"] + (y + 0.5) * pitch_css) * scale - 0.5))
                codes.append(code_of_colour(*image.getpixel(point)))
        return codes

    def assert_leds(self, codes, frame, what):
        expected = frame_codes(frame)
        wrong = [(i % COLUMNS, i // COLUMNS, codes[i], expected[i]) for i in range(len(expected))
                 if codes[i] != expected[i]]
        self.assertEqual(wrong[:10], [], f"{what}: {len(wrong)} LEDs differ (x, y, shown, sent)")

    def test_every_led_shows_the_frame_panelpush_sent(self):
        saved = tempfile.mkdtemp(dir=self.rig.folder)
        self.board(f"--save={saved}")
        self.open_page()
        pushed = self.panelpush(self.rig.picture("busy.rgb", busy_code))
        self.assertEqual(pushed.process.wait(timeout=WAIT_S), 0, pushed.text("err"))
        self.wait_for_drawn(1)
        with open(os.path.join(saved, "frame-000001.bin"), "rb") as file:
            frame = file.read()
        self.assertEqual(fetch("/frame.bin"), frame)
        self.assert_leds(self.canvas_codes(), frame, "canvas")
        self.assert_leds(self.screenshot_codes(), frame, "screenshot")
        facts = self.script("return ['frames', 'sender', 'ack'].map(id => document.getElementById(id).textContent)")
        self.assertEqual(facts, ["1", f"{NEAR_ADDRESS}:4711", "at once"])
        self.wait_until(lambda: "ago" in self.script("return document.getElementById('since').textContent")
                        or "now" in self.script("return document.getElementById('since').textContent"),
                        "the time since the last frame")

        # The picture of the README: the example frame, as the page shows it.
        if self.screenshot:
            self.assertEqual(self.panelpush(self.rig.example).process.wait(timeout=WAIT_S), 0)
            self.wait_for_drawn(2)
            os.makedirs(os.path.dirname(self.screenshot), exist_ok=True)
            self.driver.save_screenshot(self.screenshot)

    def test_follows_a_scroll_within_100_ms(self):
        self.board()
        self.open_page()
        self.script("window.panelsimBoard.latencies.length = 0")
        # Unpaced, thousands of frames a second; then paced, a new frame every 30 ms.
        for pace in ([], ["-p", "30"]):
            pusher = self.panelpush("-s", *pace, self.rig.picture("wide.gif", busy_code, width=240))
            time.sleep(0.5)
            self.script("window.panelsimBoard.latencies.length = 0")
            time.sleep(2.5)
            latencies = self.script("return window.panelsimBoard.latencies.slice()")
            pusher.stop(signal.SIGINT)
            self.assertGreater(len(latencies), 20, f"the page drew new frames while scrolling {pace}")
            self.assertLessEqual(max(latencies), LATENCY_LIMIT_MS,
                                 f"ms from a frame's arrival to its drawing, scrolling {pace}: {sorted(latencies)[-5:]}")
        # Once the scroll stops, the canvas comes to hold the board's last frame.
        self.wait_for_last_frame("the last frame of the scroll")

    def test_key_buttons_and_the_keyboard_make_panelpush_print_the_key(self):
        self.board("--ack=never")
        self.open_page()
        pusher = self.panelpush(self.rig.picture("still.rgb", busy_code))
        self.wait_for_drawn(1)
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        buttons = self.driver.find_elements(By.CSS_SELECTOR, "#keys button")
        self.assertEqual([button.text for button in buttons], KEYS)
        buttons[KEYS.index("TV OK")].click()
        pusher.wait_for("Match: TV OK\n")
        # The keyboard alone reaches every button; Enter presses the one in focus.
        body = self.driver.find_element(By.TAG_NAME, "body")
        body.click()
        reached = []
        for _ in range(len(KEYS) + 4):
            self.driver.switch_to.active_element.send_keys(Keys.TAB)
            reached.append(self.script("return document.activeElement.textContent"))
            if reached[-1] == "Repeat":
                self.driver.switch_to.active_element.send_keys(Keys.ENTER)
                break
        self.assertEqual(reached[:len(KEYS)], KEYS)
        pusher.wait_for("Match: Repeat\n")
        self.driver.switch_to.active_element.send_keys(Keys.TAB)
        self.assertEqual(self.script("return document.activeElement.id"), "save")
        pusher.stop(signal.SIGINT)

    def test_save_button_writes_the_frame_as_png(self):
        from PIL import Image
        self.board()
        self.open_page()
        self.assertEqual(self.panelpush(self.rig.picture("still.rgb", busy_code)).process.wait(timeout=WAIT_S), 0)
        self.wait_for_drawn(1)
        self.driver.find_element("id", "save").click()
        path = os.path.join(self.downloads, "panelsim-frame-1.png")
        self.wait_until(lambda: os.path.exists(path), "the PNG picture")
        self.wait_until(lambda: os.path.getsize(path) > 0, "the PNG written")
        box = self.script(CANVAS_GEOMETRY)
        with Image.open(path) as picture:
            self.assertEqual(picture.size, (box["pixelsWide"], box["pixelsHigh"]))

    def test_reconnects_after_panelsim_restarts(self):
        first = self.board()
        self.open_page()
        self.assertEqual(first.stop(), 0)
        self.wait_until(lambda: self.script("return window.panelsimBoard.connection") == "lost", "the page notices")
        status = self.script("return document.getElementById('connection').textContent")
        self.assertIn("reconnecting", status)
        self.board()
        self.wait_until(lambda: self.script("return window.panelsimBoard.connection") == "live", "the page is back")
        self.assertEqual(self.panelpush(self.rig.picture("still.rgb", busy_code)).process.wait(timeout=WAIT_S), 0)
        self.wait_until(lambda: self.script("return document.getElementById('frames').textContent") == "1",
                        "the new board's first frame")
        # The count is shown when the frame comes, the canvas drawn a moment later.
        self.wait_for_leds(fetch("/frame.bin"), "the new board's first frame")

    def test_leds_centred_in_the_bezel_at_every_size_and_ratio(self):
        self.board()
        for width, ratio in ((1100, 1), (1367, 1), (800, 1.25), (1921, 1.5), (1281, 1.75), (1100, 2), (1367, 2),
                             (375, 3)):
            with self.subTest(width=width, ratio=ratio):
                self.open_page(ratio, width)
                self.wait_until(lambda: self.script("return window.panelsimBoard.pitch") > 0, "the board drawn")
                box = self.script(BEZEL_GEOMETRY)
                # The canvas: its strips left and right of it differ by at most one device pixel.
                left, right = box["canvasLeft"] - box["left"], box["right"] - box["canvasRight"]
                self.assertGreaterEqual(min(left, right), -0.01)
                self.assertLessEqual(abs(left - right), 1.01, f"strips of {left} and {right} device pixels")
                self.assertLess(left + right, COLUMNS * ratio + 0.01, "a pitch more would have fitted")
                self.assertAlmostEqual(box["canvasTop"], box["top"], delta=0.01)
                self.assertAlmostEqual(box["canvasBottom"], box["bottom"], delta=0.01)
                # The LEDs as the screen shows them: the first and last unlit LED of the middle
                # row stand as far from the bezel's border on either side, within what the
                # edges of round LEDs and the browser's snapping to device pixels make of a
                # CSS pixel.
                shown = self.leds_row_extent(box)
                self.assertLessEqual(abs((shown[0] - box["left"]) - (box["right"] - shown[1])), max(2, ratio) + 0.01,
                                     f"LEDs from {shown[0]} to {shown[1]} in a bezel from {box['left']} to {box['right']}")

    def leds_row_extent(self, box):
        """The first and last device pixel, in a screenshot, of the LEDs across the middle row."""
        from PIL import Image
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
        image = Image.open(io.BytesIO(base64.b64decode(shot["data"]))).convert("RGB")
        y = int(box["canvasTop"] + (ROWS // 2 + 0.5) * box["pitch"])
        ground = (0x0b, 0x0b, 0x0c)
        lit = [x for x in range(int(box["left"]), int(box["right"]))
               if max(abs(a - b) for a, b in zip(image.getpixel((x, y)), ground)) > 16]
        self.assertTrue(lit, "no LED in the middle row")
        return lit[0], lit[-1] + 1

    def test_heading_names_the_boards_address_not_the_pages(self):
        self.board(f"--http=127.0.0.1:{PAGE_PORT}")
        self.open_page(url=f"http://127.0.0.1:{PAGE_PORT}/")
        self.wait_until(lambda: self.script("return document.getElementById('board-address').textContent") != "",
                        "the board's address")
        self.assertEqual(self.script("return document.getElementById('board-address').textContent"), BOARD_ADDRESS)

    def test_sharp_at_pixel_ratio_1_and_2(self):
        from PIL import Image, ImageChops
        self.board()
        self.assertEqual(self.panelpush(self.rig.picture("still.rgb", busy_code)).process.wait(timeout=WAIT_S), 0)
        for ratio in (1, 2):
            with self.subTest(ratio=ratio):
                self.open_page(ratio)
                self.wait_for_drawn(1)
                box = self.script(CANVAS_GEOMETRY)
                self.assertEqual(box["ratio"], ratio)
                # Whole device pixels per LED, and the canvas neither stretched nor squeezed.
                self.assertEqual(box["pixelsWide"], box["pitch"] * COLUMNS)
                self.assertAlmostEqual(box["width"] * ratio, box["pixelsWide"], places=3)
                self.assertAlmostEqual(box["height"] * ratio, box["pixelsHigh"], places=3)
                self.assertGreaterEqual(box["pitch"], 10 * ratio)
                # What the browser shows is the canvas pixel for pixel: nothing resampled.
                shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png", "clip": {
                    "x": box["left"], "y": box["top"], "width": box["width"], "height": box["height"], "scale": 1}})
                shown = Image.open(io.BytesIO(base64.b64decode(shot["data"]))).convert("RGB")
                drawn = Image.open(io.BytesIO(base64.b64decode(box["png"].split(",", 1)[1]))).convert("RGB")
                self.assertEqual(shown.size, drawn.size)
                difference = ImageChops.difference(shown, drawn).convert("L").point(lambda v: 255 if v > 8 else 0)
                self.assertLessEqual(sum(difference.histogram()[255:]), shown.size[0] * shown.size[1] // 1000,
                                     f"pixels that differ between the screen and the canvas at ratio {ratio}")
                self.assert_leds(self.screenshot_codes(), fetch("/frame.bin"), f"screenshot at ratio {ratio}")


def inside(options):
    PageInBrowser.rig = Rig(options)
    PageInBrowser.screenshot = options.screenshot
    try:
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    finally:
        shutil.rmtree(PageInBrowser.rig.folder, ignore_errors=True)
    return 0 if result.wasSuccessful() else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--panelpush", required=True)
    parser.add_argument("--screenshot", help="where to write the page's picture for the README")
    parser.add_argument("--example", help="the picture that the screenshot shows")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--near", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.inside:
        return inside(options)
    passed_on = ["--panelsim", options.panelsim, "--panelpush", options.panelpush]
    if options.screenshot and options.example:
        passed_on += ["--screenshot", os.path.abspath(options.screenshot), "--example", os.path.abspath(options.example)]
    return outside(passed_on)


if __name__ == "__main__":
    sys.exit(main())
