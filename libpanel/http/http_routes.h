// The routes a server of this project answers: each a method, a path and a plain function
// that the room calls once the request has passed every check of the policy and its body
// has come whole.
#pragma once

#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}   // namespace httplib

// What a route does, which decides the checks it needs.
enum RouteKind {
    ROUTE_PAGE,     // GET: a file of the page itself; open to all, even with token_for_reads
    ROUTE_READ,     // GET: what the server knows; the token only with token_for_reads
    ROUTE_EVENTS,   // GET: an event stream; takes a viewer's place, only from the server's own page
    ROUTE_CHANGE,   // POST, PUT or DELETE: changes something; only from the server's own page,
                    // with the token when the policy has one
};

enum RouteMatch {
    MATCH_EXACT,    // the path is the route's path
    MATCH_PREFIX,   // the path begins with the route's path and goes on: the rest is the handler's
};

// What a handler is given. The request's body is in body, not in request.body.
struct HttpCall {
    const httplib::Request& request;   // the head: headers, query parameters
    httplib::Response& response;       // what the handler fills in (status 200 unless it says)
    const std::string& body;           // the whole body, at most the policy's body_limit bytes
    std::string_view rest;             // MATCH_PREFIX: the path after the route's path, %-decoded
    const void* data;                  // the route's data
    void* context;                     // what start_http_server was given
};

using HttpHandler = void (*)(HttpCall& call);

struct HttpRoute {
    const char* method;   // "GET" (which also answers HEAD), "POST", "PUT" or "DELETE"
    const char* path;     // from "/", as the client sends it after %-decoding
    RouteMatch match;
    RouteKind kind;
    HttpHandler handler;
    const void* data;   // handed to the handler as it is: a file of the page, say
};
