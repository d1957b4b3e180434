// The room's checks of a whole head, as functions: every refusal before a route runs, and
// what passes them, for a server on 127.0.0.1:8080 with a page, reads, an event stream and
// changes (paneld's shape).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libpanel/http/request_checks.h"
#include "libpanel/http/request_head.h"
#include "tests/support/case_name.h"
#include "tests/http/api_routes.h"

namespace {

const std::vector<HttpRoute>& ROUTES = API_SHAPED_ROUTES;

constexpr char TOKEN[] = "s3cret-token-of-24-chars";
constexpr char HOST[] = "Host: 127.0.0.1:8080\r\n";

in_addr address_of(const char* dotted) {
    in_addr address;
    inet_pton(AF_INET, dotted, &address);
    return address;
}

enum Setup { PLAIN, WITH_TOKEN, TOKEN_FOR_READS, ALLOWED_NAMES };

HttpPolicy policy_for(Setup setup) {
    HttpPolicy policy = default_http_policy("paneld");
    policy.port = 8080;
    if (setup == WITH_TOKEN || setup == TOKEN_FOR_READS) policy.token = TOKEN;
    policy.token_for_reads = setup == TOKEN_FOR_READS;
    if (setup == ALLOWED_NAMES) policy.allowed_hosts = {"board.example", "tunnel.example:9000"};
    return policy;
}

// A head with the given header lines, and without a Host unless they have one.
std::string bare(const std::string& request_line, const std::string& headers) {
    return request_line + "\r\n" + headers + "\r\n";
}

// A head to 127.0.0.1:8080 with more header lines.
std::string head(const std::string& request_line, const std::string& more = "") {
    return bare(request_line, HOST + more);
}

struct CheckCase {
    const char* what;
    Setup setup;
    std::string head;
    int status;           // 0: served
    std::string detail;   // served: the route's path; refused: a part of the reason or of its extra header
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.what; }

class Checks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Checks, RefuseOrServe) {
    const CheckCase& c = GetParam();
    const ServerPlace place = {address_of("127.0.0.1"), address_of("127.0.0.1"), 8080};
    const RequestVerdict verdict = check_request(c.head, policy_for(c.setup), ROUTES, place);
    EXPECT_EQ(verdict.status, c.status) << verdict.reason;
    if (c.status == 0) {
        ASSERT_NE(verdict.route, nullptr);
        EXPECT_EQ(verdict.route->path, c.detail);
    } else {
        EXPECT_EQ(verdict.route, nullptr);
        EXPECT_NE((verdict.reason + "|" + verdict.extra_header).find(c.detail), std::string::npos)
            << verdict.reason << "|" << verdict.extra_header;
    }
}

