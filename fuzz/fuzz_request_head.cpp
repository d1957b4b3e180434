// libFuzzer target for what the HTTP room reads of a request before any route runs: the
// scan for a head's end (scan_head) over bytes that come in pieces, and the checks of a
// whole head (check_request) against a server of paneld's shape.
//
// Input layout:
//   byte 0      bits 0-1 the policy: 0 plain, 1 with a token, 2 with a token for reads too,
//               3 with allowed host names; bits 2-7 the size of the pieces the bytes come in
//               (1 to 64)
//   the rest    what the client sends
//
// Checks: the scan looks at no byte it was not given and answers the same however the
// bytes come; a head it finds complete ends with CR LF CR LF, has at most HEAD_LIMIT_BYTES,
// and has no bare line end; it is too large only with HEAD_LIMIT_BYTES bytes and no end. A
// served request has a route that serves its method, a body within the policy's limit and,
// for a prefix route, the rest of the path; a refused one has a status of the room's and a
// reason.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "libpanel/http/request_checks.h"
#include "libpanel/http/request_head.h"
#include "tests/http/api_routes.h"

namespace {

const std::vector<HttpRoute>& ROUTES = API_SHAPED_ROUTES;

constexpr int ROOM_STATUSES[] = {400, 401, 403, 404, 405, 411, 413, 505};

HttpPolicy policy_of(int choice) {
    HttpPolicy policy = default_http_policy("paneld");
    policy.port = 8080;
    if (choice == 1 || choice == 2) policy.token = "0123456789abcdef";
    policy.token_for_reads = choice == 2;
    if (choice == 3) policy.allowed_hosts = {"board.example", "tunnel.example:9000"};
    return policy;
}

// The scan fed in pieces of piece bytes, as reads would bring them.
HeadScan scan_in_pieces(const std::uint8_t* bytes, std::size_t size, std::size_t piece, std::size_t& length) {
    std::size_t scanned = 0;
    HeadScan scan = HEAD_INCOMPLETE;
    const char* text = reinterpret_cast<const char*>(bytes);
    for (std::size_t given = 0; given < size && scan == HEAD_INCOMPLETE;) {
        given = std::min(size, given + piece);
        scan = scan_head(text, given, scanned, length);
        if (scanned > given) fuzz_fail("the scan looked at byte %zu of %zu", scanned, given);
    }
    return scan;
}

void check_head(std::string_view head) {
    if (head.size() > HEAD_LIMIT_BYTES) fuzz_fail("a head of %zu bytes", head.size());
    if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n") fuzz_fail("a head that does not end its lines");
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) fuzz_fail("a bare LF at %zu", i);
        if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) fuzz_fail("a bare CR at %zu", i);
    }
}

void check_verdict(const RequestVerdict& verdict, const HttpPolicy& policy, std::string_view head) {
    if (verdict.status == 0) {
        if (verdict.route == nullptr) fuzz_fail("served without a route");
        if (verdict.body_length > policy.body_limit)
            fuzz_fail("a body of %llu bytes served", static_cast<unsigned long long>(verdict.body_length));
        const std::string_view method = head.substr(0, head.find(' '));
        const bool serves =
            method == verdict.route->method || (method == "HEAD" && std::strcmp(verdict.route->method, "GET") == 0);
        if (!serves)
            fuzz_fail("a route of %s serves %.*s", verdict.route->method, static_cast<int>(method.size()),
                      method.data());
        if (verdict.route->match == MATCH_PREFIX && verdict.rest.empty()) fuzz_fail("a prefix route with no rest");
        if (verdict.route->match == MATCH_EXACT && !verdict.rest.empty()) fuzz_fail("an exact route with a rest");
        return;
    }
    bool known = false;
    for (const int status : ROOM_STATUSES) known = known || status == verdict.status;
    if (!known || verdict.reason.empty() || verdict.route != nullptr)
        fuzz_fail("a refusal %d (%s)", verdict.status, verdict.reason.c_str());
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int choice = data[0] & 3;
    const std::size_t piece = (data[0] >> 2) + 1;
    const std::uint8_t* bytes = data + 1;
    const std::size_t count = size - 1;

    std::size_t length = 0, length_at_once = 0;
    const HeadScan scan = scan_in_pieces(bytes, count, piece, length);
    const HeadScan at_once = scan_in_pieces(bytes, count, count == 0 ? 1 : count, length_at_once);
    if (scan != at_once || (scan == HEAD_COMPLETE && length != length_at_once)) {
        fuzz_fail("the scan in pieces of %zu found %d, at once %d", piece, scan, at_once);
    }
    if (scan == HEAD_TOO_LARGE && count < HEAD_LIMIT_BYTES) fuzz_fail("too large at %zu bytes", count);
    if (scan != HEAD_COMPLETE) return 0;
    const std::string_view head(reinterpret_cast<const char*>(bytes), length);
    check_head(head);

    const HttpPolicy policy = policy_of(choice);
    ServerPlace place;
    inet_pton(AF_INET, "127.0.0.1", &place.local);
    place.listening = place.local;
    place.port = 8080;
    check_verdict(check_request(head, policy, ROUTES, place), policy, head);
    return 0;
}
