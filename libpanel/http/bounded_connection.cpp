#include "libpanel/http/bounded_connection.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int IDLE_MS = IDLE_SECONDS * 1000;
// After a response that ends the connection, what the client still sends is read and
// dropped for this long, so that closing does not reset the connection before the
// client has read the response.
constexpr int LINGER_MS = 500;
constexpr char HEAD_END[] = "\r\n\r\n";
constexpr std::size_t HEAD_END_LENGTH = sizeof HEAD_END - 1;

constexpr char TOO_LARGE_RESPONSE[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\n"
    "Content-Type: text/plain\r\nContent-Length: 42\r\nConnection: close\r\n\r\n"
    "request headers are limited to 8192 bytes\n";
constexpr char BUSY_RESPONSE[] =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: text/plain\r\nContent-Length: 30\r\nRetry-After: 1\r\nConnection: close\r\n\r\n"
    "panelsim is busy; try again.\n\n";
static_assert(sizeof "request headers are limited to 8192 bytes\n" - 1 == 42);
static_assert(sizeof "panelsim is busy; try again.\n\n" - 1 == 30);

// Set on the thread that finds the queue full while it runs the refused connection.
thread_local bool refusing_connection = false;
// The connection this worker serves now: handlers mark it to close.
thread_local bool close_requested = false;

enum Readiness { READY, TIMED_OUT, STOPPED };

// Waits until sock is ready for events, the stop descriptor fires or timeout_ms pass.
Readiness wait_for(int sock, short events, int stop_fd, int timeout_ms) {
    pollfd watched[2] = {{sock, events, 0}, {stop_fd, POLLIN, 0}};
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        int count = poll(watched, 2, left > 0 ? static_cast<int>(left) : 0);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return STOPPED;
        if (watched[1].revents != 0) return STOPPED;
        if (count > 0) return READY;   // also an error or hang-up, which the next call reports
        return TIMED_OUT;
    }
}

enum HeadWait { HEAD_READY, HEAD_TOO_LARGE, HEAD_ABSENT };

