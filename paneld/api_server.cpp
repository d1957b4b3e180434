#include "paneld/api_server.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "libpanel/http/bounded_connection.h"
#include "libpanel/http/server_setup.h"
#include "paneld/api_reads.h"
#include "paneld/limits.h"
#include "paneld/screen_png.h"

namespace {

using httplib::DataSink;
using httplib::Request;
using httplib::Response;
using nlohmann::json;

// Every viewer holds a worker for as long as it watches; the rest serve everything else.
constexpr int WORKERS = MAX_EVENT_VIEWERS + 8;
constexpr std::size_t WAITING_CONNECTIONS = 16;
constexpr int STARTUP_WAIT_MS = 5000;
constexpr char JSON_TYPE[] = "application/json; charset=utf-8";

// The page comes with the page's own room; until then the root says where the API is.
constexpr char PLACEHOLDER_PAGE[] =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>paneld</title></head>\n"
    "<body><h1>paneld</h1><p>The board's page is not here yet. The API is at <a href=\"/api/stats\">/api/stats</a>;"
    " see <code>man paneld</code>.</p></body></html>\n";

enum Methods { READS, CHANGES, APP_CHANGES };

struct Route {
    const char* path;   // a path, or a prefix ending in '/' for /api/apps/NAME
    Methods methods;
};

constexpr Route ROUTES[] = {
    {"/", READS},           {"/api/notify", CHANGES},   {"/api/apps", READS},       {"/api/apps/", APP_CHANGES},
    {"/api/next", CHANGES}, {"/api/previous", CHANGES}, {"/api/dismiss", CHANGES},  {"/api/screen", READS},
    {"/api/screen.png", READS}, {"/api/stats", READS},  {"/api/events", READS},
};

const char* allowed_methods(Methods methods) {
    switch (methods) {
    case READS: return "GET, HEAD";
    case CHANGES: return "POST";
    case APP_CHANGES: return "PUT, DELETE";
    }
    return "";
}

bool method_allowed(const std::string& method, Methods methods) {
    switch (methods) {
    case READS: return method == "GET" || method == "HEAD";
    case CHANGES: return method == "POST";
    case APP_CHANGES: return method == "PUT" || method == "DELETE";
    }
    return false;
}

const Route* route_of(const std::string& path) {
    for (const Route& route : ROUTES) {
        const std::size_t length = std::strlen(route.path);
        const bool prefix = route.methods == APP_CHANGES;
        if (prefix ? path.size() > length && path.compare(0, length, route.path) == 0 : path == route.path) return &route;
    }
    return nullptr;
}

void send_json(Response& res, int status, const json& body) {
    res.status = status;
    if (!body.is_null()) res.set_content(json_text(body) + "\n", JSON_TYPE);
}

void send_error(Response& res, int status, const std::string& error) { send_json(res, status, {{"error", error}}); }

}  // namespace

struct ApiServer {
    explicit ApiServer(Service& service) : http(API_BODY_LIMIT_BYTES), service(&service) {}
    BoundedServer http;
    std::thread listener;
    Service* service;
    BoardName board;
    std::atomic<int> viewers{0};
};

namespace {

// The query's parameters as an object of texts; the first of a name counts.
json parameters_of(const Request& req) {
    json parameters = json::object();
    for (const auto& [name, value] : req.params) {
        if (!parameters.contains(name)) parameters[name] = value;
    }
    return parameters;
}

void run(ApiServer& api, const Request& req, Response& res, CommandRequest&& request) {
    request.parameters = parameters_of(req);
    const CommandResult result = run_command(*api.service, request);
    if (result.retry_after_seconds > 0) res.set_header("Retry-After", std::to_string(result.retry_after_seconds));
    send_json(res, result.status, result.body);
}

void serve_content_command(ApiServer& api, const Request& req, Response& res, CommandVerb verb, std::string name) {
    CommandRequest request = {verb, std::move(name), req.body, req.get_header_value("Content-Type"), nullptr};
    run(api, req, res, std::move(request));
}

void serve_app(ApiServer& api, const Request& req, Response& res) {
    std::string name = req.path.substr(std::strlen("/api/apps/"));
    if (req.method == "PUT") return serve_content_command(api, req, res, VERB_PUT_APP, std::move(name));
    run(api, req, res, {VERB_DELETE_APP, std::move(name), {}, "", nullptr});
}

void serve_screen(ApiServer& api, Response& res, bool png) {
    ScreenSnapshot screen;
    screen_snapshot(*api.service->handover, screen);
    const Canvas& canvas = api.service->prepare.canvas;
    res.set_header("X-Frame-Count", std::to_string(screen.count));
    res.set_header("X-Frame-Time", std::to_string(screen.at_ms));
    if (png) {
        res.set_content(screen_png(screen.pixels.data(), canvas_width(canvas), canvas_height(canvas)), "image/png");
    } else {
        res.set_content(reinterpret_cast<const char*>(screen.pixels.data()), screen.pixels.size(), "application/octet-stream");
    }
}

void serve_stats(ApiServer& api, Response& res) {
    send_json(res, 200, stats_of(status_snapshot(*api.service->handover), api.board.name, api.board.address));
}

// Gives a viewer's place back when its stream ends.
struct ViewerPlace {
    ApiServer* api;
    EventViewer viewer;
    ~ViewerPlace() { --api->viewers; }
};

void serve_events(ApiServer& api, Response& res) {
    if (++api.viewers > MAX_EVENT_VIEWERS) {
        --api.viewers;
        res.set_header("Retry-After", "1");
        return send_error(res, 503, "paneld serves " + std::to_string(MAX_EVENT_VIEWERS) + " event streams at once; this one is too many.");
    }
    auto place = std::make_shared<ViewerPlace>();
    place->api = &api;
    place->viewer.handover = api.service->handover;
    res.set_chunked_content_provider("text/event-stream", [place](std::size_t, DataSink& sink) {
        if (!next_events(place->viewer, place->viewer.event)) return false;
        return sink.write(place->viewer.event.data(), place->viewer.event.size());
    });
}

// A request with neither Content-Length nor Transfer-Encoding has no body (RFC 9112, 6.3),
// as curl -X POST sends it; the library would read one until the client closed. The request
// is the library's own record, which it hands on to the handlers.
void mark_without_body(const Request& req) {
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
        const_cast<Request&>(req).set_header("Content-Length", "0");
    }
}

