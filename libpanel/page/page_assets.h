// A page's files, built into its program (libpanel/page/embed_assets.cmake), and the routes
// that serve them: the files every board page shares (the LED board, the event stream,
// the bezel) and each program's own.
#pragma once

#include <cstddef>
#include <vector>

#include "libpanel/http/http_routes.h"

struct PageAsset {
    const char* path;           // as requested, e.g. "/page.js"
    const char* content_type;   // text/..., served as UTF-8
    const unsigned char* bytes;
    std::size_t size;
};

// /led-board.js, /event-stream.js, /page-lines.js, /bezel.css, /board-page.css: from
// libpanel/page/assets/.
extern const PageAsset shared_page_assets[];
extern const int shared_page_assets_count;

// Adds a GET route (ROUTE_PAGE) for each of count assets.
void add_asset_routes(std::vector<HttpRoute>& routes, const PageAsset* assets, int count);
