// paneld's page: the board as the real board acknowledged it, with the controls of the API.
// Its files are served as they were built into the program; everything it shows it reads from
// the API, as any client would.
#pragma once

#include <vector>

#include "libpanel/http/http_routes.h"

// Adds the routes of the page's files (ROUTE_PAGE: open to all, even with --token-for-reads):
// "/", its style and scripts, and the LED board, event stream and bezel every board page shares.
void add_page_routes(std::vector<HttpRoute>& routes);
