// A panelsim built without an HTTP library: the option parser refuses --http.
#include "panelsim/page/page_server.h"

const bool page_served_by_this_build = false;

PageServer* start_page(const PageSettings&, PageHandover&) { return nullptr; }

void stop_page(PageServer*) {}
