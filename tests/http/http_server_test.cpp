// The room's server in the test's own process, in a network namespace of its own (so that
// 127.0.0.1 is the test's alone), with routes of the test's: the token and the refusals on
// the wire, bodies up to paneld's 16 MiB, pipelined requests, the bounded queue and
// connection table, a body that stops coming, and a stop that ends open streams.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "libpanel/http/http_server.h"
#include "tests/page/page_client.h"
#include "tests/support/run_program.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char TOKEN[] = "0123456789abcdef0123";
constexpr std::size_t PICTURE_LIMIT = 16 * 1024 * 1024;

// What the test's handlers share with the test: a request that waits until it is let go.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

void echo(HttpCall& call) {
    const std::string shown = call.body.size() <= 64 ? call.body : "";
    call.response.set_content(std::to_string(call.body.size()) + ":" + shown, "text/plain");
}

void name_item(HttpCall& call) { call.response.set_content("item " + std::string(call.rest), "text/plain"); }

void serve_page(HttpCall& call) { call.response.set_content("<p>page</p>", "text/html"); }

void hold(HttpCall& call) {
    Gate& gate = *static_cast<Gate*>(call.context);
    std::unique_lock<std::mutex> held(gate.lock);
    gate.entered = true;
    gate.changed.notify_all();
    gate.changed.wait(held, [&] { return gate.open; });
    call.response.set_content("held", "text/plain");
}

void stream_ticks(HttpCall& call) {
    call.response.set_chunked_content_provider("text/event-stream", [](std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        static constexpr char TICK[] = "data: tick\n\n";
        return sink.write(TICK, sizeof TICK - 1);
    });
}

const std::vector<HttpRoute> ROUTES = {
    {"GET", "/page", MATCH_EXACT, ROUTE_PAGE, serve_page, nullptr},
    {"POST", "/echo", MATCH_EXACT, ROUTE_CHANGE, echo, nullptr},
    {"PUT", "/items/", MATCH_PREFIX, ROUTE_CHANGE, name_item, nullptr},
    {"GET", "/hold", MATCH_EXACT, ROUTE_READ, hold, nullptr},
    {"GET", "/stream", MATCH_EXACT, ROUTE_EVENTS, stream_ticks, nullptr},
};

