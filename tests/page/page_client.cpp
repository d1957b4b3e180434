/*
 * Opens TCP connections from inside another network namespace and carries raw bytes over them. A
 * forked child joins the namespace and connects, then passes the connected socket back through a
 * Unix socket pair, so the calling process stays in its own namespace. The send and read helpers
 * work on that descriptor, which the caller has to close. One function runs the whole sequence for
 * a single request, and two small parsers take the status and the body out of the text it returns.
 */
#include "tests/page/page_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// One byte and room for one descriptor: what passes a socket from the child to the test.
struct SocketMessage {
    char byte = 1;
    iovec part = {&byte, 1};
    // Aligned because CMSG_FIRSTHDR hands out a cmsghdr pointer into these bytes.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message = {};
    SocketMessage() {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    // A copy's message would still point into the object it was copied from.
    SocketMessage(const SocketMessage&) = delete;
};

// The child's part: joins the namespace, connects and hands the socket over.
[[noreturn]] void connect_and_hand_over(int channel, const std::string& namespace_name, const std::string& address,
                                        int port, int receive_buffer_bytes) {
    int space = open(("/run/netns/" + namespace_name).c_str(), O_RDONLY);
    if (space < 0 || setns(space, CLONE_NEWNET) != 0) _exit(2);
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer_bytes > 0) {
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
    }
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (sock < 0 || connect(sock, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) _exit(3);
    SocketMessage handing;
    cmsghdr* header = CMSG_FIRSTHDR(&handing.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &sock, sizeof sock);
    // The single byte makes success a return of 1. The descriptor in flight outlives the child,
    // and _exit skips the exit handlers and stdio buffers inherited from the test.
    _exit(sendmsg(channel, &handing.message, 0) == 1 ? 0 : 4);
}

int receive_socket(int channel) {
    SocketMessage handing;
    msghdr& message = handing.message;
    // A child that failed exits without sending; its end closes and recvmsg returns 0.
    if (recvmsg(channel, &message, 0) != 1) return -1;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
    int sock = -1;
    std::memcpy(&sock, CMSG_DATA(header), sizeof sock);
    return sock;
}

}  // namespace

int connect_in_namespace(const std::string& namespace_name, const std::string& address, int port,
                         int receive_buffer_bytes) {
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, channel) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        connect_and_hand_over(channel[1], namespace_name, address, port, receive_buffer_bytes);
    }
    // Closed before receiving: while this copy is open, a failed child would leave recvmsg waiting
    // for ever.
    close(channel[1]);
    int sock = child > 0 ? receive_socket(channel[0]) : -1;
    close(channel[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return sock;
}

bool send_all(int sock, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that
        // would end the test.
        ssize_t count = send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

std::string read_from(int sock, int timeout_ms, const std::string& text, bool* closed) {
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole call, so a peer that trickles bytes cannot extend it.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string got;
    if (closed != nullptr) *closed = false;
    // Searches everything received so far, so text split over two recv calls is still found.
    while (text.empty() || got.find(text) == std::string::npos) {
        const long left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd readable = {sock, POLLIN, 0};
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) break;
        char buffer[65536];
        ssize_t count = recv(sock, buffer, sizeof buffer, 0);
        if (count <= 0) {
            if (closed != nullptr) *closed = true;
            break;
        }
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got;
}

std::string exchange(const std::string& namespace_name, const std::string& address, int port,
                     const std::string& request, int timeout_ms) {
    int sock = connect_in_namespace(namespace_name, address, port);
    if (sock < 0) return "";
    // The result is ignored: a server may refuse a request before reading all of it, and its
    // answer still counts.
    send_all(sock, request);
    std::string answer = read_from(sock, timeout_ms);
    close(sock);
    return answer;
}

int status_of(const std::string& answer) {
    // The prefix is 9 characters and the code 3, hence 12; "HTTP/1.1 404 Not Found" gives 404 from
    // offset 9.
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.c_str() + 9);
}

std::string body_of(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}
