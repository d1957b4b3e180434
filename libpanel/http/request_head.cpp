#include "libpanel/http/request_head.h"

#include <cstring>

#include "libpanel/http/http_policy.h"

namespace {

constexpr std::size_t METHOD_LIMIT = 16;
constexpr char LINE_END[] = "\r\n";
constexpr std::size_t LINE_END_LENGTH = 2;
// Digits of a Content-Length that surely fit: more read as "too large".
constexpr std::size_t LENGTH_DIGITS_LIMIT = 18;

constexpr HeadFault WELL_MADE = {0, ""};
constexpr HeadFault BAD_REQUEST_LINE = {400, "the request line is not METHOD /PATH HTTP/1.1"};
constexpr HeadFault BAD_VERSION = {505, "only HTTP/1.1 and HTTP/1.0 are spoken here"};
constexpr HeadFault BAD_HEADER_LINE = {400, "a header line is not NAME: VALUE"};
constexpr HeadFault BAD_LENGTH = {400, "Content-Length is not a number"};
constexpr HeadFault TWO_LENGTHS = {400, "the request has two different Content-Length headers"};
constexpr HeadFault REPEATED_HEADER = {400, "the request repeats a header that comes once (Origin, Authorization)"};

// RFC 9110's token characters: a method or a header's name.
bool is_token_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c == '\0' || !is_token_char(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A header's value may hold spaces, tabs, visible ASCII and bytes of UTF-8; no control character.
bool is_field_value(std::string_view text) {
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < ' ' && byte != '\t') || byte == 0x7f) return false;
    }
    return true;
}

bool is_visible(std::string_view text) {
    for (const char c : text) {
        if (c < '!' || c > '~') return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

HeadFault parse_request_line(std::string_view line, RequestHead& parsed) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return BAD_REQUEST_LINE;
    }
    parsed.method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    parsed.version = line.substr(second + 1);
    if (parsed.method.size() > METHOD_LIMIT || !is_token(parsed.method)) return BAD_REQUEST_LINE;
    if (target.empty() || target.front() != '/' || !is_visible(target)) return BAD_REQUEST_LINE;
    if (parsed.version.substr(0, 5) != "HTTP/") return BAD_REQUEST_LINE;
    if (parsed.version != "HTTP/1.1" && parsed.version != "HTTP/1.0") return BAD_VERSION;
    const std::size_t question = target.find('?');
    parsed.path = target.substr(0, question);
    parsed.query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    return WELL_MADE;
}

HeadFault take_content_length(std::string_view value, RequestHead& parsed) {
    if (value.empty()) return BAD_LENGTH;
    std::uint64_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return BAD_LENGTH;
    }
    // Leading zeros say nothing; a number of more digits than surely fit is too large.
    while (value.size() > 1 && value.front() == '0') value.remove_prefix(1);
    if (value.size() > LENGTH_DIGITS_LIMIT) {
        length = UINT64_MAX;
    } else {
        for (const char c : value) length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (parsed.has_content_length && parsed.content_length != length) return TWO_LENGTHS;
    parsed.has_content_length = true;
    parsed.content_length = length;
    return WELL_MADE;
}

// Notes a header that may come once: false when it came before.
bool take_single(bool& seen, std::string_view& field, std::string_view value) {
    if (seen) return false;
    seen = true;
    field = value;
    return true;
}

HeadFault take_header(std::string_view line, RequestHead& parsed) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return BAD_HEADER_LINE;
    // A space before the colon, or a line that begins with one (a folded line), is refused.
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (!is_token(name) || !is_field_value(value)) return BAD_HEADER_LINE;
    if (same_text_any_case(name, "Host")) {
        ++parsed.host_count;
        parsed.host = value;
    } else if (same_text_any_case(name, "Content-Length")) {
        return take_content_length(value, parsed);
    } else if (same_text_any_case(name, "Transfer-Encoding")) {
        parsed.has_transfer_encoding = true;
    } else if (same_text_any_case(name, "Origin")) {
        if (!take_single(parsed.has_origin, parsed.origin, value)) return REPEATED_HEADER;
    } else if (same_text_any_case(name, "Sec-Fetch-Site")) {
        if (!take_single(parsed.has_fetch_site, parsed.fetch_site, value)) return REPEATED_HEADER;
    } else if (same_text_any_case(name, "Authorization")) {
        if (!take_single(parsed.has_authorization, parsed.authorization, value)) return REPEATED_HEADER;
    }
    return WELL_MADE;
}

}   // namespace

HeadScan scan_head(const char* bytes, std::size_t size, std::size_t& scanned, std::size_t& head_length) {
    for (; scanned < size && scanned < HEAD_LIMIT_BYTES; ++scanned) {
        const char c = bytes[scanned];
        const char before = scanned > 0 ? bytes[scanned - 1] : '\0';
        if (c == '\n') {
            if (before != '\r') return HEAD_BARE_LINE_END;
            if (scanned >= 3 && bytes[scanned - 2] == '\n' && bytes[scanned - 3] == '\r') {
                head_length = scanned + 1;
                ++scanned;
                return HEAD_COMPLETE;
            }
        } else if (before == '\r') {
            return HEAD_BARE_LINE_END;
        }
    }
    return scanned >= HEAD_LIMIT_BYTES ? HEAD_TOO_LARGE : HEAD_INCOMPLETE;
}

HeadFault parse_request_head(std::string_view head, RequestHead& parsed) {
    parsed = RequestHead{};
    std::size_t line_end = head.find(LINE_END);
    if (line_end == std::string_view::npos) return BAD_REQUEST_LINE;
    const HeadFault line_fault = parse_request_line(head.substr(0, line_end), parsed);
    if (line_fault.status != 0) return line_fault;
    // Every header line, up to the blank line that ends the head.
    for (std::size_t start = line_end + LINE_END_LENGTH; start < head.size(); start = line_end + LINE_END_LENGTH) {
        line_end = head.find(LINE_END, start);
        if (line_end == std::string_view::npos) return BAD_HEADER_LINE;
        if (line_end == start) break;
        const HeadFault fault = take_header(head.substr(start, line_end - start), parsed);
        if (fault.status != 0) return fault;
    }
    return WELL_MADE;
}

bool decode_percent(std::string_view text, std::string& decoded) {
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        int byte = static_cast<unsigned char>(text[i]);
        if (byte == '%') {
            const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
            if (high < 0 || low < 0) return false;
            byte = high * 16 + low;
            i += 2;
        }
        if (byte < ' ' || byte == 0x7f) return false;
        decoded += static_cast<char>(byte);
    }
    return true;
}

bool query_parameter(std::string_view query, std::string_view name, std::string& value) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) != name) continue;
        return decode_percent(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), value);
    }
    return false;
}

bool same_text_any_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
