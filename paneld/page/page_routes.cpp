#include "paneld/page/page_routes.h"

#include "libpanel/page/page_assets.h"

// paneld's own files of the page (paneld/page/assets/).
extern const PageAsset paneld_page_assets[];
extern const int paneld_page_assets_count;

void add_page_routes(std::vector<HttpRoute>& routes) {
    add_asset_routes(routes, paneld_page_assets, paneld_page_assets_count);
    add_asset_routes(routes, shared_page_assets, shared_page_assets_count);
}
