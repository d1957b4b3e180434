#include "paneld/api_server.h"

#include <arpa/inet.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "libpanel/http/http_server.h"
#include "paneld/api_reads.h"
#include "paneld/limits.h"
#include "paneld/page/page_routes.h"
#include "paneld/screen_png.h"

namespace {

using httplib::DataSink;
using nlohmann::json;

// Workers besides the event streams: a request that waits for its notification to be shown
// (?wait=shown) holds one for up to a minute.
constexpr int API_WORKERS = 16;
constexpr char JSON_TYPE[] = "application/json; charset=utf-8";

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    if (!body.is_null()) res.set_content(json_text(body) + "\n", JSON_TYPE);
}

}  // namespace

struct ApiServer {
    HttpServer* http = nullptr;
    Service* service = nullptr;
    BoardName board = {};
};

namespace {

ApiServer& api_of(const HttpCall& call) { return *static_cast<ApiServer*>(call.context); }

// The query's parameters as an object of texts; the first of a name counts.
json parameters_of(const httplib::Request& req) {
    json parameters = json::object();
    for (const auto& [name, value] : req.params) {
        if (!parameters.contains(name)) parameters[name] = value;
    }
    return parameters;
}

void run(HttpCall& call, CommandRequest&& request) {
    request.parameters = parameters_of(call.request);
    const CommandResult result = run_command(*api_of(call).service, request);
    if (result.retry_after_seconds > 0) call.response.set_header("Retry-After", std::to_string(result.retry_after_seconds));
    send_json(call.response, result.status, result.body);
}

// The verb of a route that takes no body: its data.
CommandVerb verb_of(const HttpCall& call) { return *static_cast<const CommandVerb*>(call.data); }

void serve_notify(HttpCall& call) {
    run(call, {VERB_NOTIFY, "", call.body, call.request.get_header_value("Content-Type"), nullptr});
}

void serve_put_app(HttpCall& call) {
    run(call, {VERB_PUT_APP, std::string(call.rest), call.body, call.request.get_header_value("Content-Type"), nullptr});
}

void serve_delete_app(HttpCall& call) { run(call, {VERB_DELETE_APP, std::string(call.rest), {}, "", nullptr}); }

void serve_verb(HttpCall& call) { run(call, {verb_of(call), "", {}, "", nullptr}); }

void serve_screen(HttpCall& call, bool png) {
    ApiServer& api = api_of(call);
    ScreenSnapshot screen;
    screen_snapshot(*api.service->handover, screen);
    const Canvas& canvas = api.service->prepare.canvas;
    call.response.set_header("X-Frame-Count", std::to_string(screen.count));
    call.response.set_header("X-Frame-Time", std::to_string(screen.at_ms));
    if (png) {
        const std::string picture = screen_png(screen.pixels.data(), wall_width(canvas), wall_height(canvas));
        if (picture.empty()) {
            return send_json(call.response, 501, {{"error", "This build of paneld makes no PNG pictures (it has no libpng)."}});
        }
        call.response.set_content(picture, "image/png");
    } else {
        call.response.set_content(reinterpret_cast<const char*>(screen.pixels.data()), screen.pixels.size(),
                                  "application/octet-stream");
    }
}

void serve_screen_bytes(HttpCall& call) { serve_screen(call, false); }
void serve_screen_png(HttpCall& call) { serve_screen(call, true); }

void serve_stats(HttpCall& call) {
    const ApiServer& api = api_of(call);
    send_json(call.response, 200,
              stats_of(status_snapshot(*api.service->handover), api.board.name, api.board.address,
                       api.service->prepare.canvas));
}

// The room has given this stream one of the viewers' places.
void serve_events(HttpCall& call) {
    auto viewer = std::make_shared<EventViewer>();
    viewer->handover = api_of(call).service->handover;
    call.response.set_chunked_content_provider("text/event-stream", [viewer](std::size_t, DataSink& sink) {
        if (!next_events(*viewer, viewer->event)) return false;
        return sink.write(viewer->event.data(), viewer->event.size());
    });
}

constexpr CommandVerb LIST_APPS = VERB_LIST_APPS;
constexpr CommandVerb NEXT = VERB_NEXT;
constexpr CommandVerb PREVIOUS = VERB_PREVIOUS;
constexpr CommandVerb DISMISS = VERB_DISMISS;

std::vector<HttpRoute> api_routes() {
    std::vector<HttpRoute> routes = {
        {"POST", "/api/notify", MATCH_EXACT, ROUTE_CHANGE, serve_notify, nullptr},
        {"GET", "/api/apps", MATCH_EXACT, ROUTE_READ, serve_verb, &LIST_APPS},
        {"PUT", "/api/apps/", MATCH_PREFIX, ROUTE_CHANGE, serve_put_app, nullptr},
        {"DELETE", "/api/apps/", MATCH_PREFIX, ROUTE_CHANGE, serve_delete_app, nullptr},
        {"POST", "/api/next", MATCH_EXACT, ROUTE_CHANGE, serve_verb, &NEXT},
        {"POST", "/api/previous", MATCH_EXACT, ROUTE_CHANGE, serve_verb, &PREVIOUS},
        {"POST", "/api/dismiss", MATCH_EXACT, ROUTE_CHANGE, serve_verb, &DISMISS},
        {"GET", "/api/screen", MATCH_EXACT, ROUTE_READ, serve_screen_bytes, nullptr},
        {"GET", "/api/screen.png", MATCH_EXACT, ROUTE_READ, serve_screen_png, nullptr},
        {"GET", "/api/stats", MATCH_EXACT, ROUTE_READ, serve_stats, nullptr},
        {"GET", "/api/events", MATCH_EXACT, ROUTE_EVENTS, serve_events, nullptr},
    };
    add_page_routes(routes);
    return routes;
}

// The room's policy for the API: where it listens and whom it serves, as the command line
// says; bodies up to a picture's size; refusals as JSON.
bool api_policy(const HttpSettings& settings, HttpPolicy& policy) {
    policy = default_http_policy("paneld");
    policy.address = settings.address;
    policy.port = settings.port;
    policy.body_limit = API_BODY_LIMIT_BYTES;
    policy.allowed_hosts = settings.allowed_hosts;
    policy.token_for_reads = settings.token_for_reads;
    policy.event_viewers = MAX_EVENT_VIEWERS;
    policy.workers = API_WORKERS;
    policy.errors = ERRORS_AS_JSON;
    if (settings.token_file == nullptr) return true;
    std::string reason;
    if (read_token_file(settings.token_file, policy.token, reason)) return true;
    std::fprintf(stderr, "paneld: --token-file=%s: %s\n", settings.token_file, reason.c_str());
    return false;
}

}  // namespace

ApiServer* start_api(const HttpSettings& settings, Service& service, const BoardName& board) {
    HttpPolicy policy;
    if (!api_policy(settings, policy)) return nullptr;
    auto api = std::make_unique<ApiServer>();
    api->service = &service;
    api->board = board;
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &settings.address, host, sizeof host);
    std::string reason;
    api->http = start_http_server(policy, api_routes(), api.get(), reason);
    if (api->http == nullptr) {
        std::fprintf(stderr, "paneld: can't serve the API on %s port %u: %s\n", host,
                     static_cast<unsigned>(settings.port), reason.c_str());
        return nullptr;
    }
    std::fprintf(stderr, "paneld: the API is at http://%s:%u/\n", host,
                 static_cast<unsigned>(http_server_port(api->http)));
    return api.release();
}

void stop_api(ApiServer* api) {
    if (api == nullptr) return;
    stop_http_server(api->http);
    delete api;
}
