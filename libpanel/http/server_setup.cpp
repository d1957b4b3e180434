#include "libpanel/http/server_setup.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void close_after_error(const httplib::Request&, httplib::Response& res) {
    if (res.status < 400) return;
    BoundedServer::close_after_response();
    res.headers.erase("Keep-Alive");
    if (!res.has_header("Connection")) res.set_header("Connection", "close");
}

}  // namespace

void configure_bounded_server(BoundedServer& server, const BoundedServerSettings& settings) {
    const int workers = settings.workers;
    const std::size_t waiting = settings.waiting_connections;
    server.new_task_queue = [workers, waiting] { return new BoundedTaskQueue(workers, waiting); };
    // SO_REUSEADDR only: the library's default would let a second program share the port.
    server.set_socket_options([](socket_t sock) {
        int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    server.set_tcp_nodelay(true);
    // What the Keep-Alive header says; the connection stream keeps these bounds.
    server.set_keep_alive_timeout(IDLE_SECONDS);
    server.set_keep_alive_max_count(REQUESTS_PER_CONNECTION);
    server.set_read_timeout(IDLE_SECONDS);
    server.set_write_timeout(IDLE_SECONDS);
    server.set_payload_max_length(settings.body_limit_bytes);
    server.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'"},
    });
    server.set_post_routing_handler(close_after_error);
}

const char* tcp_bind_failure(in_addr address, std::uint16_t port) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return std::strerror(errno);
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr = address;
    const char* reason = "the HTTP library could not listen there";
    if (bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) reason = std::strerror(errno);
    close(sock);
    return reason;
}
