// The routes of the page and the event stream that carries the board to every viewer.
#include "panelsim/page/page_server.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "libpanel/link/remote_keys.h"
#include "libpanel/http/bounded_connection.h"
#include "libpanel/http/server_setup.h"
#include "panelsim/page/page_assets.h"

const bool page_served_by_this_build = true;

namespace {

using httplib::DataSink;
using httplib::Request;
using httplib::Response;

constexpr int MAX_VIEWERS = 32;
// Every viewer holds a worker for as long as it watches; the rest serve everything else.
constexpr int WORKERS = MAX_VIEWERS + 8;
constexpr std::size_t WAITING_CONNECTIONS = 16;
// A viewer gets at most one frame in this time: the newest when it is due.
constexpr auto VIEWER_FRAME_INTERVAL = std::chrono::milliseconds(25);
// A viewer with nothing new hears this often that the board is still there.
constexpr auto VIEWER_HEARTBEAT = std::chrono::seconds(5);
constexpr int STARTUP_WAIT_MS = 5000;

constexpr char EVENTS_PATH[] = "/events";
constexpr char FRAME_PATH[] = "/frame.bin";
constexpr char KEY_PATH[] = "/key";
constexpr char READ_METHODS[] = "GET, HEAD";
constexpr char KEY_METHODS[] = "POST";

}  // namespace

struct PageServer {
    BoundedServer http;
    std::thread listener;
    PageHandover* handover;
    std::string board_event;             // the first event of every stream: what never changes
    std::atomic<int> viewers{0};
};

namespace {

// Holds one of the MAX_VIEWERS places while a stream lives.
struct Viewer {
    PageServer* page;
    long seen = -1;                      // the frame count last sent; -1: none sent
    bool greeted = false;
    BoardClock::time_point next_frame_due = BoardClock::now();
    std::string event;                   // the event being sent, its room kept for the next
    ~Viewer() { --page->viewers; }
};

void append_json_string(std::string& out, const char* text) {
    out += '"';
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += *c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += *c;
        }
    }
    out += '"';
}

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

std::string make_board_event(const PageSettings& settings) {
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &settings.address, address, sizeof address);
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
    append_json_string(event, address_text(snapshot.sender).c_str());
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

void refuse(Response& res, int status, const char* text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

void serve_events(PageServer& page, Response& res) {
    if (++page.viewers > MAX_VIEWERS) {
        --page.viewers;
        refuse(res, 503, "panelsim serves 32 viewers at once; this one is too many\n");
        return;
    }
    auto viewer = std::make_shared<Viewer>();
    viewer->page = &page;
    res.set_chunked_content_provider("text/event-stream",
                                     [viewer](std::size_t, DataSink& sink) { return next_event(*viewer, sink); });
}

void serve_frame(PageServer& page, Response& res) {
    const BoardSnapshot snapshot = current_snapshot(*page.handover);
    res.set_content(reinterpret_cast<const char*>(snapshot.frame.data()), FRAME_BYTES, "application/octet-stream");
    res.set_header("X-Frame-Count", std::to_string(snapshot.frames));
}

// A key press may come only from the page itself: a browser names the page that sends a
// POST in Origin (and, where it has them, in Sec-Fetch-Site).
bool from_own_page(const Request& req) {
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty()) return origin == "http://" + req.get_header_value("Host");
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    return site.empty() || site == "same-origin" || site == "none";
}

void press_key(PageServer& page, const Request& req, Response& res) {
    if (!from_own_page(req)) return refuse(res, 403, "keys are pressed from panelsim's own page only\n");
    const int key = key_named(req.body.c_str());
    if (key < 0) return refuse(res, 400, "no such key (see panelsim --list-keys)\n");
    switch (request_key(*page.handover, key)) {
    case KEY_QUEUED: res.status = 204; return;
    case KEY_NO_SENDER: return refuse(res, 409, "no frame has come yet, so there is no one to send the key to\n");
    case KEY_QUEUE_FULL: return refuse(res, 503, "keys are coming faster than the board sends them\n");
    }
}

