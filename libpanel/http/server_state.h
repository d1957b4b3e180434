// A running server as its threads share it: inside the HTTP room only.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "libpanel/http/connection.h"
#include "libpanel/http/http_policy.h"
#include "libpanel/http/http_routes.h"
#include "libpanel/http/request_checks.h"

// cpp-httplib's server, of which the room uses only the reading of a head and the writing
// of an answer on a stream of its own. The library streams an answer only while it
// believes its listening socket open: it is told of the room's.
struct RequestServer : httplib::Server {
    using httplib::Server::process_request;
    void listens_on(socket_t sock) { svr_sock_ = sock; }
};

struct HttpServer {
    HttpPolicy policy;
    std::vector<HttpRoute> routes;
    void* context;
    int listener;
    ServerPlace place;   // the listening address and port (local: per connection)
    int stop_fd;         // an eventfd, readable once the server stops: ends every wait
    int wake_fd;         // an eventfd: a worker handed a connection back
    RequestServer library;
    // The gathering thread's, and only its: every open connection, at most policy.connections.
    std::vector<std::unique_ptr<Connection>> connections;

    std::mutex lock;   // guards what follows
    std::condition_variable work_ready;
    std::condition_variable stream_ready;
    std::deque<Connection*> requests;    // waiting for a worker: at most policy.queue
    std::deque<Connection*> streams;     // waiting for a viewer's thread: at most policy.event_viewers
    std::vector<Connection*> returned;   // served, for the gathering thread to take back
    int viewers;                         // viewers' places taken: 0 to policy.event_viewers
    std::atomic<bool> stopping;

    std::thread gatherer;
    std::vector<std::thread> threads;   // workers and viewers' threads
};

// The gathering thread: accepts, gathers heads, checks them, refuses or hands them on,
// closes what is idle, slow or done; until the server stops.
void gather_connections(HttpServer& server);

// A worker's connection goes back to the gathering thread.
void hand_back(HttpServer& server, Connection& connection);
