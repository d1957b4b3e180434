// The gathering thread: one poll over the listening socket and every connection that is
// not with a worker. Nothing here waits on a client: reads and writes do not block.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "libpanel/http/refusal.h"
#include "libpanel/http/request_head.h"
#include "libpanel/http/server_state.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// After an answer that ends the connection, what the client still sends is dropped for
// this long, so that closing does not reset the connection before the answer is read.
constexpr milliseconds LINGER(500);
constexpr int ACCEPTS_PER_ROUND = 64;
// Out of descriptors, accepting rests this long instead of spinning on the listener.
constexpr milliseconds ACCEPT_REST(100);
constexpr std::size_t DROP_BYTES = 4096;

void close_now(Connection& connection) {
    close(connection.sock);
    connection.state = CLOSED;
}

void begin_closing(Connection& connection) {
    shutdown(connection.sock, SHUT_WR);
    connection.state = CLOSING;
    connection.deadline = ServerClock::now() + LINGER;
}

void send_without_waiting(int sock, const std::string& message) {
    const ssize_t ignored = send(sock, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
}

void refuse(const HttpServer& server, Connection& connection, int status, const std::string& reason,
            const std::string& extra_header = "", bool head_only = false) {
    send_without_waiting(connection.sock, refusal_message(server.policy, status, reason, extra_header, head_only));
    begin_closing(connection);
}

std::string busy_reason(const HttpServer& server) {
    return std::string(server.policy.server_name) + " is busy; try again";
}

// A connection beyond policy.connections: told so at once, with no place in the table.
void turn_away(const HttpServer& server, int sock) {
    send_without_waiting(sock, refusal_message(server.policy, 503, busy_reason(server), "", false));
    shutdown(sock, SHUT_WR);
    char dropped[DROP_BYTES];
    for (int i = 0; i < 4 && recv(sock, dropped, sizeof dropped, MSG_DONTWAIT) > 0; ++i) {
    }
    close(sock);
}

// To a worker (an event stream to a viewer's thread), or 503 when none can take it soon.
void dispatch(HttpServer& server, Connection& connection) {
    const bool stream = connection.verdict.route->kind == ROUTE_EVENTS;
    {
        std::lock_guard<std::mutex> hold(server.lock);
        if (stream && server.viewers < server.policy.event_viewers) {
            ++server.viewers;
            connection.state = SERVING;
            server.streams.push_back(&connection);
            server.stream_ready.notify_one();
            return;
        }
        if (!stream && static_cast<int>(server.requests.size()) < server.policy.queue) {
            connection.state = SERVING;
            server.requests.push_back(&connection);
            server.work_ready.notify_one();
            return;
        }
    }
    const std::string reason = stream ? std::string(server.policy.server_name) + " serves " +
                                            std::to_string(server.policy.event_viewers) +
                                            " viewers at once; this one is too many"
                                      : busy_reason(server);
    refuse(server, connection, 503, reason, "", connection.verdict.head_only);
}

// Empty lines before a request line are passed over, as HTTP asks of a server.
void skip_blank_lines(Connection& connection) {
    std::size_t skip = 0;
    while (skip + 2 <= connection.end && connection.buffer[skip] == '\r' && connection.buffer[skip + 1] == '\n') {
        skip += 2;
    }
    if (skip == 0) return;
    std::memmove(connection.buffer, connection.buffer + skip, connection.end - skip);
    connection.end -= skip;
    connection.scanned = 0;
}

void look_for_head(HttpServer& server, Connection& connection) {
    if (connection.scanned <= 1) skip_blank_lines(connection);
    switch (scan_head(connection.buffer, connection.end, connection.scanned, connection.head_length)) {
        case HEAD_INCOMPLETE: return;
        case HEAD_BARE_LINE_END:
            return refuse(server, connection, 400, "a line of the request's head ends without CR LF");
        case HEAD_TOO_LARGE:
            return refuse(server, connection, 431,
                          "request headers are limited to " + std::to_string(HEAD_LIMIT_BYTES) + " bytes");
        case HEAD_COMPLETE: break;
    }
    ServerPlace place = server.place;
    place.local = connection.local;
    const std::string_view head(connection.buffer, connection.head_length);
    connection.verdict = check_request(head, server.policy, server.routes, place);
    const RequestVerdict& verdict = connection.verdict;
    if (verdict.status != 0) {
        return refuse(server, connection, verdict.status, verdict.reason, verdict.extra_header, verdict.head_only);
    }
    dispatch(server, connection);
}

void take_bytes(HttpServer& server, Connection& connection) {
    if (connection.state == CLOSING) {
        char dropped[DROP_BYTES];
        const ssize_t count = recv(connection.sock, dropped, sizeof dropped, MSG_DONTWAIT);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) close_now(connection);
        return;
    }
    // GATHERING holds at most HEAD_LIMIT_BYTES: there is always room for one more.
    const ssize_t count = recv(connection.sock, connection.buffer + connection.end,
                               sizeof connection.buffer - connection.end, MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) return close_now(connection);
    if (connection.state == WAITING) {
        connection.state = GATHERING;
        connection.deadline = ServerClock::now() + seconds(HEAD_SECONDS);
    }
    connection.end += static_cast<std::size_t>(count);
    look_for_head(server, connection);
}

