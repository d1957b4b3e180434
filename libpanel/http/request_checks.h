// The policy's checks of one whole request head, before any route runs and before its body
// is read: the head's framing and size, the Host it names, the route, the page it comes
// from and the token. What passes is served by its route; what fails is answered by the
// room at once and its connection closed.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libpanel/http/http_policy.h"
#include "libpanel/http/http_routes.h"

// Where a request came: the address the client reached, the one the server listens on
// (INADDR_ANY for every one) and its port.
struct ServerPlace {
    in_addr local;
    in_addr listening;
    std::uint16_t port;
};

struct RequestVerdict {
    int status;                  // 0: serve it with route; otherwise the room's answer
    std::string reason;          // the answer's text
    std::string extra_header;    // one more header line of the answer ("Allow: GET, HEAD"), or ""
    bool head_only;              // a HEAD request: the answer has no body
    const HttpRoute* route;      // status 0: the route to run
    std::string rest;            // MATCH_PREFIX: the %-decoded path after the route's path
    std::uint64_t body_length;   // what follows the head
};

RequestVerdict check_request(std::string_view head, const HttpPolicy& policy, const std::vector<HttpRoute>& routes,
                             const ServerPlace& place);

// Whether the routes' kinds and methods go together (a GET route reads, a POST, PUT or
// DELETE route changes); false with the first that does not in reason.
bool routes_well_made(const std::vector<HttpRoute>& routes, std::string& reason);