const std::string PAGE_ORIGIN = "Origin: http://127.0.0.1:8080\r\n";
const std::string BEARER = std::string("Authorization: Bearer ") + TOKEN + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Framing, Checks,
    ::testing::Values(
        CheckCase{"a plain GET", PLAIN, head("GET / HTTP/1.1"), 0, "/"},
        CheckCase{"HTTP/1.0", PLAIN, head("GET / HTTP/1.0"), 0, "/"},
        CheckCase{"HEAD of a GET route", PLAIN, head("HEAD /api/screen HTTP/1.1"), 0, "/api/screen"},
        CheckCase{"a query", PLAIN, head("GET /?x=1&y HTTP/1.1"), 0, "/"},
        CheckCase{"HTTP/2.0", PLAIN, head("GET / HTTP/2.0"), 505, "HTTP/1.1"},
        CheckCase{"no version", PLAIN, head("GET /"), 400, "request line"},
        CheckCase{"another protocol", PLAIN, head("GET / FOO/1.1"), 400, "request line"},
        CheckCase{"two spaces", PLAIN, head("GET  / HTTP/1.1"), 400, "request line"},
        CheckCase{"an absolute target", PLAIN, head("GET http://x/ HTTP/1.1"), 400, "request line"},
        CheckCase{"a method of other characters", PLAIN, head("G@T / HTTP/1.1"), 400, "request line"},
        CheckCase{"a header without a colon", PLAIN, head("GET / HTTP/1.1", "Junk\r\n"), 400, "NAME: VALUE"},
        CheckCase{"a space before the colon", PLAIN, head("GET / HTTP/1.1", "Accept : x\r\n"), 400, "NAME: VALUE"},
        CheckCase{"a folded line", PLAIN, head("GET / HTTP/1.1", "Accept: x\r\n  y\r\n"), 400, "NAME: VALUE"},
        CheckCase{"a control character in a value", PLAIN, head("GET / HTTP/1.1", "Accept: a\x01z\r\n"), 400,
                  "NAME: VALUE"},
        CheckCase{"UTF-8 in a value", PLAIN, head("GET / HTTP/1.1", "X-Name: Zo\xc3\xab\r\n"), 0, "/"},
        CheckCase{"a length of letters", PLAIN, head("POST /api/notify HTTP/1.1", "Content-Length: abc\r\n"), 400,
                  "not a number"},
        CheckCase{"a negative length", PLAIN, head("POST /api/notify HTTP/1.1", "Content-Length: -5\r\n"), 400,
                  "not a number"},
        CheckCase{"the same length twice", PLAIN,
                  head("POST /api/notify HTTP/1.1", "Content-Length: 5\r\ncontent-length: 005\r\n"), 0, "/api/notify"},
        CheckCase{"two different lengths", PLAIN,
                  head("POST /api/notify HTTP/1.1", "Content-Length: 5\r\nContent-Length: 6\r\n"), 400,
                  "two different Content-Length"},
        CheckCase{"a length of 30 digits", PLAIN,
                  head("POST /api/notify HTTP/1.1", "Content-Length: 123456789012345678901234567890\r\n"), 413,
                  "1024 bytes"},
        CheckCase{"a body of the limit", PLAIN, head("POST /api/notify HTTP/1.1", "Content-Length: 1024\r\n"), 0,
                  "/api/notify"},
        CheckCase{"a body beyond the limit", PLAIN, head("POST /api/notify HTTP/1.1", "Content-Length: 1025\r\n"), 413,
                  "limited to 1024 bytes"},
        CheckCase{"a chunked body", PLAIN, head("POST /api/notify HTTP/1.1", "Transfer-Encoding: chunked\r\n"), 411,
                  "Content-Length"},
        CheckCase{"chunked and a length", PLAIN,
                  head("POST /api/notify HTTP/1.1", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n"), 400,
                  "both"},
        CheckCase{"a body on a GET", PLAIN, head("GET / HTTP/1.1", "Content-Length: 1\r\n"), 400, "no body"},
        CheckCase{"a chunked GET", PLAIN, head("GET / HTTP/1.1", "Transfer-Encoding: chunked\r\n"), 400, "no body"},
        CheckCase{"a body on a HEAD", PLAIN, head("HEAD / HTTP/1.1", "Content-Length: 3\r\n"), 400, "no body"},
        CheckCase{"an empty body on a GET", PLAIN, head("GET / HTTP/1.1", "Content-Length: 0\r\n"), 0, "/"}),
    [](const auto& info) { return test_name_of(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Host, Checks,
    ::testing::Values(
        CheckCase{"no Host", PLAIN, bare("GET / HTTP/1.1", ""), 400, "one Host header"},
        CheckCase{"two Hosts", PLAIN, head("GET / HTTP/1.1", HOST), 400, "one Host header"},
        CheckCase{"the address without the port", PLAIN, bare("GET / HTTP/1.1", "Host: 127.0.0.1\r\n"), 403,
                  "does not name this server"},
        CheckCase{"another port", PLAIN, bare("GET / HTTP/1.1", "Host: 127.0.0.1:8081\r\n"), 403, "--allow-host"},
        CheckCase{"another address", PLAIN, bare("GET / HTTP/1.1", "Host: 127.0.0.2:8080\r\n"), 403, "--allow-host"},
        CheckCase{"a short form of the address", PLAIN, bare("GET / HTTP/1.1", "Host: 127.1:8080\r\n"), 403,
                  "--allow-host"},
        CheckCase{"a rebinding name", PLAIN, bare("GET /api/screen HTTP/1.1", "Host: evil.example:8080\r\n"), 403,
                  "--allow-host"},
        CheckCase{"a rebinding name, to the page", PLAIN, bare("GET / HTTP/1.1", "Host: evil.example:8080\r\n"), 403,
                  "--allow-host"},
        CheckCase{"localhost", PLAIN, bare("GET / HTTP/1.1", "Host: localhost:8080\r\n"), 0, "/"},
        CheckCase{"LOCALHOST", PLAIN, bare("GET / HTTP/1.1", "Host: LOCALHOST:8080\r\n"), 0, "/"},
        CheckCase{"an empty port", PLAIN, bare("GET / HTTP/1.1", "Host: 127.0.0.1:\r\n"), 403, "--allow-host"},
        CheckCase{"an allowed name", ALLOWED_NAMES, bare("GET / HTTP/1.1", "Host: board.example:8080\r\n"), 0, "/"},
        CheckCase{"an allowed name in capitals", ALLOWED_NAMES, bare("GET / HTTP/1.1", "Host: Board.EXAMPLE:8080\r\n"),
                  0, "/"},
        CheckCase{"an allowed name, another port", ALLOWED_NAMES,
                  bare("GET / HTTP/1.1", "Host: board.example:9000\r\n"), 403, "--allow-host"},
        CheckCase{"a name beside an allowed one", ALLOWED_NAMES,
                  bare("GET / HTTP/1.1", "Host: board.example.evil:8080\r\n"), 403, "--allow-host"},
        CheckCase{"an allowed name with its own port", ALLOWED_NAMES,
                  bare("GET / HTTP/1.1", "Host: tunnel.example:9000\r\n"), 0, "/"},
        CheckCase{"that name with the server's port", ALLOWED_NAMES,
                  bare("GET / HTTP/1.1", "Host: tunnel.example:8080\r\n"), 403, "--allow-host"},
        CheckCase{"the address, names allowed", ALLOWED_NAMES, head("GET / HTTP/1.1"), 0, "/"}),
    [](const auto& info) { return test_name_of(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Routes, Checks,
    ::testing::Values(
        CheckCase{"an unknown path", PLAIN, head("GET /nope HTTP/1.1"), 404, "no such path"},
        CheckCase{"a path beside a route", PLAIN, head("GET /api/screens HTTP/1.1"), 404, "no such path"},
        CheckCase{"POST of the page", PLAIN, head("POST / HTTP/1.1", "Content-Length: 0\r\n"), 405, "Allow: GET, HEAD"},
        CheckCase{"OPTIONS of the page", PLAIN, head("OPTIONS / HTTP/1.1"), 405, "Allow: GET, HEAD"},
        CheckCase{"GET of an app", PLAIN, head("GET /api/apps/clock HTTP/1.1"), 405, "Allow: PUT, DELETE"},
        CheckCase{"PUT of an app", PLAIN, head("PUT /api/apps/clock HTTP/1.1", "Content-Length: 2\r\n"), 0,
                  "/api/apps/"},
        CheckCase{"PUT of no app", PLAIN, head("PUT /api/apps/ HTTP/1.1"), 404, "no such path"},
        CheckCase{"an escaped path", PLAIN, head("GET /api/scr%65en HTTP/1.1"), 0, "/api/screen"},
        CheckCase{"a broken escape", PLAIN, head("GET /api/screen%zz HTTP/1.1"), 400, "%-escape"},
        CheckCase{"an escape cut short", PLAIN, head("GET /api/screen%6 HTTP/1.1"), 400, "%-escape"},
        CheckCase{"an escaped NUL", PLAIN, head("GET /api/apps/a%00b HTTP/1.1"), 400, "control character"}),
    [](const auto& info) { return test_name_of(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Origin, Checks,
    ::testing::Values(
        CheckCase{"a change from a script", PLAIN, head("POST /api/notify HTTP/1.1"), 0, "/api/notify"},
        CheckCase{"a change from the page", PLAIN,
                  head("POST /api/notify HTTP/1.1", PAGE_ORIGIN + "Sec-Fetch-Site: same-origin\r\n"), 0, "/api/notify"},
        CheckCase{"a change from the page under localhost", PLAIN,
                  head("POST /api/notify HTTP/1.1", "Origin: http://localhost:8080\r\n"), 0, "/api/notify"},
        CheckCase{"a change from another site", PLAIN,
                  head("POST /api/notify HTTP/1.1", "Origin: http://evil.example\r\n"), 403,
                  "paneld takes this only from its own page"},
        CheckCase{"a change from another port", PLAIN,
                  head("DELETE /api/apps/clock HTTP/1.1", "Origin: http://127.0.0.1:8081\r\n"), 403, "own page"},
        CheckCase{"a change over https", PLAIN,
                  head("PUT /api/apps/clock HTTP/1.1", "Origin: https://127.0.0.1:8080\r\n"), 403, "own page"},
        CheckCase{"a change from an opaque origin", PLAIN, head("POST /api/notify HTTP/1.1", "Origin: null\r\n"), 403,
                  "own page"},
        CheckCase{"a change from a cross-site fetch", PLAIN,
                  head("POST /api/notify HTTP/1.1", "Sec-Fetch-Site: cross-site\r\n"), 403, "own page"},
        CheckCase{"a change from a same-site fetch", PLAIN,
                  head("POST /api/notify HTTP/1.1", "Sec-Fetch-Site: same-site\r\n"), 403, "own page"},
        CheckCase{"a change typed in the address bar", PLAIN,
                  head("POST /api/notify HTTP/1.1", "Sec-Fetch-Site: none\r\n"), 0, "/api/notify"},
        CheckCase{"two Origins", PLAIN, head("POST /api/notify HTTP/1.1", PAGE_ORIGIN + PAGE_ORIGIN), 400,
                  "repeats a header"},
        CheckCase{"events from the page", PLAIN, head("GET /api/events HTTP/1.1", "Sec-Fetch-Site: same-origin\r\n"), 0,
                  "/api/events"},
        CheckCase{"events from a script", PLAIN, head("GET /api/events HTTP/1.1"), 0, "/api/events"},
        CheckCase{"events from another site", PLAIN,
                  head("GET /api/events HTTP/1.1", "Origin: http://evil.example\r\n"), 403, "own page"},
        CheckCase{"events from a cross-site page", PLAIN,
                  head("GET /api/events HTTP/1.1", "Sec-Fetch-Site: cross-site\r\n"), 403, "own page"},
        CheckCase{"a read from another site", PLAIN,
                  head("GET /api/screen HTTP/1.1", "Origin: http://evil.example\r\n"), 0, "/api/screen"}),
    [](const auto& info) { return test_name_of(info.param.what); });

INSTANTIATE_TEST_SUITE_P(
    Token, Checks,
    ::testing::Values(
        CheckCase{"a change without the token", WITH_TOKEN, head("POST /api/notify HTTP/1.1"), 401,
                  "WWW-Authenticate: Bearer"},
        CheckCase{"a change with it", WITH_TOKEN, head("POST /api/notify HTTP/1.1", BEARER), 0, "/api/notify"},
        CheckCase{"the scheme in small letters", WITH_TOKEN,
                  head("PUT /api/apps/x HTTP/1.1", std::string("Authorization: bearer ") + TOKEN + "\r\n"), 0, "/api/apps/"},
        CheckCase{"another scheme", WITH_TOKEN,
                  head("POST /api/notify HTTP/1.1", std::string("Authorization: Basic ") + TOKEN + "\r\n"), 401, "needs the token"},
        CheckCase{"a wrong token", WITH_TOKEN,
                  head("POST /api/notify HTTP/1.1", "Authorization: Bearer s3cret-token-of-24-charZ\r\n"), 401,
                  "needs the token"},
        CheckCase{"the token and one more", WITH_TOKEN,
                  head("POST /api/notify HTTP/1.1", std::string("Authorization: Bearer ") + TOKEN + "x\r\n"), 401,
                  "needs the token"},
        CheckCase{"a start of the token", WITH_TOKEN,
                  head("DELETE /api/apps/x HTTP/1.1", "Authorization: Bearer s3cret\r\n"), 401, "needs the token"},
        CheckCase{"an empty bearer", WITH_TOKEN, head("POST /api/notify HTTP/1.1", "Authorization: Bearer\r\n"), 401,
                  "needs the token"},
        CheckCase{"two Authorizations", WITH_TOKEN, head("POST /api/notify HTTP/1.1", BEARER + BEARER), 400,
                  "repeats a header"},
        CheckCase{"a change with the token in the query", WITH_TOKEN,
                  head(std::string("POST /api/notify?token=") + TOKEN + " HTTP/1.1"), 401, "needs the token"},
        CheckCase{"the token from another site", WITH_TOKEN,
                  head("POST /api/notify HTTP/1.1", BEARER + "Origin: http://evil.example\r\n"), 403, "own page"},
        CheckCase{"a read without it", WITH_TOKEN, head("GET /api/screen HTTP/1.1"), 0, "/api/screen"},
        CheckCase{"events without it", WITH_TOKEN, head("GET /api/events HTTP/1.1"), 0, "/api/events"},
        CheckCase{"a read, reads need it", TOKEN_FOR_READS, head("GET /api/screen HTTP/1.1"), 401, "needs the token"},
        CheckCase{"a read with it", TOKEN_FOR_READS, head("GET /api/apps HTTP/1.1", BEARER), 0, "/api/apps"},
        CheckCase{"a read with it in the query", TOKEN_FOR_READS,
                  head(std::string("GET /api/screen?a=1&token=") + TOKEN + " HTTP/1.1"), 0, "/api/screen"},
        CheckCase{"escaped in the query", TOKEN_FOR_READS,
                  head("GET /api/screen?token=s3cret%2Dtoken-of-24-chars HTTP/1.1"), 0, "/api/screen"},
        CheckCase{"a wrong one in the query", TOKEN_FOR_READS, head("GET /api/events?token=nope HTTP/1.1"), 401,
                  "needs the token"},
        CheckCase{"events with it in the query", TOKEN_FOR_READS,
                  head(std::string("GET /api/events?token=") + TOKEN + " HTTP/1.1"), 0, "/api/events"},
        CheckCase{"the page itself", TOKEN_FOR_READS, head("GET / HTTP/1.1"), 0, "/"}),
    [](const auto& info) { return test_name_of(info.param.what); });

// A server on every address: the Host names the address the client reached, or the one
// the server listens on, as it printed it.
TEST(ChecksOnEveryAddress, HostNamesTheAddressReached) {
    HttpPolicy policy = default_http_policy("panelsim");
    policy.address = address_of("0.0.0.0");
    const ServerPlace place = {address_of("198.18.0.2"), address_of("0.0.0.0"), 80};
    const struct {
        const char* host;
        int status;
    } cases[] = {{"198.18.0.2:80", 0}, {"198.18.0.2", 0}, {"0.0.0.0", 0}, {"198.18.0.3", 403}, {"127.0.0.1", 403}};
    for (const auto& c : cases) {
        const RequestVerdict verdict =
            check_request(bare("GET / HTTP/1.1", std::string("Host: ") + c.host + "\r\n"), policy, ROUTES, place);
        EXPECT_EQ(verdict.status, c.status) << c.host;
    }
}

TEST(ChecksOfRoutes, KindAndMethodGoTogether) {
    std::string reason;
    EXPECT_TRUE(routes_well_made(ROUTES, reason));
    EXPECT_FALSE(routes_well_made({{"POST", "/x", MATCH_EXACT, ROUTE_READ, no_handler, nullptr}}, reason));
    EXPECT_EQ(reason, "the route POST /x does not fit its kind");
    EXPECT_FALSE(routes_well_made({{"GET", "/x", MATCH_EXACT, ROUTE_CHANGE, no_handler, nullptr}}, reason));
    EXPECT_FALSE(routes_well_made({{"GET", "x", MATCH_EXACT, ROUTE_PAGE, no_handler, nullptr}}, reason));
}

// Where a head ends, fed at once and a byte at a time, and what makes it end badly.
TEST(HeadScan, FindsTheEndOnceWhateverTheReads) {
    const std::string whole = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    const struct {
        const char* what;
        std::string bytes;
        HeadScan scan;
        std::size_t length;
    } cases[] = {
        {"a whole head", whole, HEAD_COMPLETE, whole.size()},
        {"a head and its body", whole + "body\r\n\r\n", HEAD_COMPLETE, whole.size()},
        {"half a head", whole.substr(0, 20), HEAD_INCOMPLETE, 0},
        {"a bare LF", "GET / HTTP/1.1\nHost: x\n\n", HEAD_BARE_LINE_END, 0},
        {"a bare LF after CR LF", "GET / HTTP/1.1\r\nHost: x\n", HEAD_BARE_LINE_END, 0},
        {"a bare CR", "GET /\r HTTP/1.1\r\n\r\n", HEAD_BARE_LINE_END, 0},
        {"a CR at the end, its LF to come", "GET / HTTP/1.1\r", HEAD_INCOMPLETE, 0},
        {"8192 bytes", "GET / HTTP/1.1\r\nX: " + std::string(8192 - 23, 'p') + "\r\n\r\n", HEAD_COMPLETE, 8192},
        {"8193 bytes", "GET / HTTP/1.1\r\nX: " + std::string(8193 - 23, 'p') + "\r\n\r\n", HEAD_TOO_LARGE, 0},
        {"8193 bytes and no end", std::string(8193, 'a'), HEAD_TOO_LARGE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t scanned = 0, length = 0;
        EXPECT_EQ(scan_head(c.bytes.data(), c.bytes.size(), scanned, length), c.scan);
        if (c.scan == HEAD_COMPLETE) {
            EXPECT_EQ(length, c.length);
        }
        HeadScan scan = HEAD_INCOMPLETE;
        std::size_t one_by_one = 0, length_then = 0;
        for (std::size_t size = 1; size <= c.bytes.size() && scan == HEAD_INCOMPLETE; ++size) {
            scan = scan_head(c.bytes.data(), size, one_by_one, length_then);
        }
        EXPECT_EQ(scan, c.scan) << "a byte at a time";
        if (c.scan == HEAD_COMPLETE) {
            EXPECT_EQ(length_then, c.length);
        }
    }
}

}   // namespace
