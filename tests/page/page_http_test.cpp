// panelsim's page without a browser: what it answers, its bounds, and bad requests that
// must stop neither the board nor the other viewers.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "tests/page/page_client.h"
#include "tests/panelsim/board_fixture.h"

namespace {

constexpr int PAGE_PORT = 8080;
constexpr char PAGE_ORIGIN[] = "http://198.18.0.2:8080";
constexpr int HEAD_LIMIT = 8192;

std::string request_to(const std::string& host, const std::string& method, const std::string& path,
                       const std::string& headers = "", const std::string& body = "") {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + headers;
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::string request(const std::string& method, const std::string& path, const std::string& headers = "",
                    const std::string& body = "") {
    return request_to("198.18.0.2:8080", method, path, headers, body);
}

std::string key_press(const std::string& key, const std::string& origin = PAGE_ORIGIN) {
    return request("POST", "/key", origin.empty() ? "" : "Origin: " + origin + "\r\n", key);
}

// A request whose head is exactly length bytes, padded by one header.
std::string request_of_head_size(std::size_t length) {
    const std::string start = "GET / HTTP/1.1\r\nHost: 198.18.0.2:8080\r\nConnection: close\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(length - start.size() - end.size(), 'p') + end;
}

std::string frame_message(const Painter& painter) {
    return std::string(1, '\x02') + expected_frame(painter, FRAME_WIDTH, 0, nullptr);
}

struct StatusCase {
    const char* what;
    std::string request;
    int status;
    std::string header;   // a line the answer must hold, or ""
};

class PageLink : public BoardLink {
protected:
    BackgroundProgram start_page_board(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--no-draw", "--http=" + std::to_string(PAGE_PORT)});
        BackgroundProgram board = start_board(options);
        EXPECT_NE(board.err.find("panelsim: the page is at http://198.18.0.2:8080/\n"), std::string::npos) << board.err;
        return board;
    }
    std::string ask(const std::string& bytes, int timeout_ms = 5000) {
        return exchange(network.near_name, BOARD_ADDRESS, PAGE_PORT, bytes, timeout_ms);
    }
    int open_connection() { return connect_in_namespace(network.near_name, BOARD_ADDRESS, PAGE_PORT); }
    // An open event stream, past its greeting; -1 when the stream did not start.
    int open_viewer(std::string* greeting = nullptr) {
        int sock = open_connection();
        send_all(sock, "GET /events HTTP/1.1\r\nHost: 198.18.0.2:8080\r\n\r\n");
        std::string got = read_from(sock, WAIT_MS, "event: board");
        if (greeting != nullptr) *greeting = got;
        if (status_of(got) == 200) return sock;
        close(sock);
        return -1;
    }
    void send_frame(const Painter& painter, int from_port = 5000) {
        ASSERT_EQ(send_datagrams_in(network.near_name, NEAR_ADDRESS, from_port, BOARD_ADDRESS, BOARD_PORT,
                                    {frame_message(painter)}),
                  "");
    }
    template <std::size_t count>
    void expect_answers(const StatusCase (&cases)[count]) {
        for (const StatusCase& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string answer = ask(c.request);
            EXPECT_EQ(status_of(answer), c.status) << answer.substr(0, 300);
            EXPECT_NE(answer.find(c.header), std::string::npos) << answer.substr(0, 300);
        }
    }
    // The board still answers: panelpush gets its ACK.
    void expect_board_answers() {
        ProgramResult pushed = run_panelpush({image_file("front.rgb", stripes_and_steps), BOARD_ADDRESS});
        EXPECT_EQ(pushed.status, 0) << pushed.out << pushed.err;
    }
};


TEST_F(PageLink, AnswersOnlyWhatItServes) {
    BackgroundProgram board = start_page_board();
    const std::string own_key = "Origin: " + std::string(PAGE_ORIGIN) + "\r\n";
    const StatusCase before_any_frame[] = {
        {"the page", request("GET", "/"), 200, "Content-Type: text/html; charset=utf-8"},
        {"its script", request("GET", "/page.js"), 200, "Content-Type: text/javascript; charset=utf-8"},
        {"its style", request("GET", "/page.css"), 200, "Content-Type: text/css; charset=utf-8"},
        {"the LED board", request("GET", "/led-board.js"), 200, "Content-Type: text/javascript; charset=utf-8"},
        {"the event stream", request("GET", "/event-stream.js"), 200, "Content-Type: text/javascript; charset=utf-8"},
        {"the bezel", request("GET", "/bezel.css"), 200, "Content-Type: text/css; charset=utf-8"},
        {"the page's look", request("GET", "/board-page.css"), 200, "Content-Type: text/css; charset=utf-8"},
        {"its lines of text", request("GET", "/page-lines.js"), 200, "Content-Type: text/javascript; charset=utf-8"},
        {"the frame", request("GET", "/frame.bin"), 200, "X-Frame-Count: 0"},
        {"HEAD of the page", request("HEAD", "/"), 200, "Content-Length: "},
        {"a query on the page", request("GET", "/?x=1"), 200, ""},
        {"an unknown path", request("GET", "/nope"), 404, "Connection: close"},
        {"a path beside one", request("GET", "/frameXbin"), 404, ""},
        {"a file name", request("GET", "/index.html"), 404, ""},
        {"POST of the page", request("POST", "/"), 405, "Allow: GET, HEAD"},
        {"PUT of the events", request("PUT", "/events", "", "x"), 405, "Allow: GET, HEAD"},
        {"DELETE of the frame", request("DELETE", "/frame.bin"), 405, "Allow: GET, HEAD"},
        {"OPTIONS of the frame", request("OPTIONS", "/frame.bin"), 405, "Allow: GET, HEAD"},
        {"GET of the key", request("GET", "/key"), 405, "Allow: POST"},
        {"a key from another origin", key_press("TV OK", "http://elsewhere.example"), 403, ""},
        {"a key from another port", key_press("TV OK", "http://198.18.0.2:8081"), 403, ""},
        {"a key from an opaque origin", key_press("TV OK", "null"), 403, ""},
        {"a key from a cross-site fetch", request("POST", "/key", "Sec-Fetch-Site: cross-site\r\n", "TV OK"), 403, ""},
        {"a key before any frame", key_press("TV OK"), 409, ""},
        {"a head of 8 KiB", request_of_head_size(HEAD_LIMIT), 200, ""},
        {"a head of 8 KiB and one byte", request_of_head_size(HEAD_LIMIT + 1), 431, "Connection: close"},
        {"a body too large", key_press(std::string(2000, 'k')), 413, ""},
        {"a request line that is not one", "GET\r\n\r\n", 400, "Connection: close"},
    };
    expect_answers(before_any_frame);
    EXPECT_EQ(body_of(ask(request("HEAD", "/"))), "") << "HEAD has no body";
    EXPECT_EQ(body_of(ask(request("GET", "/frame.bin"))), std::string(FRAME_BYTES, '\0'));

    send_frame(stripes_and_steps);
    const StatusCase after_a_frame[] = {
        {"a key from the page", key_press("TV OK"), 204, ""},
        {"a key in another case", key_press("repeat"), 204, ""},
        {"a key without an origin (a script)", key_press("DVD 2", ""), 204, ""},
        {"an unknown key", key_press("TV 3"), 400, ""},
        {"the frame", request("GET", "/frame.bin"), 200, "X-Frame-Count: 1"},
    };
    expect_answers(after_a_frame);
    EXPECT_EQ(body_of(ask(request("GET", "/frame.bin"))), expected_frame(stripes_and_steps, FRAME_WIDTH, 0, nullptr));
    ProgramResult served = stop_program(board, SIGTERM);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_NE(served.err.find("3 other replies"), std::string::npos) << "the three keys went out: " << served.err;
}

// Keep-alive works, and the stream is neither compressed nor buffered when the client
// would take compression.
TEST_F(PageLink, KeepAliveAndAnUncompressedEventStream) {
    BackgroundProgram board = start_page_board();
    int sock = open_connection();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(send_all(sock, "GET /frame.bin HTTP/1.1\r\nHost: 198.18.0.2:8080\r\n\r\n"));
        std::string answer = read_from(sock, WAIT_MS, "X-Frame-Count");
        EXPECT_EQ(status_of(answer), 200) << "request " << i;
        read_from(sock, 200);
    }
    close(sock);
    int viewer = open_connection();
    send_all(viewer, "GET /events HTTP/1.1\r\nHost: 198.18.0.2:8080\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n");
    std::string greeting = read_from(viewer, WAIT_MS, "event: board");
    EXPECT_NE(greeting.find("Content-Type: text/event-stream"), std::string::npos) << greeting;
    EXPECT_EQ(greeting.find("Content-Encoding"), std::string::npos) << greeting;
    send_frame(checker_background);
    std::string event = read_from(viewer, WAIT_MS, "\"frames\":1,");
    EXPECT_NE(event.find("\"from\":\"198.18.0.1:5000\""), std::string::npos) << event;
    close(viewer);
    stop_program(board, SIGTERM);
}

// 32 viewers at once; the 33rd is told 503, and once one of the 32 leaves there is room again.
TEST_F(PageLink, ThirtyThirdViewerGets503) {
    BackgroundProgram board = start_page_board();
    std::vector<int> viewers;
    for (int i = 0; i < 32; ++i) {
        int sock = open_viewer();
        ASSERT_GE(sock, 0) << "viewer " << i + 1;
        viewers.push_back(sock);
    }
    std::string refused;
    EXPECT_EQ(open_viewer(&refused), -1);
    EXPECT_EQ(status_of(refused), 503) << refused;
    EXPECT_EQ(status_of(ask(request("GET", "/"))), 200) << "the page itself is still served";
    send_frame(stripes_and_steps);
    for (int sock : viewers) EXPECT_NE(read_from(sock, WAIT_MS, "\"frames\":1,").find("\"frames\":1,"), std::string::npos);
    close(viewers.back());
    viewers.pop_back();
    // The server notices the closed stream at its next write (a heartbeat at the latest).
    int again = -1;
    for (int attempt = 0; attempt < 20 && again < 0; ++attempt) {
        send_frame(checker_background);
        again = open_viewer();
        if (again < 0) usleep(500 * 1000);
    }
    EXPECT_GE(again, 0) << "a place came free";
    if (again >= 0) close(again);
    for (int sock : viewers) close(sock);
    ProgramResult served = stop_program(board, SIGTERM);
    EXPECT_EQ(served.status, 0) << served.err;
}

// A client that sends nothing for 10 s is closed: one that never began, one that stopped
// half-way through its head, and one that waits after an answer. All three wait at once.
TEST_F(PageLink, IdleClientsAreClosedAfterTenSeconds) {
    BackgroundProgram board = start_page_board();
    using Clock = std::chrono::steady_clock;
    const int silent = open_connection();
    const int half_way = open_connection();
    const int after_answer = open_connection();
    const Clock::time_point start = Clock::now();
    send_all(half_way, "GET / HTTP/1.1\r\nHost: 198.18.0.2");
    send_all(after_answer, "GET /frame.bin HTTP/1.1\r\nHost: 198.18.0.2:8080\r\n\r\n");
    for (int sock : {silent, half_way, after_answer}) {
        bool closed = false;
        const std::string got = read_from(sock, 20000, "\r\n\r\n\r\n", &closed);   // never comes: to the close
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_TRUE(closed);
        EXPECT_GE(seconds, 9.5);
        EXPECT_LE(seconds, 15.0);
        if (sock == after_answer) {
            EXPECT_EQ(status_of(got), 200);
        } else {
            EXPECT_EQ(got, "") << "nothing is answered to an unfinished head";
        }
        close(sock);
    }
    stop_program(board, SIGTERM);
}

// Bytes of every wrong shape against the running server. Afterwards the board answers
// panelpush, a viewer that watched all along sees the next frame, the page is served, and
// panelsim ends normally with nothing on standard error but its own lines (a sanitizer
// build would print its report there).
TEST_F(PageLink, FuzzedRequestsStopNeitherTheBoardNorTheViewers) {
    BackgroundProgram board = start_page_board();
    const int watcher = open_viewer();
    ASSERT_GE(watcher, 0);
    std::mt19937 random(1717);
    auto junk = [&](std::size_t length) {
        std::string bytes(length, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
        return bytes;
    };
    const std::string good = request("GET", "/frame.bin");
    std::vector<std::string> shapes = {
        "",
        "\r\n\r\n",
        "GET / HTTP/1.1\r\n\r\n",
        "GET / HTTP/9.9\r\nHost: x\r\n\r\n",
        "GET /\r\n\r\n",
        "GET  /  HTTP/1.1\r\n\r\n",
        "G\x00T / HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\nHost: x\n\n",
        "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\n" + std::string(1 << 20, 'h'),
        "GET / HTTP/1.1\r\nX: " + std::string(9000, 'v') + "\r\n\r\n",
        "GET / HTTP/1.1\r\n" + [] {
            std::string many;
            for (int i = 0; i < 5000; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
            return many;
        }() + "\r\n",
        "POST /key HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\nTV OK",
        "POST /key HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\nTV OK",
        "POST /key HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nTV OK",
        "POST /key HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(100000, 'f'),
        "POST /key HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nTV OK\r\n0\r\n\r\n",
        "GET / HTTP/1.1\r\nRange: bytes=" + std::string(3000, '0') + "-1,2-3,4-5\r\n\r\n",
        "GET / HTTP/1.1\r\nRange: bytes=-0,-1,-2,-3,-4,-5,-6,-7,-8,-9\r\n\r\n",
        "GET / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n",
        "GET /%zz%00%ff HTTP/1.1\r\n\r\n",
        "GET http://other.example/ HTTP/1.1\r\n\r\n",
        "CONNECT 198.18.0.2:4711 HTTP/1.1\r\n\r\n",
        "BREW / HTTP/1.1\r\n\r\n",
        good + good + good,
        good.substr(0, 20),
    };
    for (int i = 0; i < 150; ++i) {
        std::string mixed = good;
        const std::size_t cut = random() % mixed.size();
        const std::size_t resume = std::min<std::size_t>(cut + random() % 8, mixed.size());
        mixed = mixed.substr(0, cut) + junk(random() % 64) + mixed.substr(resume);
        shapes.push_back(mixed);
        shapes.push_back(junk(random() % 2048));
    }
    int round = 0;
    for (const std::string& bytes : shapes) {
        const int sock = open_connection();
        ASSERT_GE(sock, 0) << "round " << round;
        send_all(sock, bytes);
        switch (round++ % 3) {
        case 0: shutdown(sock, SHUT_WR); break;   // half-closed: nothing more comes
        case 1: {
            linger reset = {1, 0};                // closed with a reset, unread
            setsockopt(sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            break;
        }
        default: read_from(sock, 100); break;
        }
        close(sock);
    }
    expect_board_answers();
    EXPECT_NE(read_from(watcher, WAIT_MS, "\"frames\":1,").find("\"frames\":1,"), std::string::npos)
        << "the viewer that watched all along saw panelpush's frame";
    close(watcher);
    EXPECT_EQ(status_of(ask(request("GET", "/"))), 200);
    ProgramResult served = stop_program(board, SIGTERM);
    EXPECT_EQ(served.status, 0) << served.err;
    std::string other_lines = served.err;
    for (const char* own : {"panelsim: the page is at", "panelsim: listening on", "panelsim: 1 datagrams"}) {
        const std::size_t at = other_lines.find(own);
        if (at != std::string::npos) other_lines.erase(at, other_lines.find('\n', at) + 1 - at);
    }
    EXPECT_EQ(other_lines, "") << served.err;
}

// The page answers to the address it listens on, to localhost and to the names given with
// --allow-host, each with the page's port (or with the port the name gives): a page of
// another name that resolves to the board (DNS rebinding) reaches nothing.
TEST_F(PageLink, TheHostMustNameTheBoard) {
    BackgroundProgram board = start_page_board({"--allow-host=board.example", "--allow-host=tunnel.example:9000"});
    const StatusCase cases[] = {
        {"the address", request_to("198.18.0.2:8080", "GET", "/"), 200, ""},
        {"localhost", request_to("localhost:8080", "GET", "/frame.bin"), 200, ""},
        {"an allowed name", request_to("board.example:8080", "GET", "/"), 200, ""},
        {"an allowed name in capitals", request_to("BOARD.example:8080", "GET", "/page.js"), 200, ""},
        {"an allowed name with its own port", request_to("tunnel.example:9000", "GET", "/"), 200, ""},
        {"a rebinding name", request_to("evil.example:8080", "GET", "/"), 403, "does not name this server"},
        {"a rebinding name, for the frame", request_to("evil.example:8080", "GET", "/frame.bin"), 403, ""},
        {"a rebinding name, for the events", request_to("evil.example:8080", "GET", "/events"), 403, ""},
        {"a rebinding name, for a key", request_to("evil.example:8080", "POST", "/key", "", "TV OK"), 403, ""},
        {"another port", request_to("198.18.0.2:8081", "GET", "/"), 403, ""},
        {"no port", request_to("198.18.0.2", "GET", "/"), 403, ""},
        {"an allowed name, another port", request_to("board.example:9000", "GET", "/"), 403, ""},
        {"no Host", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 400, "one Host header"},
        {"two Hosts", "GET / HTTP/1.1\r\nHost: 198.18.0.2:8080\r\nHost: evil.example:8080\r\n\r\n", 400,
         "Connection: close"},
    };
    expect_answers(cases);
    ProgramResult served = stop_program(board, SIGTERM);
    EXPECT_EQ(served.status, 0) << served.err;
}

// Keys and event streams come from panelsim's own page or from a script, never from a page
// of another origin; a foreign page's streams take no viewer's place.
TEST_F(PageLink, StreamsAndKeysOnlyFromTheOwnPage) {
    BackgroundProgram board = start_page_board();
    send_frame(stripes_and_steps);
    const StatusCase cases[] = {
        {"events from another site", request("GET", "/events", "Origin: http://evil.example\r\n"), 403,
         "panelsim takes this only from its own page"},
        {"events from a cross-site page", request("GET", "/events", "Sec-Fetch-Site: cross-site\r\n"), 403, ""},
        {"events from another port", request("GET", "/events", "Origin: http://198.18.0.2:8081\r\n"), 403, ""},
        {"a key from another site", key_press("TV OK", "http://evil.example"), 403, "own page"},
        {"a key from the page under localhost",
         request_to("localhost:8080", "POST", "/key", "Origin: http://localhost:8080\r\n", "TV OK"), 204, ""},
        {"the frame from another site, a read", request("GET", "/frame.bin", "Origin: http://evil.example\r\n"), 200,
         ""},
    };
    expect_answers(cases);
    for (const std::string headers : {"Sec-Fetch-Site: same-origin\r\n", "Origin: http://198.18.0.2:8080\r\n", ""}) {
        const int sock = open_connection();
        send_all(sock, "GET /events HTTP/1.1\r\nHost: 198.18.0.2:8080\r\n" + headers + "\r\n");
        EXPECT_EQ(status_of(read_from(sock, WAIT_MS, "event: board")), 200) << headers;
        close(sock);
    }
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(status_of(ask(request("GET", "/events", "Origin: http://evil.example\r\n"))), 403);
    }
    const int viewer = open_viewer();
    EXPECT_GE(viewer, 0) << "a place is free for the page's own viewer";
    if (viewer >= 0) close(viewer);
    ProgramResult served = stop_program(board, SIGTERM);
    EXPECT_EQ(served.status, 0) << served.err;
}

// Requests whose framing cannot be trusted are answered at once, before any more of them
// comes: a server that waited for the rest of a bare-LF head would take 10 s.
TEST_F(PageLink, UntrustedFramingIsRefusedAtOnce) {
    BackgroundProgram board = start_page_board();
    const std::string host = "Host: 198.18.0.2:8080\r\n";
    const struct {
        const char* what;
        std::string bytes;
        int status;
        std::string text;
    } cases[] = {
        {"bare LF line ends", "GET / HTTP/1.1\nHost: 198.18.0.2:8080\n\n", 400, "ends without CR LF"},
        {"a bare LF after a good line", "GET / HTTP/1.1\r\nHost: 198.18.0.2:8080\n", 400, "ends without CR LF"},
        {"a bare CR", "GET / HTTP/1.1\r\nHost: 198.18.0.2:8080\rX: y\r\n\r\n", 400, "ends without CR LF"},
        {"two different lengths",
         "POST /key HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nTV OK", 400,
         "two different Content-Length headers"},
        {"a body on a GET", "GET /frame.bin HTTP/1.1\r\n" + host + "Content-Length: 4\r\n\r\nbody", 400, "has no body"},
        {"a body on a HEAD", "HEAD / HTTP/1.1\r\n" + host + "Content-Length: 4\r\n\r\nbody", 400, ""},
        {"a body too large, never sent", "POST /key HTTP/1.1\r\n" + host + "Content-Length: 1025\r\n\r\n", 413,
         "a request body is limited to 1024 bytes"},
        {"a chunked key", "POST /key HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\nTV OK\r\n0\r\n\r\n",
         411, "Content-Length"},
        {"chunked and a length",
         "POST /key HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", 400, "both"},
        {"another version", "GET / HTTP/2.0\r\n" + host + "\r\n", 505, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = ask(c.bytes);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
        EXPECT_EQ(status_of(answer), c.status) << answer;
        EXPECT_NE(answer.find(c.text), std::string::npos) << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    }
    expect_board_answers();
    stop_program(board, SIGTERM);
}

// A head that comes a byte every half second is closed 10 s after its first byte,
// unanswered, though its bytes never stop coming.
TEST_F(PageLink, AHeadHasTenSecondsFromItsFirstByte) {
    BackgroundProgram board = start_page_board();
    const std::string head =
        "GET /frame.bin HTTP/1.1\r\nHost: 198.18.0.2:8080\r\nX-Slow: " + std::string(40, 's') + "\r\n\r\n";
    const int sock = open_connection();
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    std::string got;
    for (std::size_t i = 0; i < head.size() && !closed; ++i) {
        if (!send_all(sock, head.substr(i, 1))) break;
        got += read_from(sock, 500, "", &closed);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, "");
    EXPECT_GE(seconds, 9.5);
    EXPECT_LE(seconds, 12.5);
    close(sock);
    stop_program(board, SIGTERM);
}

// 200 idle keep-alive clients and 100 that send their heads slowly hold no worker: the
// page, a viewer and the board are served as if they were not there.
TEST_F(PageLink, IdleAndSlowClientsHoldNoWorker) {
    BackgroundProgram board = start_page_board();
    std::vector<int> idle, slow;
    for (int i = 0; i < 200; ++i) {
        const int sock = open_connection();
        send_all(sock, "GET /frame.bin HTTP/1.1\r\nHost: 198.18.0.2:8080\r\n\r\n");
        ASSERT_EQ(status_of(read_from(sock, WAIT_MS, "X-Frame-Count")), 200) << "idle client " << i;
        idle.push_back(sock);
    }
    for (int i = 0; i < 100; ++i) {
        const int sock = open_connection();
        send_all(sock, "GET / HTTP/1.1\r\nHost: 198.1");
        slow.push_back(sock);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(status_of(ask(request("GET", "/"))), 200);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    const int viewer = open_viewer();
    ASSERT_GE(viewer, 0);
    expect_board_answers();
    EXPECT_NE(read_from(viewer, WAIT_MS, "\"frames\":1,").find("\"frames\":1,"), std::string::npos);
    // An idle one, still open, is served again; a slow one finishes its head and is answered.
    read_from(idle.front(), 100);
    send_all(idle.front(), "GET /frame.bin HTTP/1.1\r\nHost: 198.18.0.2:8080\r\n\r\n");
    EXPECT_NE(read_from(idle.front(), WAIT_MS, "X-Frame-Count: 1").find("X-Frame-Count: 1"), std::string::npos);
    send_all(slow.front(), "8.0.2:8080\r\n\r\n");
    EXPECT_EQ(status_of(read_from(slow.front(), WAIT_MS, "\r\n\r\n")), 200);
    for (int sock : idle) close(sock);
    for (int sock : slow) close(sock);
    close(viewer);
    ProgramResult served = stop_program(board, SIGTERM);
    EXPECT_EQ(served.status, 0) << served.err;
}

// Eight key presses whose bodies come slowly hold the eight workers; what comes next waits
// in the queue of 16, and beyond it is told 503 at once. Once the bodies are whole, every
// request that waited is answered.
TEST_F(PageLink, BusyWorkersAndAFullQueueAnswer503AtOnce) {
    BackgroundProgram board = start_page_board();
    std::vector<int> holding;
    for (int i = 0; i < 8; ++i) {
        const int sock = open_connection();
        send_all(sock, "POST /key HTTP/1.1\r\nHost: 198.18.0.2:8080\r\nContent-Length: 1000\r\n\r\nTV");
        holding.push_back(sock);
    }
    std::vector<int> asking;
    for (int i = 0; i < 30; ++i) {
        asking.push_back(open_connection());
        send_all(asking.back(), request("GET", "/frame.bin"));
    }
    std::vector<int> waiting;
    int refused = 0;
    for (int sock : asking) {
        std::string answer = read_from(sock, 100, "\r\n\r\n");
        if (answer.empty()) {
            waiting.push_back(sock);
            continue;
        }
        if (answer.find("again\n") == std::string::npos) answer += read_from(sock, WAIT_MS, "again\n");
        EXPECT_EQ(status_of(answer), 503) << answer;
        EXPECT_EQ(body_of(answer), "panelsim is busy; try again\n");
        ++refused;
        close(sock);
    }
    EXPECT_LE(waiting.size(), 16u);
    EXPECT_GE(waiting.size(), 8u);
    EXPECT_EQ(refused + static_cast<int>(waiting.size()), 30);
    for (int sock : holding) send_all(sock, std::string(998, 'x'));
    for (int sock : holding) EXPECT_EQ(status_of(read_from(sock, WAIT_MS, "\r\n\r\n")), 400) << "no such key";
    for (int sock : waiting) EXPECT_EQ(status_of(read_from(sock, WAIT_MS, "\r\n\r\n")), 200);
    for (int sock : holding) close(sock);
    for (int sock : waiting) close(sock);
    ProgramResult served = stop_program(board, SIGTERM);
    EXPECT_EQ(served.status, 0) << served.err;
}

TEST_F(PageLink, APagePortTakenIsSaid) {
    ASSERT_EQ(add_far_address(network, OTHER_BOARD_ADDRESS), "");
    BackgroundProgram board = start_page_board();
    const std::vector<std::string> argv = {PANELSIM_PATH, "--http=198.18.0.2:8080", OTHER_BOARD_ADDRESS};
    ProgramResult second = run_program(in_namespace(network.far_name, argv), outside_options());
    EXPECT_EQ(second.err, "panelsim: can't serve the page on 198.18.0.2 port 8080: Address already in use\n");
    EXPECT_EQ(second.status, 3);
    stop_program(board, SIGTERM);
}

}  // namespace
