// Routes of a server shaped as paneld's (a page, reads, an event stream, changes, prefix
// routes), with handlers that do nothing: for tests and fuzzing of the checks alone.
#pragma once

#include <vector>

#include "libpanel/http/http_routes.h"

inline void no_handler(HttpCall&) {}

inline const std::vector<HttpRoute> API_SHAPED_ROUTES = {
    {"GET", "/", MATCH_EXACT, ROUTE_PAGE, no_handler, nullptr},
    {"GET", "/api/screen", MATCH_EXACT, ROUTE_READ, no_handler, nullptr},
    {"GET", "/api/events", MATCH_EXACT, ROUTE_EVENTS, no_handler, nullptr},
    {"POST", "/api/notify", MATCH_EXACT, ROUTE_CHANGE, no_handler, nullptr},
    {"GET", "/api/apps", MATCH_EXACT, ROUTE_READ, no_handler, nullptr},
    {"PUT", "/api/apps/", MATCH_PREFIX, ROUTE_CHANGE, no_handler, nullptr},
    {"DELETE", "/api/apps/", MATCH_PREFIX, ROUTE_CHANGE, no_handler, nullptr},
};
