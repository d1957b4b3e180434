#!/usr/bin/env python3
"""paneld's page in a real headless Chromium, driven through Selenium, against a panelsim board.

paneld and the browser run in one network namespace of the test's own, panelsim in the
other, joined by a veth pair (paneld at 198.18.0.1, the board at 198.18.0.2):

    paneld_browser_test.py --paneld PATH --panelsim PATH --panelpush PATH [--pictures] [--screenshot PNG]

--pictures: this build reads PNG pictures (libvips), so one upload is a PNG. What the board
takes is read from panelsim's --save folder, what paneld says it shows from /api/screen, and
what the page shows from its canvas at every LED's centre; panelpush in file mode makes the
frames they must be. Exit status 0 when every check passed, 1 on a failure, 77 (skipped) when
a tool is missing outside CI; under CI a missing tool is a failure.
"""
import argparse
import base64
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test  # noqa: E402  (the namespaces, the programs, the browser and the LED colours)

BOARD = browser_test.BOARD_ADDRESS
PANELD_ADDRESS = browser_test.NEAR_ADDRESS
PAGE_URL = "http://127.0.0.1:4712/"
TOKEN_PORT = 8080
TOKEN_URL = f"http://{PANELD_ADDRESS}:{TOKEN_PORT}/"
TOKEN = "a-token-for-the-page-test-0123456789"
WAIT_S = browser_test.WAIT_S
COLUMNS, ROWS = browser_test.COLUMNS, browser_test.ROWS
PANELD_READY = "paneld: showing on"

# The canvas at every LED's centre, row by row, for as many LEDs as the page says it has.
READ_LED_CENTRES = """
const board = window.paneldBoard;
const canvas = document.getElementById("board");
const pitch = board.pitch;
const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
const colours = [];
for (let y = 0; y < board.rows; y++) {
  for (let x = 0; x < board.columns; x++) {
    const at = (Math.floor((y + 0.5) * pitch) * canvas.width + Math.floor((x + 0.5) * pitch)) * 4;
    colours.push([pixels[at], pixels[at + 1], pixels[at + 2]]);
  }
}
return {colours, drawn: board.drawnFrames};
"""

# A file dropped on the drop area, as a browser hands it over.
DROP_FILE = """
const [name, type, encoded] = arguments;
const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
const transfer = new DataTransfer();
transfer.items.add(new File([bytes], name, {type}));
const area = document.getElementById("drop");
for (const kind of ["dragenter", "dragover", "drop"]) {
  area.dispatchEvent(new DragEvent(kind, {dataTransfer: transfer, bubbles: true, cancelable: true}));
}
"""

# Whatever of the page lies beyond the window's width, and the widths that matter.
LAYOUT = """
const wide = [];
for (const element of document.querySelectorAll("main *")) {
  if (element.closest("dialog") || element.closest("#bezel")) continue;
  const box = element.getBoundingClientRect();
  if (box.width > 0 && (box.left < -0.5 || box.right > document.documentElement.clientWidth + 0.5)) {
    wide.push(element.id || element.tagName);
  }
}
const bezel = document.getElementById("bezel").getBoundingClientRect();
const canvas = document.getElementById("board").getBoundingClientRect();
return {wide, scrollWidth: document.documentElement.scrollWidth, clientWidth: document.documentElement.clientWidth,
        bezelLeft: bezel.left, bezelRight: bezel.right, canvasLeft: canvas.left, canvasRight: canvas.right,
        canvasWidth: canvas.width, fontSize: parseFloat(getComputedStyle(document.body).fontSize)};
"""


