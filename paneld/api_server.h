// The HTTP API: its routes, served by the bounded HTTP server in threads of its own, which
// meet the board's loop only through the command path and the hand-over's snapshots.
#pragma once

#include <netinet/in.h>

#include "paneld/commands.h"
#include "paneld/daemon_options.h"

struct ApiServer;

// What the API names the board with.
struct BoardName {
    const char* name;    // as given on the command line
    in_addr address;
};

// Binds the API's port and starts serving. Prints where the API is on standard error. nullptr
// after one line on standard error when the port cannot be had.
ApiServer* start_api(const HttpSettings& settings, Service& service, const BoardName& board);

// Ends every connection, waits for the threads and releases the server.
void stop_api(ApiServer* server);