// A connection back from a worker: closed, or waiting for its next request, which may
// have come already.
void take_back(HttpServer& server, Connection& connection) {
    if (!connection.keep) return begin_closing(connection);
    connection.scanned = 0;
    connection.state = connection.end > 0 ? GATHERING : WAITING;
    connection.deadline = ServerClock::now() + seconds(connection.end > 0 ? HEAD_SECONDS : IDLE_SECONDS);
    if (connection.end > 0) look_for_head(server, connection);
}

void take_returned(HttpServer& server) {
    std::uint64_t count = 0;
    const ssize_t ignored = read(server.wake_fd, &count, sizeof count);
    (void)ignored;
    std::vector<Connection*> back;
    {
        std::lock_guard<std::mutex> hold(server.lock);
        back.swap(server.returned);
    }
    for (Connection* connection : back) take_back(server, *connection);
}

// False when accepting must rest: the process is out of descriptors.
bool accept_new(HttpServer& server) {
    for (int i = 0; i < ACCEPTS_PER_ROUND; ++i) {
        sockaddr_in local;
        socklen_t length = sizeof local;
        const int sock = accept4(server.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (sock < 0) return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
        if (static_cast<int>(server.connections.size()) >= server.policy.connections ||
            getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            turn_away(server, sock);
            continue;
        }
        const int on = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_unique<Connection>();
        open_connection(*connection, sock, local.sin_addr);
        server.connections.push_back(std::move(connection));
    }
    return true;
}

bool is_gathered(const Connection& connection) {
    return connection.state == WAITING || connection.state == GATHERING || connection.state == CLOSING;
}

void close_expired(HttpServer& server) {
    const ServerClock::time_point now = ServerClock::now();
    for (const auto& connection : server.connections) {
        if (is_gathered(*connection) && connection->deadline <= now) close_now(*connection);
    }
    std::erase_if(server.connections, [](const auto& connection) { return connection->state == CLOSED; });
}

}   // namespace

void gather_connections(HttpServer& server) {
    std::vector<pollfd> watched;
    std::vector<Connection*> watched_connections;
    ServerClock::time_point accept_rests_until = ServerClock::now();
    enum { STOP, WAKE, LISTENER, FIRST_CONNECTION };
    while (!server.stopping) {
        const ServerClock::time_point now = ServerClock::now();
        const bool accepting = now >= accept_rests_until;
        watched.assign(
            {{server.stop_fd, POLLIN, 0}, {server.wake_fd, POLLIN, 0}, {accepting ? server.listener : -1, POLLIN, 0}});
        watched_connections.clear();
        ServerClock::time_point wake_at = accepting ? now + seconds(IDLE_SECONDS) : accept_rests_until;
        for (const auto& connection : server.connections) {
            if (!is_gathered(*connection)) continue;
            watched.push_back({connection->sock, POLLIN, 0});
            watched_connections.push_back(connection.get());
            wake_at = std::min(wake_at, connection->deadline);
        }
        const auto wait_ms = std::chrono::ceil<milliseconds>(wake_at - now).count();
        if (poll(watched.data(), watched.size(), wait_ms > 0 ? static_cast<int>(wait_ms) : 0) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[STOP].revents != 0) break;
        if (watched[WAKE].revents != 0) take_returned(server);
        if (watched[LISTENER].revents != 0 && !accept_new(server))
            accept_rests_until = ServerClock::now() + ACCEPT_REST;
        for (std::size_t i = FIRST_CONNECTION; i < watched.size(); ++i) {
            Connection& connection = *watched_connections[i - FIRST_CONNECTION];
            if (watched[i].revents != 0 && is_gathered(connection)) take_bytes(server, connection);
        }
        close_expired(server);
    }
}

void hand_back(HttpServer& server, Connection& connection) {
    {
        std::lock_guard<std::mutex> hold(server.lock);
        server.returned.push_back(&connection);
    }
    const std::uint64_t one = 1;
    const ssize_t ignored = write(server.wake_fd, &one, sizeof one);
    (void)ignored;
}