def frame_of_codes(code_at):
    """The 640 bytes of a frame of the given pixel codes."""
    frame = bytearray(640)
    for y in range(ROWS):
        for x in range(COLUMNS):
            frame[y * 20 + x // 4] |= code_at(x, y) << (6 - 2 * (x % 4))
    return bytes(frame)


class Rig:
    """The built programs, the board's namespace and a folder for the files of a test."""

    def __init__(self, options):
        self.paneld = options.paneld
        self.panelsim = options.panelsim
        self.panelpush = options.panelpush
        self.far = options.far
        self.pictures = options.pictures
        self.folder = tempfile.mkdtemp(prefix="paneld-page-test-")
        self.references = 0

    def file(self, name):
        return os.path.join(self.folder, name)

    def start_board(self, saved, *options):
        board = browser_test.Program(["ip", "netns", "exec", self.far, self.panelsim, "--no-draw", "--timeout=300",
                                      f"--save={saved}", *options, BOARD])
        board.wait_for("listening on", stream="err")
        return board

    def start_paneld(self, *options):
        paneld = browser_test.Program([self.paneld, *options, BOARD])
        paneld.wait_for(PANELD_READY, stream="err")
        return paneld

    def reference(self, *arguments):
        """The frame panelpush makes of its arguments (file mode)."""
        self.references += 1
        output = self.file(f"reference-{self.references}.bin")
        made = subprocess.run([self.panelpush, *arguments, output], capture_output=True, timeout=30)
        if made.returncode != 0:
            raise AssertionError(f"panelpush {arguments}: {made.stdout!r} {made.stderr!r}")
        with open(output, "rb") as file:
            return file.read()

    def text_frame(self, text, *options):
        return self.reference(*options, "-t", text)

    def picture(self, name, code_at):
        """A picture of the given pixel codes, written by Pillow (raw RGB for .rgb)."""
        browser_test.Rig.picture(self, name, code_at)   # writes into self.folder
        return self.file(name)


def api(method, path, body=None, content_type="application/json", base=PAGE_URL, token=None):
    """A request of paneld's API: the status, the headers and the body."""
    data = json.dumps(body).encode() if isinstance(body, dict) else body
    request = urllib.request.Request(base.rstrip("/") + path, data=data, method=method)
    if data is not None:
        request.add_header("Content-Type", content_type)
    if token:
        request.add_header("Authorization", f"Bearer {token}")
    try:
        with urllib.request.urlopen(request, timeout=WAIT_S) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.headers, refused.read()


def api_json(method, path, body=None, expected=200, **options):
    status, _, answer = api(method, path, body, **options)
    if status != expected:
        raise AssertionError(f"{method} {path}: {status} {answer!r}")
    return json.loads(answer) if answer else None


def screen(**options):
    """The frame paneld says the board acknowledged last, and its count."""
    status, headers, frame = api("GET", "/api/screen", **options)
    if status != 200:
        raise AssertionError(f"GET /api/screen: {status} {frame!r}")
    return frame, int(headers["X-Frame-Count"])


def board_took(saved):
    """The newest frame panelsim saved; b"" before the first."""
    frames = sorted(glob.glob(os.path.join(saved, "frame-*.bin")))
    if not frames:
        return b""
    with open(frames[-1], "rb") as file:
        return file.read()


def ripple(x, y):
    return (x // 3 + y // 4 + (x * y) % 3) % 4


def blocks(x, y):
    return (x // 10 + 2 * (y // 8)) % 4


class PaneldPage(browser_test.BrowserCase):
    rig = None
    screenshot = None

    def setUp(self):
        self.programs = []
        self.saved = tempfile.mkdtemp(dir=self.rig.folder)

    def tearDown(self):
        # paneld first, so that it does not go on sending to a board that is gone.
        for program in reversed(self.programs):
            program.stop(signal.SIGKILL)

    def start(self, *paneld_options, board_options=()):
        """panelsim as the board, then paneld for it."""
        self.programs.append(self.rig.start_board(self.saved, *board_options))
        paneld = self.rig.start_paneld(*paneld_options)
        self.programs.append(paneld)
        return paneld

    def page_note(self):
        state = self.script("const board = window.paneldBoard; return board ? {result: board.result, "
                            "connection: board.connection, frames: board.frames, drawn: board.drawnFrames, "
                            "showing: board.stats && board.stats.showing} : null")
        return f" (the page says {state!r})"

    def open_page(self, url=PAGE_URL, width=1100, height=900, live=True):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.driver.get(url)
        if live:
            self.wait_live()

    def wait_live(self):
        # Live, and the stream's greeting (the newest frame) taken: from then on it hears every key.
        self.wait_until(lambda: self.script("return window.paneldBoard && window.paneldBoard.connection === 'live' "
                                            "&& window.paneldBoard.fromStream"), "the page follows paneld")

    def element(self, element_id):
        return self.driver.find_element("id", element_id)

    def page_codes(self):
        read = self.script(READ_LED_CENTRES)
        return [browser_test.code_of_colour(*colour) for colour in read["colours"]], read["drawn"]

    def wait_for_page_screen(self, what, **options):
        """Waits until the canvas shows the frame /api/screen gives, its count drawn, then checks every LED."""
        def page_shows_screen():
            frame, count = screen(**options)
            codes, drawn = self.page_codes()
            return drawn == count and codes == browser_test.frame_codes(frame)
        self.wait_until(page_shows_screen, f"{what}: the page's LEDs equal /api/screen")
        codes, _ = self.page_codes()
        expected = browser_test.frame_codes(screen(**options)[0])
        wrong = [(i % COLUMNS, i // COLUMNS, codes[i], expected[i]) for i in range(len(expected)) if codes[i] != expected[i]]
        self.assertEqual(wrong[:10], [], f"{what}: LEDs that differ (x, y, shown, acknowledged)")

    def wait_for_board(self, frame, what, **options):
        """Waits until panelsim took frame last and paneld reports it as the screen; then the page shows it."""
        self.wait_until(lambda: board_took(self.saved) == frame and screen(**options)[0] == frame,
                        f"{what} on the board")
        self.wait_for_page_screen(what, **options)

    def type_line(self, text):
        from selenium.webdriver.common.keys import Keys
        field = self.element("notify-text")
        field.send_keys(text + Keys.ENTER)

    def wait_for_result(self, text):
        self.wait_until(lambda: self.script("return window.paneldBoard.result") == text,
                        f"the result line {text!r} (it says {self.script('return window.paneldBoard.result')!r})")

    def app_names_on_page(self):
        return self.script("return [...document.querySelectorAll('#apps li')].map((item) => item.dataset.app)")

    def showing(self):
        return api_json("GET", "/api/stats")["showing"]

    def test_a_typed_line_shows_on_the_board(self):
        self.start()
        self.open_page()
        self.wait_for_page_screen("the dark board at the start")
        self.assertEqual(self.script("return [window.paneldBoard.columns, window.paneldBoard.rows]"), [COLUMNS, ROWS])
        self.type_line("Hello")
        self.wait_for_result("Sent “Hello”.")
        self.wait_for_board(self.rig.text_frame("Hello"), "the typed line")
        self.assertEqual(self.element("notify-text").get_attribute("value"), "", "the line is cleared once sent")

    def test_a_dropped_and_a_chosen_picture_show(self):
        self.start()
        self.open_page()
        # Dropped, as a notification (the default).
        dropped = self.rig.picture("ripple.gif", ripple)
        with open(dropped, "rb") as file:
            self.script(DROP_FILE, "ripple.gif", "image/gif", base64.b64encode(file.read()).decode())
        self.wait_for_result("Sent the picture ripple.gif.")
        self.wait_for_board(frame_of_codes(ripple), "the dropped picture")
        self.assertEqual(self.showing()["kind"], "notification")
        # Chosen with the file button, as an app: its name typed (which chooses "as the app").
        chosen = self.rig.picture("blocks.png" if self.rig.pictures else "blocks.rgb", blocks)
        self.element("app-name").send_keys("blocks")
        self.assertTrue(self.script("return document.querySelector('input[value=app]').checked"))
        self.element("picture-file").send_keys(chosen)
        self.wait_for_result(f"Put the picture {os.path.basename(chosen)} as the app blocks.")
        self.wait_until(lambda: self.app_names_on_page() == ["blocks"], "the app in the page's list")
        app = api_json("GET", "/api/apps")["apps"][0]
        self.assertEqual((app["name"], app["kind"], app["type"]),
                         ("blocks", "picture", "image/png" if self.rig.pictures else "image/x-rgb"))
        # The notification ends after its 10 s; dismissed, the app shows at once.
        api("POST", "/api/dismiss")
        self.wait_for_board(frame_of_codes(blocks), "the chosen picture")
        # A file that is no picture is refused with the loader's words.
        self.script(DROP_FILE, "notes.png", "image/png", base64.b64encode(b"not a picture at all").decode())
        self.wait_until(lambda: "notes.png" in self.script("return window.paneldBoard.result") or
                        "PNG" in self.script("return window.paneldBoard.result"), "the loader's refusal")
        self.assertIn("failed", self.element("result").get_attribute("class"))

    def test_delete_buttons_take_apps_out_of_the_loop(self):
        self.start()
        for name in ("one", "two", "three"):
            api_json("PUT", f"/api/apps/{name}", {"text": name.capitalize(), "duration": 60}, expected=201)
        self.open_page()
        self.wait_until(lambda: self.app_names_on_page() == ["one", "two", "three"], "the three apps listed")
        self.wait_until(lambda: self.script("return document.querySelector('#apps li.showing')?.dataset.app") == "one",
                        "the app showing marked")
        self.driver.find_element("css selector", "button[aria-label='Delete the app one']").click()
        self.wait_for_result("Deleted the app one.")
        self.assertEqual([app["name"] for app in api_json("GET", "/api/apps")["apps"]], ["two", "three"])
        self.wait_until(lambda: self.app_names_on_page() == ["two", "three"], "the list without it")
        # The app showing was deleted: the next shows at once.
        self.wait_for_board(self.rig.text_frame("Two"), "the next app")
        # One deleted elsewhere leaves the page's list too.
        self.assertEqual(api("DELETE", "/api/apps/three")[0], 204)
        self.wait_until(lambda: self.app_names_on_page() == ["two"], "the list after a delete by the API")
        self.driver.find_element("css selector", "button[aria-label='Delete the app two']").click()
        self.wait_until(lambda: self.script("return !document.getElementById('no-apps').hidden"), "no apps left")

    def test_next_previous_and_dismiss(self):
        self.start()
        for name in ("one", "two"):
            api_json("PUT", f"/api/apps/{name}", {"text": name.capitalize(), "duration": 60}, expected=201)
        self.open_page()
        self.wait_for_board(self.rig.text_frame("One"), "the first app")
        for button, frame, what in (("next", "Two", "the next app"), ("previous", "One", "the app before")):
            self.element(button).click()
            self.wait_for_board(self.rig.text_frame(frame), what)
        api_json("POST", "/api/notify", {"text": "Held", "hold": True}, expected=202)
        self.wait_for_board(self.rig.text_frame("Held"), "the held notification")
        self.element("dismiss").click()
        self.wait_for_result("Dismissed the notification.")
        self.wait_for_board(self.rig.text_frame("One"), "the loop again")
        self.element("dismiss").click()
        self.wait_for_result("No notification is showing.")

    def test_a_key_from_the_remote_appears(self):
        # The board's remote: TV OK, reported with the second frame (the first is paneld's dark one).
        self.start(board_options=("--key=TV OK", "--at=2"))
        self.open_page()
        api_json("POST", "/api/notify", {"text": "Key?", "hold": True}, expected=202)
        self.wait_until(lambda: self.script("return window.paneldBoard.keys.length") == 1, "the key event")
        key = self.script("return window.paneldBoard.keys[0]")
        self.assertEqual((key["name"], key["action"]), ("TV OK", "dismiss"))
        self.assertIn("TV OK: dismiss", self.element("keys").text)
        self.assertTrue(self.script("return document.getElementById('no-keys').hidden"))
        # The key dismissed the held notification: the board is dark again.
        self.wait_for_board(bytes(640), "the board after the key")

    def test_the_token_is_asked_for_once_and_kept(self):
        token_file = self.rig.file("token")
        with open(token_file, "w") as file:
            file.write(TOKEN + "\n")
        self.start(f"--http={PANELD_ADDRESS}:{TOKEN_PORT}", f"--token-file={token_file}")
        self.driver.delete_all_cookies()
        self.open_page(TOKEN_URL)
        self.script("sessionStorage.clear()")
        self.open_page(TOKEN_URL)
        # Reads are open: the board is there without a question.
        self.wait_for_page_screen("the board", base=TOKEN_URL)
        self.assertEqual(self.script("return window.paneldBoard.tokenQuestions"), 0)
        # The first change is refused (401): the page asks; a wrong token is refused and asked again.
        self.type_line("One")
        self.answer_token("not-the-token-at-all-0000", "This paneld takes this request only with its token", 1)
        self.answer_token(TOKEN, "paneld refused that token", 2)
        self.wait_for_result("Sent “One”.")
        self.wait_for_board(self.rig.text_frame("One"), "the first line", base=TOKEN_URL)
        self.assertEqual(self.script("return window.paneldBoard.tokenQuestions"), 2)
        # Kept: the next changes and the next page of this tab need no question. The second line
        # waits behind the first until Dismiss ends that.
        self.type_line("Two")
        self.wait_for_result("Sent “Two”.")
        self.element("dismiss").click()
        self.wait_for_result("Dismissed the notification.")
        self.wait_for_board(self.rig.text_frame("Two"), "the second line", base=TOKEN_URL)
        self.driver.refresh()
        self.wait_live()
        self.element("next").click()
        self.wait_for_result("The next app.")
        self.assertEqual(self.script("return window.paneldBoard.tokenQuestions"), 0)
        self.assertFalse(self.script("return document.getElementById('token-dialog').open"))

    def test_reads_that_need_the_token(self):
        token_file = self.rig.file("token")
        with open(token_file, "w") as file:
            file.write(TOKEN + "\n")
        self.start(f"--http={PANELD_ADDRESS}:{TOKEN_PORT}", f"--token-file={token_file}", "--token-for-reads")
        api_json("PUT", "/api/apps/sign", {"text": "Open"}, expected=201, base=TOKEN_URL, token=TOKEN)
        self.open_page(TOKEN_URL, live=False)
        self.script("sessionStorage.clear()")
        self.open_page(TOKEN_URL, live=False)
        # The page itself is open to all; its first reads are refused at once, and asked for once.
        # Cancelled, the page waits for the button that asks again.
        self.wait_until(lambda: self.script("return document.getElementById('token-dialog').open"), "the question")
        self.element("token-cancel").click()
        self.wait_until(lambda: self.element("token-again").is_displayed(), "the button that asks again")
        self.assertIn("only with its token", self.element("connection").text)
        self.element("token-again").click()
        self.answer_token(TOKEN, "This paneld takes this request only with its token", 2)
        self.wait_live()
        self.assertEqual(self.script("return window.paneldBoard.tokenQuestions"), 2)
        self.assertFalse(self.element("token-again").is_displayed())
        self.wait_for_page_screen("the board read with the token", base=TOKEN_URL, token=TOKEN)
        self.assertEqual(self.app_names_on_page(), ["sign"])
        # The event stream carries the token in its query: a new frame comes through it.
        api_json("POST", "/api/notify", {"text": "News"}, expected=202, base=TOKEN_URL, token=TOKEN)
        self.wait_for_board(self.rig.text_frame("News"), "a notification", base=TOKEN_URL, token=TOKEN)

    def answer_token(self, token, reason, question):
        """Answers the page's question number question (from 1), once it is asked."""
        from selenium.webdriver.common.keys import Keys
        asked = "const board = window.paneldBoard; return [document.getElementById('token-dialog').open, " \
                "board ? board.tokenQuestions : 0];"
        self.wait_until(lambda: self.script(asked) == [True, question], f"question {question}")
        self.assertIn(reason, self.element("token-reason").text)
        # The dialog has the focus: the token typed, Enter gives it.
        self.assertEqual(self.script("return document.activeElement.id"), "token")
        self.driver.switch_to.active_element.send_keys(token + Keys.ENTER)
        self.wait_until(lambda: self.script(asked) != [True, question], f"question {question} answered")

    def test_readable_and_keyboard_reachable_at_375_and_1920_px(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.start()
        api_json("PUT", "/api/apps/sign", {"text": "A long text for the list of apps to wrap", "duration": 60},
                 expected=201)
        for width in (375, 1920):
            with self.subTest(width=width):
                self.open_page(width=width)
                self.wait_until(lambda: self.app_names_on_page() == ["sign"], "the app listed")
                layout = self.script(LAYOUT)
                self.assertEqual(layout["wide"], [], f"beyond the window at {width} px")
                self.assertLessEqual(layout["scrollWidth"], layout["clientWidth"])
                self.assertGreaterEqual(layout["canvasLeft"], layout["bezelLeft"])
                self.assertLessEqual(layout["canvasRight"], layout["bezelRight"])
                self.assertGreaterEqual(layout["canvasWidth"], COLUMNS * 3, "at least 3 pixels from LED to LED")
                self.assertGreaterEqual(layout["fontSize"], 15)
                # Every control in turn with Tab, in the order of the page.
                self.element("board").click()
                reached = []
                for _ in range(12):
                    ActionChains(self.driver).send_keys(Keys.TAB).perform()
                    reached.append(self.script("return document.activeElement.id || "
                                               "document.activeElement.getAttribute('aria-label') || "
                                               "document.activeElement.value"))
                self.assertEqual(reached[:8], ["previous", "next", "dismiss", "notify-text", "picture-file",
                                               "notification", "app-name", "Delete the app sign"])
                # And used from the keyboard: the line typed and sent with Enter.
                self.element("notify-text").send_keys(f"At {width}" + Keys.ENTER)
                self.wait_for_board(self.rig.text_frame(f"At {width}"), f"the line typed at {width} px")
                api("POST", "/api/dismiss")

    def test_page_picture(self):
        """The picture of the page for the README: a sign, a clock and a key press."""
        if not self.screenshot:
            self.skipTest("no --screenshot")
        self.start(board_options=("--key=DVD 2", "--at=3"))
        api_json("PUT", "/api/apps/sign", {"text": "Open", "colour": "green", "duration": 30}, expected=201)
        api_json("PUT", "/api/apps/clock", {"clock": True, "colour": "yellow"}, expected=201)
        self.open_page(width=1100, height=1000)
        self.wait_for_board(self.rig.text_frame("Open", "-c", "green"), "the sign")
        api_json("POST", "/api/notify", {"text": "Hello!", "colour": "yellow", "duration": 30}, expected=202)
        self.wait_until(lambda: self.script("return window.paneldBoard.keys.length") == 1, "the key press")
        self.wait_for_board(self.rig.text_frame("Hello!", "-c", "yellow"), "the notification")
        self.wait_until(lambda: self.app_names_on_page() == ["sign", "clock"], "the apps listed")
        self.wait_until(lambda: self.element("showing").text.startswith("notification"), "the figures")
        self.element("notify-text").send_keys("Back at 3")
        os.makedirs(os.path.dirname(self.screenshot), exist_ok=True)
        self.driver.save_screenshot(self.screenshot)


def inside(options):
    PaneldPage.rig = Rig(options)
    PaneldPage.screenshot = options.screenshot
    try:
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    finally:
        shutil.rmtree(PaneldPage.rig.folder, ignore_errors=True)
    return 0 if result.wasSuccessful() else 1


def outside(passed_on):
    # paneld and the browser in the near namespace, the board in the far one.
    return browser_test.run_inside("d" + str(os.getpid()), __file__, passed_on, in_far=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--paneld", required=True)
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--panelpush", required=True)
    parser.add_argument("--pictures", action="store_true", help="this build reads PNG pictures")
    parser.add_argument("--screenshot", help="where to write the page's picture for the README")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--far", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.inside:
        return inside(options)
    passed_on = ["--paneld", options.paneld, "--panelsim", options.panelsim, "--panelpush", options.panelpush]
    if options.pictures:
        passed_on.append("--pictures")
    if options.screenshot:
        passed_on += ["--screenshot", os.path.abspath(options.screenshot)]
    return outside(passed_on)


if __name__ == "__main__":
    sys.exit(main())
