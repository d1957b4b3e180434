// A request's head as the room reads it, before the HTTP library does: where it ends,
// whether its lines are well made, and the few fields the policy's checks need. Every
// function here looks at no more than HEAD_LIMIT_BYTES and keeps nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum HeadScan {
    HEAD_INCOMPLETE,      // no end yet: more bytes may come
    HEAD_COMPLETE,        // head_length bytes, the blank line with them, make the head
    HEAD_BARE_LINE_END,   // a line ends in LF alone, or a CR stands without its LF
    HEAD_TOO_LARGE,       // more than HEAD_LIMIT_BYTES without an end
};

// Looks at bytes[scanned, size) of a head that begins at bytes[0] (of which bytes before
// scanned were looked at already) and moves scanned on: a connection's buffer is scanned
// once however its head comes in.
HeadScan scan_head(const char* bytes, std::size_t size, std::size_t& scanned, std::size_t& head_length);

// The fields of a whole head that the checks read. The views point into the head.
struct RequestHead {
    std::string_view method;
    std::string_view path;      // the target up to '?', not yet %-decoded
    std::string_view query;     // after the '?', or empty
    std::string_view version;   // "HTTP/1.1" or "HTTP/1.0"
    int host_count;
    std::string_view host;   // the last Host header's value
    bool has_origin;
    std::string_view origin;
    bool has_fetch_site;
    std::string_view fetch_site;   // Sec-Fetch-Site
    bool has_authorization;
    std::string_view authorization;
    bool has_content_length;
    std::uint64_t content_length;   // UINT64_MAX for a number too long to hold
    bool has_transfer_encoding;
};

// Why a head is refused before anything else looks at it: status 0 when it is well made.
struct HeadFault {
    int status;
    const char* reason;
};

// Reads the request line and every header line of a whole head (as scan_head found it).
HeadFault parse_request_head(std::string_view head, RequestHead& parsed);

// %XX escapes decoded into decoded; false for a broken escape or a control character.
bool decode_percent(std::string_view text, std::string& decoded);

// The value of the query parameter name, %-decoded; false when the query has none.
bool query_parameter(std::string_view query, std::string_view name, std::string& value);

// Whether two header names or tokens are the same but for the letters' case.
bool same_text_any_case(std::string_view a, std::string_view b);
