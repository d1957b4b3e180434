// One client's connection as the room holds it, and the stream through which cpp-httplib
// reads a request from it and writes the answer.
#pragma once

#include <httplib.h>
#include <netinet/in.h>

#include <chrono>
#include <cstddef>

#include "libpanel/http/http_policy.h"
#include "libpanel/http/request_checks.h"

using ServerClock = std::chrono::steady_clock;

enum ConnectionState {
    WAITING,     // for the first byte of a request; closed IDLE_SECONDS after the last answer
    GATHERING,   // a head has begun; closed unless it is whole HEAD_SECONDS after its first byte
    SERVING,     // with a worker (or waiting for one): the gathering thread leaves it alone
    CLOSING,     // answered and shut for writing; what still comes is dropped for a moment
    CLOSED,      // its socket closed; the record goes at the end of the gathering round
};

struct Connection {
    int sock;
    in_addr local;   // the address the client reached
    ConnectionState state;
    ServerClock::time_point deadline;   // WAITING, GATHERING, CLOSING: when it is closed
    // Bytes received and not yet read: buffer[0, end). One byte more than a head may have
    // tells a head that is too large.
    char buffer[HEAD_LIMIT_BYTES + 1];
    std::size_t end;
    std::size_t scanned;       // of a head being gathered: bytes scan_head has seen
    std::size_t head_length;   // of the head being served
    int requests;              // answered on this connection
    RequestVerdict verdict;    // SERVING: what the checks found
    bool keep;                 // after SERVING: the connection may take another request
};

// Opens the record of an accepted socket, waiting for its first request.
void open_connection(Connection& connection, int sock, in_addr local);

enum Readiness { READY, TIMED_OUT, STOPPED };

// Waits until sock is ready for events, the stop descriptor fires or until passes.
Readiness wait_for(int sock, short events, int stop_fd, ServerClock::time_point until);

// A request on a connection as the library sees it: the head from the connection's
// buffer, then the body from the buffer and the socket, never more than this request's
// head_length + body_length bytes; writes stall at most STALL_SECONDS each.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& connection, int stop_fd);
    ~ConnectionStream() override;

    // Reads the body, body_length bytes, within its time (BODY_GRACE_SECONDS and a second
    // for every BODY_BYTES_PER_SECOND); false when it does not come whole.
    bool read_body(std::string& body);
    // Whether the library has read all of this request, so that the next can follow.
    bool read_whole_request() const { return budget_ == 0; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* destination, std::size_t size) override;
    ssize_t write(const char* source, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

private:
    Connection& connection_;
    int stop_fd_;
    std::size_t start_ = 0;                // connection_.buffer[start_, end) is not yet read
    std::size_t budget_;                   // what this request may still read
    ServerClock::time_point read_until_;   // the body's deadline, once its reading began
};
