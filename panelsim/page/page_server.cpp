// The routes of the page and the event stream that carries the board to every viewer. The
// HTTP room checks every request before these run.
#include "panelsim/page/page_server.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "libpanel/http/http_server.h"
#include "libpanel/http/json_text.h"
#include "libpanel/link/remote_keys.h"
#include "libpanel/page/page_assets.h"

// panelsim's own files of the page (panelsim/page/assets/).
extern const PageAsset panelsim_page_assets[];
extern const int panelsim_page_assets_count;

const bool page_served_by_this_build = true;

namespace {

using httplib::DataSink;

// What a key press or a frame may bring at most: a key's name.
constexpr std::size_t BODY_LIMIT_BYTES = 1024;
// A viewer gets at most one frame in this time: the newest when it is due.
constexpr auto VIEWER_FRAME_INTERVAL = std::chrono::milliseconds(25);
// A viewer with nothing new hears this often that the board is still there.
constexpr auto VIEWER_HEARTBEAT = std::chrono::seconds(5);

}   // namespace

struct PageServer {
    HttpServer* http;
    PageHandover* handover;
    std::string board_event;   // the first event of every stream: what never changes
};

namespace {

// One viewer's stream, for as long as it lives.
struct Viewer {
    PageServer* page;
    long seen = -1;   // the frame count last sent; -1: none sent
    bool greeted = false;
    BoardClock::time_point next_frame_due = BoardClock::now();
    std::string event;   // the event being sent, its room kept for the next
};

void append_base64(std::string& out, FrameView bytes) {
    constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += DIGITS[(group >> shift) & 63];
    }
    // 640 bytes leave one: two digits and two pads.
    if (i < bytes.size()) {
        const unsigned group = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
        out += DIGITS[(group >> 18) & 63];
        out += DIGITS[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? DIGITS[(group >> 6) & 63] : '=';
        out += '=';
    }
}

std::string address_text(const sockaddr_in& address) {
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

// The board's facts: the UDP address that panelpush sends to (not the page's), how it
// answers, and its keys.
std::string make_board_event(const PageSettings& settings) {
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &settings.board, address, sizeof address);
    std::string event = "retry: 1000\nevent: board\ndata: {\"address\":";
    append_json_string(event, address);
    event += ",\"ack\":";
    append_json_string(event, settings.ack_text);
    event += ",\"keys\":[";
    for (int i = 0; i < REMOTE_KEY_COUNT; ++i) {
        if (i > 0) event += ',';
        append_json_string(event, visible_key_name(remote_key_patterns[i]));
    }
    event += "]}\n\n";
    return event;
}

// Sends the event of the snapshot's frame, its age as of now, made in the viewer's own buffer.
bool send_frame_event(Viewer& viewer, const BoardSnapshot& snapshot, DataSink& sink) {
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(BoardClock::now() - snapshot.arrived);
    std::string& event = viewer.event;
    event.assign("event: frame\ndata: {\"frames\":");
    event += std::to_string(snapshot.frames);
    event += ",\"from\":";
    append_json_string(event, address_text(snapshot.sender));
    event += ",\"age_ms\":";
    event += std::to_string(age.count());
    event += ",\"arrived_ms\":";
    event += std::to_string(snapshot.arrived_unix_ms);
    event += ",\"bits\":\"";
    append_base64(event, snapshot.frame);
    event += "\"}\n\n";
    return sink.write(event.data(), event.size());
}

// One step of a viewer's stream: the greeting, the newest frame when one is due, or a
// heartbeat. False ends the stream.
bool next_event(Viewer& viewer, DataSink& sink) {
    PageHandover& handover = *viewer.page->handover;
    if (!viewer.greeted) {
        viewer.greeted = true;
        const std::string& greeting = viewer.page->board_event;
        if (!sink.write(greeting.data(), greeting.size())) return false;
        const BoardSnapshot now = current_snapshot(handover);
        viewer.seen = now.frames;
        if (now.frames == 0) return true;
        return send_frame_event(viewer, now, sink);
    }
    // Sleeping here, not waiting on the hand-over, keeps the board from waking this
    // viewer for every frame it takes.
    std::this_thread::sleep_until(viewer.next_frame_due);
    BoardSnapshot snapshot;
    switch (wait_for_newer_frame(handover, viewer.seen, BoardClock::now() + VIEWER_HEARTBEAT, snapshot)) {
        case FRAME_NEWER: {
            viewer.seen = snapshot.frames;
            viewer.next_frame_due = BoardClock::now() + VIEWER_FRAME_INTERVAL;
            return send_frame_event(viewer, snapshot, sink);
        }
        case FRAME_NONE_NEWER: {
            static constexpr char HEARTBEAT[] = ": the board is there\n\n";
            return sink.write(HEARTBEAT, sizeof HEARTBEAT - 1);
        }
        case PAGE_STOPPING: break;
    }
    return false;
}

void refuse(httplib::Response& res, int status, const char* text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

// The room has given this stream one of the viewers' places.
void serve_events(HttpCall& call) {
    auto viewer = std::make_shared<Viewer>();
    viewer->page = static_cast<PageServer*>(call.context);
    call.response.set_chunked_content_provider(
        "text/event-stream", [viewer](std::size_t, DataSink& sink) { return next_event(*viewer, sink); });
}

void serve_frame(HttpCall& call) {
    const PageServer& page = *static_cast<const PageServer*>(call.context);
    const BoardSnapshot snapshot = current_snapshot(*page.handover);
    call.response.set_content(reinterpret_cast<const char*>(snapshot.frame.data()), FRAME_BYTES,
                              "application/octet-stream");
    call.response.set_header("X-Frame-Count", std::to_string(snapshot.frames));
}

// The room lets a key press through from panelsim's own page or from a script only.
void press_key(HttpCall& call) {
    const PageServer& page = *static_cast<const PageServer*>(call.context);
    const int key = key_named(call.body.c_str());
    if (key < 0) return refuse(call.response, 400, "no such key (see panelsim --list-keys)\n");
    switch (request_key(*page.handover, key)) {
        case KEY_QUEUED: call.response.status = 204; return;
        case KEY_NO_SENDER:
            return refuse(call.response, 409, "no frame has come yet, so there is no one to send the key to\n");
        case KEY_QUEUE_FULL: return refuse(call.response, 503, "keys are coming faster than the board sends them\n");
    }
}

std::vector<HttpRoute> page_routes() {
    std::vector<HttpRoute> routes;
    add_asset_routes(routes, panelsim_page_assets, panelsim_page_assets_count);
    add_asset_routes(routes, shared_page_assets, shared_page_assets_count);
    routes.push_back({"GET", "/events", MATCH_EXACT, ROUTE_EVENTS, serve_events, nullptr});
    routes.push_back({"GET", "/frame.bin", MATCH_EXACT, ROUTE_READ, serve_frame, nullptr});
    routes.push_back({"POST", "/key", MATCH_EXACT, ROUTE_CHANGE, press_key, nullptr});
    return routes;
}

HttpPolicy page_policy(const PageSettings& settings) {
    HttpPolicy policy = default_http_policy("panelsim");
    policy.address = settings.address;
    policy.port = settings.port;
    policy.body_limit = BODY_LIMIT_BYTES;
    policy.allowed_hosts = settings.allowed_hosts;
    return policy;
}

}   // namespace

PageServer* start_page(const PageSettings& settings, PageHandover& handover) {
    auto page = std::make_unique<PageServer>();
    page->handover = &handover;
    page->board_event = make_board_event(settings);
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &settings.address, host, sizeof host);
    std::string reason;
    page->http = start_http_server(page_policy(settings), page_routes(), page.get(), reason);
    if (page->http == nullptr) {
        std::fprintf(stderr, "panelsim: can't serve the page on %s port %u: %s\n", host,
                     static_cast<unsigned>(settings.port), reason.c_str());
        return nullptr;
    }
    std::fprintf(stderr, "panelsim: the page is at http://%s:%u/\n", host,
                 static_cast<unsigned>(http_server_port(page->http)));
    return page.release();
}

void stop_page(PageServer* page) {
    if (page == nullptr) return;
    stop_handover(*page->handover);
    stop_http_server(page->http);
    delete page;
}
