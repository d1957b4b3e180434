// The board as a web page: the HTTP side of panelsim, in threads of its own, meeting the
// board only through the hand-over.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panelsim/page/handover.h"

// False in a build without an HTTP library: --http is then refused.
extern const bool page_served_by_this_build;

struct PageSettings {
    in_addr address;             // where the page is served
    std::uint16_t port;          // 0: any free port
    const char* ack_text;        // how the board answers, as the page says it
    in_addr board;               // the board's own UDP address, which the page names
    std::vector<std::string> allowed_hosts;   // Host names besides the address (--allow-host)
};

struct PageServer;

// Binds the page's port and starts serving it through the HTTP room, in threads that take
// no signals. Prints where the page is on standard error. nullptr after the reason on
// standard error.
PageServer* start_page(const PageSettings& settings, PageHandover& handover);

// Ends every connection, waits for the threads and releases the server.
void stop_page(PageServer* server);
