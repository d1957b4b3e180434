// How a server of this project faces the network: where it listens, how much it takes,
// whom it serves. One record per server; the HTTP room enforces all of it before any of
// the server's routes runs.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Fixed bounds of every request, whatever the policy.
constexpr std::size_t HEAD_LIMIT_BYTES = 8192;   // request line, header lines and the blank line
constexpr int HEAD_SECONDS = 10;                 // a head is whole this long after its first byte
constexpr int IDLE_SECONDS = 10;                 // a connection with no request begun is closed then
constexpr int STALL_SECONDS = 10;                // a body read or an answer written may stall this long
// A body comes within BODY_GRACE_SECONDS of its head, plus a second for every
// BODY_BYTES_PER_SECOND of it: a 16 MiB picture may take 266 s, a key's name 10 s.
constexpr int BODY_GRACE_SECONDS = 10;
constexpr std::size_t BODY_BYTES_PER_SECOND = 64 * 1024;
constexpr int REQUESTS_PER_CONNECTION = 100;

// What a policy may name.
constexpr int ALLOWED_HOSTS_LIMIT = 16;
constexpr std::size_t ALLOWED_HOST_BYTES = 260;   // a host name (253) and ":PORT"
constexpr std::size_t TOKEN_MIN_BYTES = 16;
constexpr std::size_t TOKEN_MAX_BYTES = 256;

enum ErrorStyle {
    ERRORS_AS_TEXT,   // text/plain: the reason and a line end
    ERRORS_AS_JSON,   // application/json: {"error": "the reason"}
};

struct HttpPolicy {
    const char* server_name;                  // names the server in its own answers ("panelsim is busy")
    in_addr address;                          // where it listens; INADDR_ANY: every local address
    std::uint16_t port;                       // 0: any free port
    std::size_t body_limit;                   // a request body has at most this many bytes (413 beyond)
    std::vector<std::string> allowed_hosts;   // Host names besides the address: NAME or NAME:PORT;
                                              // at most ALLOWED_HOSTS_LIMIT, each valid_allowed_host
    std::string token;                        // "": none; else every request that changes something
                                              // carries "Authorization: Bearer TOKEN" (401 without)
    bool token_for_reads;                     // reads need the token too (the page's own files never)
    int event_viewers;                        // event streams open at once, each on a thread of its own
    int workers;                              // threads for every other request
    int queue;                                // whole requests waiting for a worker (503 beyond)
    int connections;                          // connections open at once (503 beyond)
    ErrorStyle errors;                        // how the room's own refusals are written
};

// 127.0.0.1, any free port, bodies of 1 KiB, no other host names, no token, 32 event
// viewers, 8 workers, 16 waiting requests, 512 connections, refusals as text.
HttpPolicy default_http_policy(const char* server_name);

// Whether a server on this address must have a token: every address but 127.0.0.1 can be
// reached from elsewhere.
bool address_needs_token(in_addr address);

// --http=PORT or --http=ADDRESS:PORT, the address dotted IPv4, the port 0 to 65535. False
// when text is neither; address_given tells whether it named the address.
bool parse_listen_option(const char* text, in_addr& address, std::uint16_t& port, bool& address_given);

// A name that --allow-host takes: a host name (letters, digits, '-', '.', at most 253) or
// a dotted IPv4 address, optionally followed by ":PORT".
bool valid_allowed_host(const char* name);

// The token of a token file: its one line, without the line end, of TOKEN_MIN_BYTES to
// TOKEN_MAX_BYTES visible ASCII characters. False with the reason ("can't read it: ...",
// "it holds no token", ...) when the file gives none.
bool read_token_file(const char* path, std::string& token, std::string& reason);