const PageAsset* asset_at(const std::string& path) {
    for (int i = 0; i < page_asset_count; ++i) {
        if (path == page_assets[i].path) return &page_assets[i];
    }
    return nullptr;
}

// The methods a path allows, or nullptr when the page has no such path.
const char* methods_of(const std::string& path) {
    if (path == KEY_PATH) return KEY_METHODS;
    if (path == EVENTS_PATH || path == FRAME_PATH || asset_at(path) != nullptr) return READ_METHODS;
    return nullptr;
}

bool method_allowed(const std::string& method, const char* allowed) {
    if (allowed == KEY_METHODS) return method == "POST";
    return method == "GET" || method == "HEAD";
}

// Before the library reads a body or looks for a handler: unknown paths and methods.
httplib::Server::HandlerResponse check_route(const Request& req, Response& res) {
    const char* allowed = methods_of(req.path);
    if (allowed == nullptr) {
        refuse(res, 404, "no such page\n");
    } else if (!method_allowed(req.method, allowed)) {
        refuse(res, 405, "method not allowed\n");
        res.set_header("Allow", allowed);
    } else {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    return httplib::Server::HandlerResponse::Handled;
}

// The library's own error answers (a malformed request, a body too large) get a line of text.
httplib::Server::HandlerResponse explain_error(const Request&, Response& res) {
    if (res.body.empty()) res.set_content("bad request\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Unhandled;
}

void add_routes(PageServer& page) {
    httplib::Server& http = page.http;
    http.set_pre_routing_handler(check_route);
    http.set_error_handler(httplib::Server::HandlerWithResponse(explain_error));
    for (int i = 0; i < page_asset_count; ++i) {
        const PageAsset& asset = page_assets[i];
        http.Get(std::regex_replace(asset.path, std::regex("\\."), "\\."),
                 [&asset](const Request&, Response& res) {
                     res.set_content(reinterpret_cast<const char*>(asset.bytes), asset.size,
                                     std::string(asset.content_type) + "; charset=utf-8");
                 });
    }
    http.Get("/events", [&page](const Request&, Response& res) { serve_events(page, res); });
    http.Get("/frame\\.bin", [&page](const Request&, Response& res) { serve_frame(page, res); });
    http.Post("/key", [&page](const Request& req, Response& res) { press_key(page, req, res); });
}

void configure(PageServer& page) {
    configure_bounded_server(page.http, {WORKERS, WAITING_CONNECTIONS, BODY_LIMIT_BYTES});
    add_routes(page);
}

// The listener and the workers it starts take no signals: SIGINT and SIGTERM reach the
// board's loop, and a write to a closed connection fails instead of ending panelsim.
std::thread start_listener(PageServer& page) {
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    std::thread listener([&page] { page.http.listen_after_bind(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return listener;
}

}  // namespace

PageServer* start_page(const PageSettings& settings, PageHandover& handover) {
    auto page = std::make_unique<PageServer>();
    page->handover = &handover;
    page->board_event = make_board_event(settings);
    configure(*page);
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &settings.address, host, sizeof host);
    int port = settings.port;
    const bool bound = port == 0 ? (port = page->http.bind_to_any_port(host)) > 0 : page->http.bind_to_port(host, port);
    if (!bound) {
        std::fprintf(stderr, "panelsim: can't serve the page on %s port %u: %s\n", host,
                     static_cast<unsigned>(settings.port), tcp_bind_failure(settings.address, settings.port));
        return nullptr;
    }
    page->listener = start_listener(*page);
    // stop() does nothing to a server that has not begun to listen: wait for that.
    for (int waited = 0; !page->http.is_running() && waited < STARTUP_WAIT_MS; ++waited) usleep(1000);
    std::fprintf(stderr, "panelsim: the page is at http://%s:%d/\n", host, port);
    return page.release();
}

void stop_page(PageServer* page) {
    if (page == nullptr) return;
    stop_handover(*page->handover);
    page->http.stop_connections();
    page->http.stop();
    if (page->listener.joinable()) page->listener.join();
    delete page;
}
