#include "libpanel/http/request_checks.h"

#include <arpa/inet.h>

#include <cstring>

#include "libpanel/http/request_head.h"

namespace {

constexpr std::string_view HTTP_SCHEME = "http://";
constexpr std::string_view BEARER = "Bearer ";
constexpr std::uint16_t DEFAULT_PORT = 80;

bool is_read_method(std::string_view method) { return method == "GET" || method == "HEAD"; }

bool is_change_method(std::string_view method) { return method == "POST" || method == "PUT" || method == "DELETE"; }

// "NAME:PORT" or "NAME" (port 80), split at the last colon.
bool split_authority(std::string_view authority, std::string_view& name, std::uint16_t& port) {
    const std::size_t colon = authority.rfind(':');
    name = authority.substr(0, colon);
    if (colon == std::string_view::npos) {
        port = DEFAULT_PORT;
        return !name.empty();
    }
    const std::string_view digits = authority.substr(colon + 1);
    if (name.empty() || digits.empty() || digits.size() > 5) return false;
    unsigned long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > UINT16_MAX) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// A dotted IPv4 address that is the one the client reached or the one the server listens on.
bool is_our_address(std::string_view name, const ServerPlace& place) {
    char dotted[INET_ADDRSTRLEN];
    if (name.size() >= sizeof dotted) return false;
    std::memcpy(dotted, name.data(), name.size());
    dotted[name.size()] = '\0';
    in_addr literal;
    if (inet_pton(AF_INET, dotted, &literal) != 1) return false;
    return literal.s_addr == place.local.s_addr || literal.s_addr == place.listening.s_addr;
}

// Whether an authority (a Host header, an Origin after its scheme) names this server: the
// address with its port, "localhost" with its port, or a name the policy allows (with the
// server's port, or with the port the allowed name gives).
bool names_this_server(std::string_view authority, const HttpPolicy& policy, const ServerPlace& place) {
    std::string_view name;
    std::uint16_t port = 0;
    if (!split_authority(authority, name, port)) return false;
    for (const std::string& allowed : policy.allowed_hosts) {
        const bool with_port = allowed.find(':') != std::string::npos;
        if (with_port && same_text_any_case(allowed, authority)) return true;
        if (!with_port && port == place.port && same_text_any_case(allowed, name)) return true;
    }
    if (port != place.port) return false;
    return same_text_any_case(name, "localhost") || is_our_address(name, place);
}

// A browser names the page a request comes from in Origin and, where it has it, in
// Sec-Fetch-Site; a script such as curl sends neither and is let through.
bool from_own_page(const RequestHead& head, const HttpPolicy& policy, const ServerPlace& place) {
    if (head.has_fetch_site && !same_text_any_case(head.fetch_site, "same-origin") &&
        !same_text_any_case(head.fetch_site, "none")) {
        return false;
    }
    if (!head.has_origin) return true;
    if (head.origin.substr(0, HTTP_SCHEME.size()) != HTTP_SCHEME) return false;
    return names_this_server(head.origin.substr(HTTP_SCHEME.size()), policy, place);
}

// Compared in a time that depends on the token's length only, never on where the two differ.
bool same_secret(std::string_view given, const std::string& token) {
    std::size_t difference = given.size() ^ token.size();
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char other = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(token[i] ^ other);
    }
    return difference == 0;
}

// The bearer token in Authorization or, for a read (an EventSource cannot send headers),
// in the query parameter "token".
bool carries_token(const RequestHead& head, const std::string& token, bool read) {
    if (head.has_authorization) {
        const std::string_view value = head.authorization;
        if (value.size() <= BEARER.size() || !same_text_any_case(value.substr(0, BEARER.size()), BEARER)) return false;
        return same_secret(value.substr(BEARER.size()), token);
    }
    std::string given;
    return read && query_parameter(head.query, "token", given) && same_secret(given, token);
}

bool needs_token(RouteKind kind, const HttpPolicy& policy) {
    if (policy.token.empty() || kind == ROUTE_PAGE) return false;
    return kind == ROUTE_CHANGE || policy.token_for_reads;
}

bool route_serves(const HttpRoute& route, std::string_view method) {
    return method == route.method || (method == "HEAD" && std::strcmp(route.method, "GET") == 0);
}

bool route_matches(const HttpRoute& route, const std::string& path, std::string& rest) {
    const std::size_t length = std::strlen(route.path);
    if (route.match == MATCH_EXACT) return path == route.path;
    if (path.size() <= length || path.compare(0, length, route.path) != 0) return false;
    rest = path.substr(length);
    return true;
}

