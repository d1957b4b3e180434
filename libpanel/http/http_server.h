// The HTTP room: every server of the project (panelsim's page, paneld's API and page) is
// one of these, started for a policy with the routes its program adds.
//
// One thread accepts connections and gathers their heads without blocking, so that idle
// keep-alive clients and clients that send their heads slowly cost a place in a poll set,
// never a thread. A whole head is checked against the policy there (its framing and size,
// Host, the route, the page it comes from, the token) and answered at once when it fails.
// A request that passes goes to a worker (an event stream to one of the viewers' threads),
// which reads its body, runs the route's handler and writes the answer through
// cpp-httplib; a keep-alive connection then returns to the gathering thread. Every wait is
// bounded: the head, the body, each stalled write, the idle time between requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libpanel/http/http_policy.h"
#include "libpanel/http/http_routes.h"

struct HttpServer;

// Binds policy.address:policy.port, then serves the routes in threads that take no signals
// (SIGINT, SIGTERM and SIGPIPE stay with the program's own thread). Each handler is called
// with context. nullptr, with the reason in reason ("Address already in use", ...), when
// the server cannot start.
HttpServer* start_http_server(const HttpPolicy& policy, const std::vector<HttpRoute>& routes, void* context,
                              std::string& reason);

// The port the server listens on: the policy's, or the one chosen for port 0.
std::uint16_t http_server_port(const HttpServer* server);

// Closes the listening socket and every connection, ends every wait on a client, waits for
// the threads and releases the server. A handler that waits for something of its own
// (an event stream waiting for the next event) must be woken by its program first.
void stop_http_server(HttpServer* server);

// From a handler: the connection of this request closes after its answer.
void close_after_response();
