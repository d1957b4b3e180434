// paneld's API, endpoint by endpoint: what each answers, every refusal in the words panelpush
// uses for the same fault, and the bounds of what it holds.
#include <optional>

#include "tests/paneld/paneld_fixture.h"

namespace {

constexpr char JSON_HEADER[] = "Content-Type: application/json\r\n";

struct Refusal {
    const char* what;
    const char* method;
    std::string target;
    std::string body;
    std::string headers;
    int status;
    std::string error;   // the whole error, or its start when it ends in "..."
};

class PaneldApi : public PaneldLink {
protected:
    void SetUp() override {
        PaneldLink::SetUp();
        if (IsSkipped()) return;
        board.emplace(start_board({"--no-draw", "--log"}));
        paneld.emplace(start_paneld());
    }
    std::optional<BackgroundProgram> board;
    std::optional<BackgroundProgram> paneld;
};

std::string error_of(const ApiAnswer& answer) {
    const json body = json::parse(answer.body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>() : "";
}

TEST_F(PaneldApi, RefusesEveryBadRequestWithItsReason) {
    const std::string long_text(4097, 'x');
    const Refusal cases[] = {
        {"a colour", "POST", "/api/notify", R"({"text": "x", "colour": "purple"})", JSON_HEADER, 400,
         "Bad value `purple' for field `colour' (red, green or yellow)."},
        {"a field paneld does not know", "POST", "/api/notify", R"({"text": "x", "size": 3})", JSON_HEADER, 400,
         "Unknown field `size'."},
        {"no JSON", "POST", "/api/notify", "{text", JSON_HEADER, 400, "The body is not JSON."},
        {"no JSON object", "POST", "/api/notify", "[1, 2]", JSON_HEADER, 400, "The body is not a JSON object."},
        {"neither text nor clock", "POST", "/api/notify", "{}", JSON_HEADER, 400, "The body needs the field `text' or `clock'."},
        {"text and clock", "PUT", "/api/apps/a", R"({"text": "x", "clock": true})", JSON_HEADER, 400,
         "Fields `text' and `clock' cannot be used together."},
        {"a negative duration", "POST", "/api/notify", R"({"text": "x", "duration": -1})", JSON_HEADER, 400,
         "Bad value `-1' for field `duration' (seconds from 0 to 86400)."},
        {"a duration as text", "POST", "/api/notify", R"({"text": "x", "duration": "soon"})", JSON_HEADER, 400,
         "Bad value `soon' for field `duration' (seconds from 0 to 86400)."},
        {"no repeat", "POST", "/api/notify", R"({"text": "x", "scroll": true, "repeat": 0})", JSON_HEADER, 400,
         "Bad value `0' for field `repeat' (times from 1 to 1000)."},
        {"a fractional pace", "POST", "/api/notify", R"({"text": "x", "scroll": true, "pace": 2.5})", JSON_HEADER, 400,
         "Bad value `2.5' for field `pace' (milliseconds from 0 to 86400000)."},
        {"a flag as a number", "POST", "/api/notify", R"({"text": "x", "hold": 1})", JSON_HEADER, 400,
         "Bad value `1' for field `hold' (true or false)."},
        {"a font -f refuses", "POST", "/api/notify", R"({"text": "x", "font": "Sans:pixelsize=99"})", JSON_HEADER, 400,
         "Bad value `Sans:pixelsize=99' for field `font' (a font file, or a fontconfig name, pixelsize from 1 to 32)."},
        {"a font file that is not there", "POST", "/api/notify", R"({"text": "x", "font": "/nowhere/font.ttf"})",
         JSON_HEADER, 400, "Font `/nowhere/font.ttf' cannot be opened: No such file or directory."},
        {"a text too long", "POST", "/api/notify", json{{"text", long_text}}.dump(), JSON_HEADER, 400,
         "The field `text' is longer than 4096 bytes."},
        {"hold in an app", "PUT", "/api/apps/a", R"({"text": "x", "hold": true})", JSON_HEADER, 400,
         "The field `hold' goes with notifications only."},
        {"scroll with a clock", "PUT", "/api/apps/a", R"({"clock": true, "scroll": true})", JSON_HEADER, 400,
         "The field `scroll' does not go with a clock."},
        {"a clock format too long", "PUT", "/api/apps/a", json{{"clock", true}, {"format", std::string(65, '%')}}.dump(),
         JSON_HEADER, 400, "Bad value `" + std::string(64, '%') + "...' for field `format' (strftime's conversions, 1 to 64 bytes)."},
        {"a type paneld does not take", "POST", "/api/notify", "hello", "Content-Type: text/plain\r\n", 415,
         "Content-Type `text/plain' is not one paneld takes (application/json, image/png, ..."},
        {"a picture's unknown field", "POST", "/api/notify?size=2", "png", "Content-Type: image/png\r\n", 400,
         "Unknown field `size'."},
        {"a picture's text", "POST", "/api/notify?text=hi", "png", "Content-Type: image/png\r\n", 400,
         "The field `text' does not go with a picture."},
        {"a picture's flag", "PUT", "/api/apps/a?scroll=maybe", "png", "Content-Type: image/png\r\n", 400,
         "Bad value `maybe' for field `scroll' (true or false)."},
        {"a picture's duration", "PUT", "/api/apps/a?duration=1e3", "png", "Content-Type: image/png\r\n", 400,
         "Bad value `1e3' for field `duration' (seconds from 0 to 86400)."},
        {"a JSON body's field in the query", "POST", "/api/notify?duration=3", R"({"text": "x"})", JSON_HEADER, 400,
         "Unknown parameter `duration' (a JSON body takes its fields in the body)."},
        {"a wait paneld does not know", "POST", "/api/notify?wait=soon", R"({"text": "x"})", JSON_HEADER, 400,
         "Bad value `soon' for parameter `wait' (shown)."},
        {"no timeout", "POST", "/api/notify?wait=shown&timeout=0", R"({"text": "x"})", JSON_HEADER, 400,
         "Bad value `0' for parameter `timeout' (seconds from 1 to 60)."},
        {"an app's name", "PUT", "/api/apps/a%20b", R"({"text": "x"})", JSON_HEADER, 400,
         "Bad app name `a b' (1 to 64 letters, digits, `.', `_' or `-')."},
        {"no such app", "DELETE", "/api/apps/none", "", "", 404, "No app named `none'."},
        {"no notification to dismiss", "POST", "/api/dismiss", "", "", 404, "No notification is showing."},
        {"no such path", "GET", "/api/nothing", "", "", 404, "no such path"},
        {"a read of a command", "GET", "/api/notify", "", "", 405, "method not allowed"},
        {"a change of a read", "POST", "/api/stats", "", "", 405, "method not allowed"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const ApiAnswer answer = api(c.method, c.target, c.body, c.headers);
        EXPECT_EQ(answer.status, c.status) << answer.head << answer.body;
        EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
        const std::string error = error_of(answer);
        if (c.error.size() > 3 && c.error.compare(c.error.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(error.substr(0, c.error.size() - 3), c.error.substr(0, c.error.size() - 3));
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    EXPECT_EQ(api("GET", "/api/notify").header("Allow"), "POST");
    // Nothing refused reached the board: it still shows what paneld began with.
    EXPECT_EQ(stats()["notifications"]["accepted"], 0);
    EXPECT_EQ(call("GET", "/api/apps", nullptr, 200)["apps"], json::array());
}

// Each endpoint's answer on the way: notify, the loop of apps, its steps, the reads.
TEST_F(PaneldApi, AnswersEachEndpoint) {
    EXPECT_EQ(call("POST", "/api/notify", {{"text", "one"}, {"duration", 0}}, 202), json({{"id", 1}}));
    EXPECT_EQ(call("POST", "/api/notify", {{"text", "two"}, {"duration", 0}}, 202), json({{"id", 2}}));
    EXPECT_EQ(call("PUT", "/api/apps/greeting", {{"text", "Hi"}, {"colour", "green"}}, 201), json({{"name", "greeting"}}));
    EXPECT_EQ(call("PUT", "/api/apps/time", {{"clock", true}, {"duration", 2.5}}, 201), json({{"name", "time"}}));
    EXPECT_EQ(call("PUT", "/api/apps/greeting", {{"text", "Hello"}, {"scroll", true}}, 200), json({{"name", "greeting"}}));
    json apps = call("GET", "/api/apps", nullptr, 200)["apps"];
    ASSERT_EQ(apps.size(), 2u) << apps;
    // A scrolled text is the 80 dark columns it comes in over, then the text.
    EXPECT_GT(apps[0]["width"].get<int>(), 80 + 40) << apps[0];
    apps[0].erase("width");
    EXPECT_EQ(apps[0], json({{"name", "greeting"}, {"kind", "text"}, {"text", "Hello"}, {"font", "DejaVu Sans:bold"},
                             {"colour", "red"}, {"scroll", true}, {"pace", 40}, {"repeat", 1}, {"duration", 10}}));
    EXPECT_EQ(apps[1], json({{"name", "time"}, {"kind", "clock"}, {"format", "%H:%M"},
                             {"font", "DejaVu Sans:bold:pixelsize=22"}, {"colour", "red"}, {"duration", 2.5}}));
    for (const char* step : {"/api/next", "/api/previous", "/api/next"}) {
        EXPECT_EQ(api("POST", step).status, 204) << step;
    }
    EXPECT_EQ(api("DELETE", "/api/apps/time").status, 204);
    EXPECT_EQ(call("GET", "/api/apps", nullptr, 200)["apps"].size(), 1u);

    const ApiAnswer screen = api("GET", "/api/screen");
    EXPECT_EQ(screen.status, 200);
    EXPECT_EQ(screen.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(screen.body.size(), static_cast<std::size_t>(FRAME_BYTES));
    EXPECT_GE(std::stol(screen.header("X-Frame-Count")), 1);
    EXPECT_GT(std::stoll(screen.header("X-Frame-Time")), 1700000000000LL);

    const json figures = stats();
    EXPECT_EQ(figures["board"], BOARD_ADDRESS);
    EXPECT_EQ(figures["address"], BOARD_ADDRESS);
    EXPECT_EQ(figures["canvas"], json({{"width", 80}, {"height", 32}, {"columns", 1}, {"rows", 1}}));
    EXPECT_EQ(figures["link"], "up");
    EXPECT_EQ(figures["resends"], 0);
    EXPECT_GE(figures["frames_sent"].get<long>(), figures["frames_acknowledged"].get<long>());
    EXPECT_GT(figures["round_trip_ms"].get<double>(), 0);
    EXPECT_TRUE(figures["last_key"].is_null());
    EXPECT_EQ(figures["showing"]["kind"], "app");
    EXPECT_EQ(figures["showing"]["name"], "greeting");
    EXPECT_EQ(figures["showing"]["content"], "scroll");
    EXPECT_EQ(figures["apps"], 1);
    EXPECT_EQ(figures["notifications"]["accepted"], 2);
    EXPECT_EQ(figures["notifications"]["shown"], 2);

    // A command without a body needs no Content-Length, as curl -X POST sends it.
    const std::string bare = exchange(network.near_name, API_ADDRESS, API_PORT,
                                      "POST /api/next HTTP/1.1\r\nHost: 127.0.0.1:4712\r\nConnection: close\r\n\r\n", 2000);
    EXPECT_EQ(status_of(bare), 204) << bare;

    // The page and every file it loads; what it shows it reads from the API (headless Chromium
    // drives it in tests/page/paneld_browser_test.py).
    const ApiAnswer page = api("GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Content-Security-Policy").rfind("default-src 'self'", 0), 0u) << page.head;
    for (const char* file : {"/page.js", "/page.css", "/bezel.css", "/board-page.css"}) {
        EXPECT_NE(page.body.find(file), std::string::npos) << file;
    }
    for (const char* file : {"/page.js", "/api.js", "/page.css", "/led-board.js", "/event-stream.js", "/page-lines.js",
                             "/bezel.css", "/board-page.css"}) {
        EXPECT_EQ(api("GET", file).status, 200) << file;
    }
    EXPECT_EQ(api("HEAD", "/api/stats").status, 200);
}

// The screen is the frame the board acknowledged, as 640 bytes and as a PNG that panelpush
// reads back into the same frame.
TEST_F(PaneldApi, ScreenIsTheAcknowledgedFrame) {
    const json shown = call("POST", "/api/notify?wait=shown", {{"text", "Ok"}, {"colour", "yellow"}, {"hold", true}}, 200);
    const std::string expected = text_frame("Ok", {"-c", "yellow"});
    EXPECT_EQ(screen(), expected);
    const ApiAnswer png = api("GET", "/api/screen.png");
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.header("Content-Type"), "image/png");
    write_file(temp.file("screen.png"), png.body);
#ifdef PANEL_HAVE_VIPS
    EXPECT_EQ(panelpush_frame({temp.file("screen.png")}), expected);
#endif
    ProgramOptions options;
    options.own_network = false;
    const ProgramResult pillow = run_program({TEST_PYTHON, "-c",
                                              "import sys; from PIL import Image; i = Image.open(sys.argv[1]); i.load(); "
                                              "print(i.size, i.mode, sorted(set(i.convert('RGB').getdata())))",
                                              temp.file("screen.png")},
                                             options);
    // Indexed, in the board's colours.
    EXPECT_EQ(pillow.out, "(80, 32) P [(0, 0, 0), (255, 255, 0)]\n") << pillow.err;
}

// The loop holds MAX_APPS apps and the queue 16 notifications behind the one showing; the
// next is refused, and the loop goes on.
TEST_F(PaneldApi, RefusesBeyondItsBounds) {
    for (int i = 0; i < 32; ++i) {
        call("PUT", "/api/apps/app" + std::to_string(i), {{"text", std::to_string(i)}}, 201);
    }
    const json full = call("PUT", "/api/apps/app32", {{"text", "32"}}, 409);
    EXPECT_EQ(full["error"], "The loop holds 32 apps, the most it takes; delete one first.");
    call("PUT", "/api/apps/app31", {{"text", "again"}}, 200);   // a replacement still goes

    for (int i = 0; i < 17; ++i) call("POST", "/api/notify", {{"text", std::to_string(i)}, {"hold", true}}, 202);
    const ApiAnswer refused = api("POST", "/api/notify", R"({"text": "17"})", JSON_HEADER);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("Retry-After"), "1");
    EXPECT_EQ(error_of(refused), "The notification queue is full: 16 wait behind the one showing.");
    EXPECT_EQ(stats()["notifications"]["refused"], 1);
    EXPECT_EQ(api("POST", "/api/dismiss").status, 204);
    call("POST", "/api/notify", {{"text", "17"}}, 202);

    // A body beyond 16 MiB is refused.
    const ApiAnswer large = api("POST", "/api/notify", std::string((16u << 20) + 1, 'x'), "Content-Type: image/png\r\n");
    EXPECT_EQ(large.status, 413);
}

}  // namespace
