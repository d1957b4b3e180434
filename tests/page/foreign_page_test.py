#!/usr/bin/env python3
"""panelsim's page against pages that are not its own, in a real headless Chromium.

    foreign_page_test.py --panelsim PATH

panelsim serves its page on 198.18.0.2:8080 in a network namespace of the test's own; a
page of another origin is served beside it on port 8090, and the browser resolves the name
evil.example to the board's address, as a DNS rebinding attack would make it. The rebound
name reaches nothing, and the foreign page can neither press a key nor take the viewers'
places with event streams. Exit status 0 when every check passed, 1 on a failure, 77
(skipped) when a tool is missing outside CI.
"""
import argparse
import http.server
import os
import signal
import socket
import sys
import threading
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test  # noqa: E402  (the namespaces, the programs and the browser)

BOARD = browser_test.BOARD_ADDRESS
PAGE_URL = f"http://{BOARD}:8080/"
FOREIGN_PORT = 8090
REBOUND_NAME = "evil.example"
VIEWERS = 32
WAIT_S = browser_test.WAIT_S

FOREIGN_PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>not the board</title></head><body>
<script>
const board = "http://198.18.0.2:8080";
window.results = { key: "", opened: 0, failed: 0 };
fetch(board + "/key", { method: "POST", body: "TV OK", mode: "no-cors" })
  .then(() => { window.results.key = "sent"; }, () => { window.results.key = "failed"; });
for (let i = 0; i < 40; i++) {
  const stream = new EventSource(board + "/events");
  stream.onopen = () => { window.results.opened++; };
  stream.onerror = () => { window.results.failed++; stream.close(); };
}
</script></body></html>
"""


class ForeignSite(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 (the library's name)
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(FOREIGN_PAGE)))
        self.end_headers()
        self.wfile.write(FOREIGN_PAGE)

    def log_message(self, *arguments):
        pass


def open_viewer():
    """An event stream of the board from a script; its status code."""
    sock = socket.create_connection((BOARD, 8080), timeout=WAIT_S)
    sock.sendall(b"GET /events HTTP/1.1\r\nHost: 198.18.0.2:8080\r\n\r\n")
    answer = b""
    while b"\r\n" not in answer:
        part = sock.recv(4096)
        if not part:
            break
        answer += part
    return sock, int(answer.split(b" ")[1]) if answer.startswith(b"HTTP/1.1 ") else 0


class ForeignPages(browser_test.BrowserCase):
    panelsim = None

    @classmethod
    def setUpClass(cls):
        cls.site = http.server.ThreadingHTTPServer((BOARD, FOREIGN_PORT), ForeignSite)
        threading.Thread(target=cls.site.serve_forever, daemon=True).start()
        browser_test.CHROMIUM_FLAGS = browser_test.CHROMIUM_FLAGS + [
            f"--host-resolver-rules=MAP {REBOUND_NAME} {BOARD}"]
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.site.shutdown()

    def setUp(self):
        self.board = browser_test.Program([self.panelsim, "--no-draw", "--timeout=120", "--http=8080", BOARD])
        self.board.wait_for("listening on", stream="err")

    def tearDown(self):
        self.board.stop(signal.SIGKILL)

    def send_frame(self):
        """A frame from 198.18.0.2:5000, so that a key press has someone to go to."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            sender.bind((BOARD, 5000))
            sender.sendto(b"\x02" + bytes(640), (BOARD, 4711))
            sender.settimeout(WAIT_S)
            sender.recvfrom(16)

    def test_a_rebound_name_reaches_nothing(self):
        self.driver.get(f"http://{REBOUND_NAME}:8080/")
        body = self.driver.find_element("tag name", "body").text
        self.assertIn("the Host header does not name this server", body)
        self.assertIsNone(self.driver.execute_script("return window.panelsimBoard || null"))

    def test_a_foreign_page_neither_presses_keys_nor_takes_the_viewers_places(self):
        self.send_frame()
        self.driver.get(f"http://{BOARD}:{FOREIGN_PORT}/")
        self.wait_until(lambda: self.driver.execute_script("return window.results.failed") == 40,
                        "the foreign page's 40 streams fail")
        self.wait_until(lambda: self.driver.execute_script("return window.results.key") != "", "its key press")
        self.assertEqual(self.driver.execute_script("return window.results.opened"), 0)
        # Every viewer's place is free at once for scripts and for the page's own viewers.
        viewers = [open_viewer() for _ in range(VIEWERS)]
        self.assertEqual([status for _, status in viewers], [200] * VIEWERS)
        for sock, _ in viewers:
            sock.close()
        # The page itself, under its own address, is live.
        self.driver.get(PAGE_URL)
        self.wait_until(lambda: self.driver.execute_script(
            "return window.panelsimBoard && window.panelsimBoard.connection") == "live", "the page connects")
        # A key from a script goes out; the foreign page's did not.
        request = urllib.request.Request(PAGE_URL + "key", data=b"TV OK", method="POST")
        with urllib.request.urlopen(request, timeout=WAIT_S) as answer:
            self.assertEqual(answer.status, 204)
        self.assertEqual(self.board.stop(signal.SIGTERM), 0)
        self.assertIn(" 1 other replies", self.board.text("err"))


def inside(options):
    ForeignPages.panelsim = options.panelsim
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


def outside(options):
    return browser_test.run_inside("f" + str(os.getpid()), __file__, ["--panelsim", options.panelsim])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--panelsim", required=True)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--near", help=argparse.SUPPRESS)
    options = parser.parse_args()
    return inside(options) if options.inside else outside(options)


if __name__ == "__main__":
    sys.exit(main())
