// The page's files, built into panelsim from panelsim/page/assets/.
#pragma once

#include <cstddef>

struct PageAsset {
    const char* path;           // as requested, e.g. "/page.js"
    const char* content_type;   // text/..., served as UTF-8
    const unsigned char* bytes;
    std::size_t size;
};

extern const PageAsset page_assets[];
extern const int page_asset_count;