// One connection as the library reads and writes it. Reads come from a buffer of one
// head's size, then straight from the socket, and stop at the request's budget.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int sock, int stop_fd, std::size_t body_limit)
        : sock_(sock), stop_fd_(stop_fd), body_limit_(body_limit) {}

    // Reads until the buffer holds a whole head (which the library then reads), the head
    // outgrows HEAD_LIMIT_BYTES, or the client goes quiet, closes or the server stops.
    HeadWait wait_for_head() {
        std::memmove(buffer_, buffer_ + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
        std::size_t scanned = 0;   // no head end begins before this place
        for (;;) {
            for (; scanned + HEAD_END_LENGTH <= end_; ++scanned) {
                if (std::memcmp(buffer_ + scanned, HEAD_END, HEAD_END_LENGTH) == 0) {
                    const std::size_t head_length = scanned + HEAD_END_LENGTH;
                    if (head_length > HEAD_LIMIT_BYTES) return HEAD_TOO_LARGE;
                    budget_ = head_length + body_limit_;
                    return HEAD_READY;
                }
            }
            if (end_ > HEAD_LIMIT_BYTES) return HEAD_TOO_LARGE;
            if (wait_for(sock_, POLLIN, stop_fd_, IDLE_MS) != READY) return HEAD_ABSENT;
            ssize_t count = recv(sock_, buffer_ + end_, sizeof buffer_ - end_, MSG_DONTWAIT);
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (count <= 0) return HEAD_ABSENT;
            end_ += static_cast<std::size_t>(count);
        }
    }

    bool is_readable() const override {
        return start_ < end_ || wait_for(sock_, POLLIN, stop_fd_, IDLE_MS) == READY;
    }

    bool is_writable() const override { return wait_for(sock_, POLLOUT, stop_fd_, IDLE_MS) == READY; }

    ssize_t read(char* destination, std::size_t size) override {
        if (budget_ == 0) return -1;
        if (size > budget_) size = budget_;
        std::size_t count = 0;
        if (start_ < end_) {
            count = std::min(size, end_ - start_);
            std::memcpy(destination, buffer_ + start_, count);
            start_ += count;
        } else {
            ssize_t got;
            do {
                if (wait_for(sock_, POLLIN, stop_fd_, IDLE_MS) != READY) return -1;
                got = recv(sock_, destination, size, MSG_DONTWAIT);
            } while (got < 0 && (errno == EAGAIN || errno == EINTR));
            if (got <= 0) return got;
            count = static_cast<std::size_t>(got);
        }
        budget_ -= count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* source, std::size_t size) override {
        std::size_t sent = 0;
        while (sent < size) {
            ssize_t count = send(sock_, source + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
            } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (wait_for(sock_, POLLOUT, stop_fd_, IDLE_MS) != READY) return -1;
            } else {
                return -1;
            }
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { name_of(getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { name_of(getsockname, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    using NameCall = int (*)(int, sockaddr*, socklen_t*);

    void name_of(NameCall call, std::string& ip, int& port) const {
        sockaddr_in address;
        socklen_t length = sizeof address;
        char text[INET_ADDRSTRLEN] = "";
        if (call(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET) {
            inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
            port = ntohs(address.sin_port);
        } else {
            port = -1;
        }
        ip = text;
    }

    int sock_;
    int stop_fd_;
    std::size_t body_limit_;
    // Bytes received and not yet read: buffer_[start_, end_). One byte more than a head
    // may have tells a head that is too large.
    char buffer_[HEAD_LIMIT_BYTES + 1];
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::size_t budget_ = 0;   // what the current request may still read
};

void send_fixed(int sock, const char* text, std::size_t length) {
    ssize_t ignored = send(sock, text, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
}

// Ends the connection after the response: no more sending, what still comes is dropped
// for a moment, then the socket is closed.
void close_connection(int sock, int stop_fd) {
    shutdown(sock, SHUT_WR);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(LINGER_MS);
    char dropped[4096];
    while (Clock::now() < until && wait_for(sock, POLLIN, stop_fd, LINGER_MS) == READY) {
        if (recv(sock, dropped, sizeof dropped, MSG_DONTWAIT) <= 0) break;
    }
    close(sock);
}

}  // namespace

BoundedTaskQueue::BoundedTaskQueue(int workers, std::size_t waiting_limit) : waiting_limit_(waiting_limit) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

void BoundedTaskQueue::enqueue(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (jobs_.size() < waiting_limit_) {
            jobs_.push_back(std::move(job));
            ready_.notify_one();
            return;
        }
    }
    // The job serves and closes the connection; told to refuse, it answers 503 at once.
    refusing_connection = true;
    job();
    refusing_connection = false;
}

void BoundedTaskQueue::shutdown() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void BoundedTaskQueue::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            ready_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;   // stopping, and nothing left to close
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

BoundedServer::BoundedServer(std::size_t body_limit_bytes)
    : stop_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), body_limit_bytes_(body_limit_bytes) {}

BoundedServer::~BoundedServer() {
    if (stop_fd_ >= 0) close(stop_fd_);
}

void BoundedServer::stop_connections() {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(stop_fd_, &one, sizeof one);
    (void)ignored;
}

void BoundedServer::close_after_response() { close_requested = true; }

bool BoundedServer::process_and_close_socket(socket_t sock) {
    if (refusing_connection) {
        // On the accepting thread: no waiting here. What the client has sent so far is
        // dropped, so that closing does not reset the connection under the answer.
        send_fixed(sock, BUSY_RESPONSE, sizeof BUSY_RESPONSE - 1);
        shutdown(sock, SHUT_WR);
        char dropped[4096];
        for (int i = 0; i < 4 && recv(sock, dropped, sizeof dropped, MSG_DONTWAIT) > 0; ++i) {
        }
        close(sock);
        return false;
    }
    // Large (a head's buffer): on the heap, one per connection being served.
    auto stream = std::make_unique<ConnectionStream>(sock, stop_fd_, body_limit_bytes_);
    bool served = true;
    for (int count = 1; count <= REQUESTS_PER_CONNECTION && is_running(); ++count) {
        const HeadWait head = stream->wait_for_head();
        if (head == HEAD_TOO_LARGE) send_fixed(sock, TOO_LARGE_RESPONSE, sizeof TOO_LARGE_RESPONSE - 1);
        if (head != HEAD_READY) break;
        close_requested = false;
        bool closed_by_client = false;
        served = process_request(*stream, count == REQUESTS_PER_CONNECTION, closed_by_client, nullptr);
        if (!served || closed_by_client || close_requested) break;
    }
    close_connection(sock, stop_fd_);
    return served;
}
