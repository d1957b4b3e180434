#include "libpanel/page/page_assets.h"

#include <httplib.h>

#include <string>

namespace {

void serve_asset(HttpCall& call) {
    const PageAsset& asset = *static_cast<const PageAsset*>(call.data);
    call.response.set_content(reinterpret_cast<const char*>(asset.bytes), asset.size,
                              std::string(asset.content_type) + "; charset=utf-8");
}

}   // namespace

void add_asset_routes(std::vector<HttpRoute>& routes, const PageAsset* assets, int count) {
    for (int i = 0; i < count; ++i)
        routes.push_back({"GET", assets[i].path, MATCH_EXACT, ROUTE_PAGE, serve_asset, &assets[i]});
}