// The route of this path and method; nullptr when there is none, with the methods the
// path allows in allow (empty when no route has the path).
const HttpRoute* find_route(const std::vector<HttpRoute>& routes, const std::string& path, std::string_view method,
                            std::string& allow, std::string& rest) {
    allow.clear();
    for (const HttpRoute& route : routes) {
        std::string after;
        if (!route_matches(route, path, after)) continue;
        if (route_serves(route, method)) {
            rest = after;
            return &route;
        }
        const char* methods = std::strcmp(route.method, "GET") == 0 ? "GET, HEAD" : route.method;
        if (allow.find(methods) != std::string::npos) continue;
        if (!allow.empty()) allow += ", ";
        allow += methods;
    }
    return nullptr;
}

RequestVerdict refused(RequestVerdict& verdict, int status, std::string reason, std::string extra_header = "") {
    verdict.status = status;
    verdict.reason = std::move(reason);
    verdict.extra_header = std::move(extra_header);
    verdict.route = nullptr;
    return verdict;
}

// What follows the head: none on a read, a length the policy takes otherwise.
bool check_body(const RequestHead& head, const HttpPolicy& policy, RequestVerdict& verdict) {
    const bool read = is_read_method(head.method);
    if (head.has_transfer_encoding) {
        if (head.has_content_length) {
            refused(verdict, 400, "the request has both Transfer-Encoding and Content-Length");
        } else if (read) {
            refused(verdict, 400, "a GET or HEAD request has no body");
        } else {
            refused(verdict, 411, "a request body needs its size in Content-Length");
        }
        return false;
    }
    verdict.body_length = head.has_content_length ? head.content_length : 0;
    if (read && verdict.body_length > 0) {
        refused(verdict, 400, "a GET or HEAD request has no body");
        return false;
    }
    if (verdict.body_length > policy.body_limit) {
        refused(verdict, 413, "a request body is limited to " + std::to_string(policy.body_limit) + " bytes");
        return false;
    }
    return true;
}

}   // namespace

RequestVerdict check_request(std::string_view head, const HttpPolicy& policy, const std::vector<HttpRoute>& routes,
                             const ServerPlace& place) {
    RequestVerdict verdict{0, "", "", false, nullptr, "", 0};
    RequestHead parsed;
    const HeadFault fault = parse_request_head(head, parsed);
    if (fault.status != 0) return refused(verdict, fault.status, fault.reason);
    verdict.head_only = parsed.method == "HEAD";
    if (!check_body(parsed, policy, verdict)) return verdict;
    if (parsed.host_count != 1) return refused(verdict, 400, "a request names its server in one Host header");
    if (!names_this_server(parsed.host, policy, place)) {
        return refused(verdict, 403, "the Host header does not name this server (see --allow-host)");
    }
    std::string path;
    if (!decode_percent(parsed.path, path))
        return refused(verdict, 400, "the path holds a broken %-escape or a control character");
    std::string allow;
    const HttpRoute* route = find_route(routes, path, parsed.method, allow, verdict.rest);
    if (route == nullptr && allow.empty()) return refused(verdict, 404, "no such path");
    if (route == nullptr) return refused(verdict, 405, "method not allowed", "Allow: " + allow);
    if ((route->kind == ROUTE_CHANGE || route->kind == ROUTE_EVENTS) && !from_own_page(parsed, policy, place)) {
        return refused(verdict, 403, std::string(policy.server_name) + " takes this only from its own page");
    }
    if (needs_token(route->kind, policy) && !carries_token(parsed, policy.token, route->kind != ROUTE_CHANGE)) {
        return refused(verdict, 401, "this request needs the token: Authorization: Bearer TOKEN",
                       "WWW-Authenticate: Bearer");
    }
    verdict.route = route;
    return verdict;
}

bool routes_well_made(const std::vector<HttpRoute>& routes, std::string& reason) {
    for (const HttpRoute& route : routes) {
        const bool reads = route.kind != ROUTE_CHANGE;
        const bool well_made = route.path != nullptr && route.path[0] == '/' && route.handler != nullptr &&
                               (reads ? std::strcmp(route.method, "GET") == 0 : is_change_method(route.method));
        if (!well_made) {
            reason = std::string("the route ") + route.method + " " + (route.path != nullptr ? route.path : "(none)") +
                     " does not fit its kind";
            return false;
        }
    }
    return true;
}
