#include "libpanel/http/connection.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using std::chrono::seconds;

using NameCall = int (*)(int, sockaddr*, socklen_t*);

void name_of(int sock, NameCall call, std::string& ip, int& port) {
    sockaddr_in address;
    socklen_t length = sizeof address;
    char text[INET_ADDRSTRLEN] = "";
    if (call(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET) {
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        port = ntohs(address.sin_port);
    } else {
        port = -1;
    }
    ip = text;
}

}   // namespace

void open_connection(Connection& connection, int sock, in_addr local) {
    connection.sock = sock;
    connection.local = local;
    connection.state = WAITING;
    connection.deadline = ServerClock::now() + seconds(IDLE_SECONDS);
    connection.end = 0;
    connection.scanned = 0;
    connection.head_length = 0;
    connection.requests = 0;
    connection.verdict = RequestVerdict{0, "", "", false, nullptr, "", 0};
    connection.keep = false;
}

Readiness wait_for(int sock, short events, int stop_fd, ServerClock::time_point until) {
    pollfd watched[2] = {{sock, events, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - ServerClock::now()).count();
        const int count = poll(watched, 2, left > 0 ? static_cast<int>(std::min<long long>(left, INT32_MAX)) : 0);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 || watched[1].revents != 0) return STOPPED;
        if (count > 0) return READY;   // also an error or hang-up, which the next call reports
        return TIMED_OUT;
    }
}

ConnectionStream::ConnectionStream(Connection& connection, int stop_fd)
    : connection_(connection),
      stop_fd_(stop_fd),
      budget_(connection.head_length + connection.verdict.body_length),
      read_until_(ServerClock::now() + seconds(STALL_SECONDS)) {}

// What the next request has sent already moves to the front, for the gathering thread.
ConnectionStream::~ConnectionStream() {
    std::memmove(connection_.buffer, connection_.buffer + start_, connection_.end - start_);
    connection_.end -= start_;
}

bool ConnectionStream::read_body(std::string& body) {
    const std::size_t length = connection_.verdict.body_length;
    read_until_ = ServerClock::now() + seconds(BODY_GRACE_SECONDS) +
                  seconds(static_cast<long long>(length / BODY_BYTES_PER_SECOND));
    body.resize(length);
    for (std::size_t got = 0; got < length;) {
        const ssize_t count = read(body.data() + got, length - got);
        if (count <= 0) return false;
        got += static_cast<std::size_t>(count);
    }
    return true;
}

bool ConnectionStream::is_readable() const {
    if (start_ < connection_.end) return true;
    const auto until = std::min(read_until_, ServerClock::now() + seconds(STALL_SECONDS));
    return wait_for(connection_.sock, POLLIN, stop_fd_, until) == READY;
}

bool ConnectionStream::is_writable() const {
    return wait_for(connection_.sock, POLLOUT, stop_fd_, ServerClock::now() + seconds(STALL_SECONDS)) == READY;
}

ssize_t ConnectionStream::read(char* destination, std::size_t size) {
    if (budget_ == 0) return -1;
    size = std::min(size, budget_);
    std::size_t count = 0;
    if (start_ < connection_.end) {
        count = std::min(size, connection_.end - start_);
        std::memcpy(destination, connection_.buffer + start_, count);
        start_ += count;
    } else {
        ssize_t got;
        do {
            if (!is_readable()) return -1;
            got = recv(connection_.sock, destination, size, MSG_DONTWAIT);
        } while (got < 0 && (errno == EAGAIN || errno == EINTR));
        if (got <= 0) return got;
        count = static_cast<std::size_t>(got);
    }
    budget_ -= count;
    return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* source, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t count = send(connection_.sock, source + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!is_writable()) return -1;
        } else {
            return -1;
        }
    }
    return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    name_of(connection_.sock, getpeername, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    name_of(connection_.sock, getsockname, ip, port);
}

socket_t ConnectionStream::socket() const { return connection_.sock; }
