// cpp-httplib's server, bounded: the library reads a request line or a header line of any
// length into memory before it looks at the length, takes any number of header lines,
// queues accepted connections without limit and answers keep-alive connections with its
// own timeouts. Here every connection goes through a stream of our own, which lets the
// library see a request only once its whole head has come within HEAD_LIMIT_BYTES, reads
// at most the server's body limit behind it, and gives up on a client that sends or takes nothing
// for IDLE_SECONDS; a fixed set of workers serves them, and a connection that finds every
// worker busy and the short queue full is answered 503 at once.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

constexpr std::size_t HEAD_LIMIT_BYTES = 8192;   // request line, header lines and the blank line
constexpr std::size_t BODY_LIMIT_BYTES = 1024;   // the body limit of a server that names none
constexpr int IDLE_SECONDS = 10;
constexpr int REQUESTS_PER_CONNECTION = 100;

// Workers that take connections in turn; a connection they cannot take is refused at once.
class BoundedTaskQueue : public httplib::TaskQueue {
public:
    BoundedTaskQueue(int workers, std::size_t waiting_limit);
    void enqueue(std::function<void()> job) override;
    void shutdown() override;

private:
    void work();

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;   // at most waiting_limit_
    std::size_t waiting_limit_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

class BoundedServer : public httplib::Server {
public:
    // body_limit_bytes: the most a request's body may hold (the library's payload limit is
    // set to the same by whoever configures the server).
    explicit BoundedServer(std::size_t body_limit_bytes = BODY_LIMIT_BYTES);
    ~BoundedServer() override;
    // Wakes every connection that waits to read or write, so that stop() is quick.
    void stop_connections();
    // From a handler: the connection of this request closes after its response.
    static void close_after_response();

private:
    bool process_and_close_socket(socket_t sock) override;

    int stop_fd_;   // an eventfd, readable once the server stops
    std::size_t body_limit_bytes_;
};
