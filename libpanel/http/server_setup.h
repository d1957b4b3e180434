// What every bounded server of the programs sets alike: its workers and their queue, its
// socket options, timeouts and body limit, the headers of every answer, and the end of a
// connection after an error; and the reason a port cannot be had.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "libpanel/http/bounded_connection.h"

struct BoundedServerSettings {
    int workers;                       // threads that serve connections
    std::size_t waiting_connections;   // connections that may wait for one; the next gets 503
    std::size_t body_limit_bytes;      // as the server was made with
};

// Sets the server up so; its routes and its pre-routing and error handlers are the caller's.
// Every answer of 400 or more ends its connection: what the client sends next cannot be
// trusted to start a request.
void configure_bounded_server(BoundedServer& server, const BoundedServerSettings& settings);

// The reason a bind of TCP port of address fails, which the library does not report.
const char* tcp_bind_failure(in_addr address, std::uint16_t port);
