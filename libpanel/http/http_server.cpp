// Starting and stopping a server, and its workers: each takes a checked request, reads its
// body, runs the route and writes the answer through cpp-httplib.
#include "libpanel/http/http_server.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "libpanel/http/refusal.h"
#include "libpanel/http/server_state.h"

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr int LISTEN_BACKLOG = 128;
constexpr std::size_t BODY_LIMIT_BYTES = std::size_t{1} << 30;

// The request this worker serves now.
struct Serving {
    HttpServer* server;
    Connection* connection;
    ConnectionStream* stream;
};
thread_local Serving* serving = nullptr;
// Set by a handler (or the room) when the connection of this request closes after its answer.
thread_local bool close_requested = false;

void set_refusal(Response& res, const HttpPolicy& policy, int status, const std::string& reason) {
    res.status = status;
    res.set_content(refusal_body(policy, reason), refusal_type(policy));
}

// Once the library has read the head: the body, then the route's handler. The library's
// own routing (by regular expression) is never reached.
HandlerResponse run_route(const Request& req, Response& res) {
    Serving& now = *serving;
    const RequestVerdict& verdict = now.connection->verdict;
    std::string body;
    if (!now.stream->read_body(body)) {
        set_refusal(res, now.server->policy, 408, "the request's body did not come whole in time");
        return HandlerResponse::Handled;
    }
    HttpCall call{req, res, body, verdict.rest, verdict.route->data, now.server->context};
    verdict.route->handler(call);
    return HandlerResponse::Handled;
}

// The library's own error answers (a head it cannot read) get the policy's words.
HandlerResponse explain_error(const Request&, Response& res) {
    if (res.body.empty() && serving != nullptr) set_refusal(res, serving->server->policy, res.status, "bad request");
    return HandlerResponse::Unhandled;
}

// Every answer of 400 or more ends its connection: what the client sends next cannot be
// trusted to start a request.
void end_after_error(const Request&, Response& res) {
    if (res.status < 400) return;
    close_requested = true;
    res.headers.erase("Keep-Alive");
    if (!res.has_header("Connection")) res.set_header("Connection", "close");
}

void serve(HttpServer& server, Connection& connection) {
    ConnectionStream stream(connection, server.stop_fd);
    Serving now{&server, &connection, &stream};
    serving = &now;
    close_requested = false;
    const bool last = ++connection.requests >= REQUESTS_PER_CONNECTION;
    bool closed_by_client = false;
    const bool served = server.library.process_request(stream, last, closed_by_client, nullptr);
    serving = nullptr;
    connection.keep = served && !closed_by_client && !close_requested && !last && stream.read_whole_request();
}

// A worker or a viewer's thread: serves what its queue gives it until the server stops.
void work(HttpServer& server, std::deque<Connection*>& queue, std::condition_variable& ready) {
    for (;;) {
        Connection* connection = nullptr;
        {
            std::unique_lock<std::mutex> hold(server.lock);
            ready.wait(hold, [&] { return server.stopping || !queue.empty(); });
            if (server.stopping) return;
            connection = queue.front();
            queue.pop_front();
        }
        serve(server, *connection);
        if (connection->verdict.route->kind == ROUTE_EVENTS) {
            std::lock_guard<std::mutex> hold(server.lock);
            --server.viewers;
        }
        hand_back(server, *connection);
    }
}

bool policy_well_made(const HttpPolicy& policy, std::string& reason) {
    reason = "the server's policy is not well made";
    if (policy.server_name == nullptr || policy.event_viewers < 0 || policy.workers < 1 || policy.queue < 1 ||
        policy.connections < 1 || policy.body_limit > BODY_LIMIT_BYTES ||
        policy.allowed_hosts.size() > ALLOWED_HOSTS_LIMIT) {
        return false;
    }
    for (const std::string& name : policy.allowed_hosts) {
        if (!valid_allowed_host(name.c_str())) return false;
    }
    return policy.token.empty() || (policy.token.size() >= TOKEN_MIN_BYTES && policy.token.size() <= TOKEN_MAX_BYTES);
}

// The listening socket, bound; -1 with the system's reason.
int open_listener(in_addr address, std::uint16_t port, std::uint16_t& bound_port, std::string& reason) {
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    // SO_REUSEADDR only: SO_REUSEPORT would let a second server share the port.
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr = address;
    socklen_t length = sizeof local;
    if (bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || listen(sock, LISTEN_BACKLOG) != 0 ||
        getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        reason = std::strerror(errno);
        close(sock);
        return -1;
    }
    bound_port = ntohs(local.sin_port);
    return sock;
}

void configure_library(RequestServer& library, const HttpPolicy& policy) {
    library.set_pre_routing_handler(run_route);
    library.set_error_handler(httplib::Server::HandlerWithResponse(explain_error));
    library.set_post_routing_handler(end_after_error);
    // What the Keep-Alive header says; the gathering thread keeps these bounds.
    library.set_keep_alive_timeout(IDLE_SECONDS);
    library.set_keep_alive_max_count(REQUESTS_PER_CONNECTION);
    library.set_payload_max_length(policy.body_limit);
    library.set_default_headers(safety_headers());
}

// The threads take no signals: SIGINT and SIGTERM reach the program's own thread, and a
// write to a closed connection fails instead of ending the program.
void start_threads(HttpServer& server) {
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    server.gatherer = std::thread(gather_connections, std::ref(server));
    for (int i = 0; i < server.policy.workers; ++i) {
        server.threads.emplace_back(work, std::ref(server), std::ref(server.requests), std::ref(server.work_ready));
    }
    for (int i = 0; i < server.policy.event_viewers; ++i) {
        server.threads.emplace_back(work, std::ref(server), std::ref(server.streams), std::ref(server.stream_ready));
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}   // namespace

HttpServer* start_http_server(const HttpPolicy& policy, const std::vector<HttpRoute>& routes, void* context,
                              std::string& reason) {
    if (!policy_well_made(policy, reason) || !routes_well_made(routes, reason)) return nullptr;
    auto server = std::make_unique<HttpServer>();
    server->policy = policy;
    server->routes = routes;
    server->context = context;
    server->viewers = 0;
    server->stopping = false;
    server->place = {policy.address, policy.address, 0};
    server->listener = open_listener(policy.address, policy.port, server->place.port, reason);
    if (server->listener < 0) return nullptr;
    server->stop_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    server->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (server->stop_fd < 0 || server->wake_fd < 0) {
        reason = std::strerror(errno);
        for (int fd : {server->listener, server->stop_fd, server->wake_fd}) {
            if (fd >= 0) close(fd);
        }
        return nullptr;
    }
    configure_library(server->library, server->policy);
    server->library.listens_on(server->listener);
    start_threads(*server);
    return server.release();
}

std::uint16_t http_server_port(const HttpServer* server) { return server->place.port; }

void stop_http_server(HttpServer* server) {
    if (server == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(server->lock);
        server->stopping = true;
    }
    server->library.listens_on(INVALID_SOCKET);   // streamed answers end at their next piece
    const std::uint64_t one = 1;
    const ssize_t ignored = write(server->stop_fd, &one, sizeof one);
    (void)ignored;
    server->work_ready.notify_all();
    server->stream_ready.notify_all();
    for (std::thread& thread : server->threads) thread.join();
    server->gatherer.join();
    // Every thread has ended: what is still open (also what waited in a queue) is closed here.
    for (const auto& connection : server->connections) {
        if (connection->state != CLOSED) close(connection->sock);
    }
    for (int fd : {server->listener, server->stop_fd, server->wake_fd}) close(fd);
    delete server;
}

void close_after_response() { close_requested = true; }