std::string request(const std::string& method, const std::string& path, const std::string& headers = "",
                    const std::string& body = "") {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + headers;
    if (method != "GET") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::size_t count_of_text(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class RoomServer : public ::testing::Test {
protected:
    HttpServer* server = nullptr;
    Gate gate;

    void SetUp() override {
        REQUIRE_NAMESPACES();
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
        ASSERT_TRUE(bring_loopback_up());
    }
    void TearDown() override {
        open_gate();
        stop_http_server(server);
    }

    static bool bring_loopback_up() {
        const int sock = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq interface = {};
        std::strncpy(interface.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = ioctl(sock, SIOCGIFFLAGS, &interface) == 0;
        interface.ifr_flags = static_cast<short>(interface.ifr_flags | IFF_UP);
        up = up && ioctl(sock, SIOCSIFFLAGS, &interface) == 0;
        close(sock);
        return up;
    }

    HttpPolicy policy() {
        HttpPolicy policy = default_http_policy("testd");
        policy.port = 8080;
        return policy;
    }
    void start(const HttpPolicy& policy) {
        std::string reason;
        server = start_http_server(policy, ROUTES, &gate, reason);
        ASSERT_NE(server, nullptr) << reason;
        ASSERT_EQ(http_server_port(server), 8080);
    }
    static int open_connection() {
        const int sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(8080);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(sock, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            close(sock);
            return -1;
        }
        return sock;
    }
    // One request on a connection of its own, and the answer until the server closes it
    // or the answer's text has come.
    static std::string ask(const std::string& bytes, const std::string& until = "", int timeout_ms = 5000) {
        const int sock = open_connection();
        send_all(sock, bytes);
        std::string answer = read_from(sock, timeout_ms, until);
        close(sock);
        return answer;
    }
    void wait_until_held() {
        std::unique_lock<std::mutex> held(gate.lock);
        ASSERT_TRUE(gate.changed.wait_for(held, std::chrono::seconds(5), [&] { return gate.entered; }));
    }
    void open_gate() {
        std::lock_guard<std::mutex> held(gate.lock);
        gate.open = true;
        gate.changed.notify_all();
    }
};

TEST_F(RoomServer, TokenAndRefusalsInJson) {
    HttpPolicy with_token = policy();
    with_token.token = TOKEN;
    with_token.errors = ERRORS_AS_JSON;
    start(with_token);
    const std::string bearer = std::string("Authorization: Bearer ") + TOKEN + "\r\n";

    const std::string refused = ask(request("POST", "/echo", "", "hello"));
    EXPECT_EQ(status_of(refused), 401) << refused;
    EXPECT_EQ(body_of(refused), "{\"error\": \"this request needs the token: Authorization: Bearer TOKEN\"}\n");
    for (const char* line : {"WWW-Authenticate: Bearer\r\n", "Content-Type: application/json; charset=utf-8\r\n",
                             "Connection: close\r\n", "X-Content-Type-Options: nosniff\r\n"}) {
        EXPECT_NE(refused.find(line), std::string::npos) << line << refused;
    }
    const std::string echoed = ask(request("POST", "/echo", bearer, "hello"), "5:hello");
    EXPECT_EQ(status_of(echoed), 200) << echoed;
    EXPECT_EQ(body_of(echoed), "5:hello");
    EXPECT_EQ(body_of(ask(request("PUT", "/items/a%20b", bearer, "x"), "item a b")), "item a b");
    const std::string unknown = ask(request("GET", "/nope"));
    EXPECT_EQ(status_of(unknown), 404);
    EXPECT_EQ(body_of(unknown), "{\"error\": \"no such path\"}\n");
    EXPECT_EQ(status_of(ask(request("GET", "/page"), "page</p>")), 200) << "reads and the page stay open";
}

TEST_F(RoomServer, BodiesUpToTheLimitAndNotAByteMore) {
    HttpPolicy pictures = policy();
    pictures.body_limit = PICTURE_LIMIT;
    start(pictures);
    const std::string whole = ask(request("POST", "/echo", "", std::string(PICTURE_LIMIT, 'p')), "16777216:", 20000);
    EXPECT_EQ(status_of(whole), 200) << whole.substr(0, 200);
    EXPECT_EQ(body_of(whole), "16777216:");

    // Refused from its length alone: the answer comes though the body never does.
    const Clock::time_point start = Clock::now();
    const std::string head = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 16777217\r\n\r\n";
    const std::string refused = ask(head, "bytes\n");
    EXPECT_EQ(status_of(refused), 413) << refused;
    EXPECT_EQ(body_of(refused), "a request body is limited to 16777216 bytes\n");
    EXPECT_LT(seconds_since(start), 2.0);
}

TEST_F(RoomServer, PipelinedRequestsAreAnsweredInOrder) {
    start(policy());
    const int sock = open_connection();
    send_all(sock, request("GET", "/page") + request("POST", "/echo", "", "abc") + request("PUT", "/items/x", "", "") +
                       "\r\n" + request("GET", "/page"));
    std::string answers = read_from(sock, 5000, "item x");
    answers += read_from(sock, 5000, "page</p>");
    const std::size_t first = answers.find("<p>page</p>");
    const std::size_t second = answers.find("3:abc");
    const std::size_t third = answers.find("item x");
    const std::size_t fourth = answers.find("<p>page</p>", third);
    EXPECT_TRUE(first < second && second < third && third < fourth && fourth != std::string::npos) << answers;
    EXPECT_EQ(count_of_text(answers, "HTTP/1.1 200 OK"), 4u) << answers;
    // Still open for a fifth.
    ASSERT_TRUE(send_all(sock, request("GET", "/page")));
    EXPECT_NE(read_from(sock, 5000, "page</p>").find("page</p>"), std::string::npos);
    close(sock);
}

// One worker, one place in the queue: a request that holds the worker, one that waits,
// and the next is told 503 at once; let go, both are answered.
TEST_F(RoomServer, TheQueueIsBounded) {
    HttpPolicy small = policy();
    small.workers = 1;
    small.queue = 1;
    start(small);
    const int holding = open_connection();
    send_all(holding, request("GET", "/hold"));
    wait_until_held();
    const int waiting = open_connection();
    send_all(waiting, request("GET", "/page"));
    EXPECT_EQ(read_from(waiting, 200), "") << "the second waits for the worker";
    const Clock::time_point start = Clock::now();
    const std::string busy = ask(request("GET", "/page"), "again\n");
    EXPECT_EQ(status_of(busy), 503) << busy;
    EXPECT_EQ(body_of(busy), "testd is busy; try again\n");
    EXPECT_NE(busy.find("Retry-After: 1\r\n"), std::string::npos);
    EXPECT_LT(seconds_since(start), 2.0);
    // Event streams have threads of their own: the busy worker does not hold them up.
    EXPECT_NE(ask(request("GET", "/stream"), "data: tick").find("data: tick"), std::string::npos);
    open_gate();
    EXPECT_NE(read_from(holding, 5000, "held").find("held"), std::string::npos);
    EXPECT_NE(read_from(waiting, 5000, "page</p>").find("page</p>"), std::string::npos);
    close(holding);
    close(waiting);
}

TEST_F(RoomServer, ConnectionsAreBounded) {
    HttpPolicy few = policy();
    few.connections = 3;
    start(few);
    int idle[3];
    for (int& sock : idle) sock = open_connection();
    const std::string turned_away = ask(request("GET", "/page"), "again\n");
    EXPECT_EQ(status_of(turned_away), 503) << turned_away;
    close(idle[0]);
    // The server sees the close at its next poll; then there is room again.
    std::string answer;
    for (int attempt = 0; attempt < 50 && status_of(answer) != 200; ++attempt)
        answer = ask(request("GET", "/page"), "page</p>");
    EXPECT_EQ(status_of(answer), 200) << answer;
    for (int sock : {idle[1], idle[2]}) close(sock);
}

// A body that stops coming holds its worker for no more than its time, and others are
// served meanwhile.
TEST_F(RoomServer, ABodyThatStopsComingGets408) {
    start(policy());
    const Clock::time_point start = Clock::now();
    const int slow = open_connection();
    send_all(slow, "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Length: 100\r\n\r\nten bytes.");
    EXPECT_EQ(status_of(ask(request("GET", "/page"), "page</p>")), 200);
    const std::string answer = read_from(slow, 20000, "in time\n");
    EXPECT_EQ(status_of(answer), 408) << answer;
    EXPECT_GE(seconds_since(start), 9.5);
    EXPECT_LE(seconds_since(start), 15.0);
    close(slow);
}

// Stopping ends open streams and idle connections at once.
TEST_F(RoomServer, StopEndsStreamsAndConnections) {
    start(policy());
    const int viewer = open_connection();
    send_all(viewer, request("GET", "/stream"));
    ASSERT_NE(read_from(viewer, 5000, "data: tick").find("data: tick"), std::string::npos);
    const int idle = open_connection();
    const Clock::time_point start = Clock::now();
    stop_http_server(server);
    server = nullptr;
    EXPECT_LT(seconds_since(start), 2.0);
    for (int sock : {viewer, idle}) {
        bool closed = false;
        read_from(sock, 5000, "never comes", &closed);
        EXPECT_TRUE(closed);
        close(sock);
    }
}

TEST_F(RoomServer, APortTakenIsSaid) {
    start(policy());
    std::string reason;
    EXPECT_EQ(start_http_server(policy(), ROUTES, nullptr, reason), nullptr);
    EXPECT_EQ(reason, "Address already in use");
}

}   // namespace