// Before the library reads a body or looks for a handler: unknown paths and methods.
httplib::Server::HandlerResponse check_route(const Request& req, Response& res) {
    mark_without_body(req);
    const Route* route = route_of(req.path);
    if (route == nullptr) {
        send_error(res, 404, "No such path: " + req.path);
    } else if (!method_allowed(req.method, route->methods)) {
        send_error(res, 405, "The method " + req.method + " is not allowed here (" + allowed_methods(route->methods) + ").");
        res.set_header("Allow", allowed_methods(route->methods));
    } else {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    return httplib::Server::HandlerResponse::Handled;
}

// The library's own answers (a malformed request, a body too large) get an error too.
httplib::Server::HandlerResponse explain_error(const Request&, Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 413) {
        send_error(res, 413, "The body is larger than " + std::to_string(API_BODY_LIMIT_BYTES) + " bytes.");
    } else {
        send_error(res, res.status, "Bad request.");
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void add_routes(ApiServer& api) {
    httplib::Server& http = api.http;
    http.set_pre_routing_handler(check_route);
    http.set_error_handler(httplib::Server::HandlerWithResponse(explain_error));
    http.Get("/", [](const Request&, Response& res) { res.set_content(PLACEHOLDER_PAGE, "text/html; charset=utf-8"); });
    http.Post("/api/notify", [&api](const Request& req, Response& res) {
        serve_content_command(api, req, res, VERB_NOTIFY, "");
    });
    http.Get("/api/apps", [&api](const Request& req, Response& res) { run(api, req, res, {VERB_LIST_APPS, "", {}, "", nullptr}); });
    http.Put("/api/apps/.+", [&api](const Request& req, Response& res) { serve_app(api, req, res); });
    http.Delete("/api/apps/.+", [&api](const Request& req, Response& res) { serve_app(api, req, res); });
    constexpr struct {
        const char* path;
        CommandVerb verb;
    } STEPS[] = {{"/api/next", VERB_NEXT}, {"/api/previous", VERB_PREVIOUS}, {"/api/dismiss", VERB_DISMISS}};
    for (const auto& step : STEPS) {
        const CommandVerb verb = step.verb;
        http.Post(step.path, [&api, verb](const Request& req, Response& res) { run(api, req, res, {verb, "", {}, "", nullptr}); });
    }
    http.Get("/api/screen", [&api](const Request&, Response& res) { serve_screen(api, res, false); });
    http.Get("/api/screen\\.png", [&api](const Request&, Response& res) { serve_screen(api, res, true); });
    http.Get("/api/stats", [&api](const Request&, Response& res) { serve_stats(api, res); });
    http.Get("/api/events", [&api](const Request&, Response& res) { serve_events(api, res); });
}

void configure(ApiServer& api) {
    configure_bounded_server(api.http, {WORKERS, WAITING_CONNECTIONS, API_BODY_LIMIT_BYTES});
    add_routes(api);
}

}  // namespace

ApiServer* start_api(const HttpSettings& settings, Service& service, const BoardName& board) {
    auto api = std::make_unique<ApiServer>(service);
    api->board = board;
    configure(*api);
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &settings.address, host, sizeof host);
    int port = settings.port;
    const bool bound = port == 0 ? (port = api->http.bind_to_any_port(host)) > 0 : api->http.bind_to_port(host, port);
    if (!bound) {
        std::fprintf(stderr, "paneld: can't serve the API on %s port %u: %s\n", host, static_cast<unsigned>(settings.port),
                     tcp_bind_failure(settings.address, settings.port));
        return nullptr;
    }
    // The signals that end paneld are blocked in every thread: the board's loop takes them.
    api->listener = std::thread([server = api.get()] { server->http.listen_after_bind(); });
    // stop() does nothing to a server that has not begun to listen: wait for that.
    for (int waited = 0; !api->http.is_running() && waited < STARTUP_WAIT_MS; ++waited) usleep(1000);
    std::fprintf(stderr, "paneld: the API is at http://%s:%d/\n", host, port);
    return api.release();
}

void stop_api(ApiServer* api) {
    if (api == nullptr) return;
    api->http.stop_connections();
    api->http.stop();
    if (api->listener.joinable()) api->listener.join();
    delete api;
}
