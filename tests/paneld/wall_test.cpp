// paneld driving a wall of panelsim boards as one canvas: each board shows its cut of the
// screen the API reads, and the figures name every board's link.
#include <nlohmann/json.hpp>

#include "tests/paneld/api_client.h"
#include "tests/panelsim/wall_fixture.h"

using nlohmann::json;

namespace {

constexpr int API_PORT = 4712;

class PaneldWall : public WallLink {
protected:
    ApiPlace api_place() const { return {wall.near_name, "127.0.0.1", API_PORT}; }

    BackgroundProgram start_paneld(const std::vector<std::string>& options) {
        std::vector<std::string> argv = {PANELD_PATH};
        argv.insert(argv.end(), options.begin(), options.end());
        BackgroundProgram paneld = start_program(in_namespace(wall.near_name, argv), outside_options());
        EXPECT_TRUE(wait_for_output(paneld, "paneld: showing on", WAIT_MS, STANDARD_ERROR)) << paneld.err;
        return paneld;
    }

    json call(const std::string& method, const std::string& target, const std::string& body = "") {
        const ApiAnswer answer =
            api_request(api_place(), method, target, body, body.empty() ? "" : "Content-Type: application/json\r\n");
        return answer.body.empty() ? json() : json::parse(answer.body, nullptr, false);
    }

    std::string screen() { return api_request(api_place(), "GET", "/api/screen").body; }

    // Waits until json at /api/stats satisfies holds, for at most WAIT_MS.
    template <typename Test>
    json stats_until(Test holds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        json stats;
        while (std::chrono::steady_clock::now() < until) {
            stats = call("GET", "/api/stats");
            if (holds(stats)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return stats;
    }
};

// The pixel code at x, y of a canvas picture of the given width.
PixelCode canvas_pixel(const std::string& canvas, int width, int x, int y) {
    return packed_pixel(reinterpret_cast<const std::uint8_t*>(canvas.data()) + static_cast<std::size_t>(y * width / 4),
                        static_cast<std::size_t>(x));
}

// A 2 x 2 wall: a notification shown on it is one canvas of 160 x 64, each board its cut,
// and the text fills the canvas's rows as it fills a board's.
TEST_F(PaneldWall, EachBoardShowsItsCutOfTheCanvas) {
    const Shape shape = {2, 2};
    make_wall(shape.boards());
    std::vector<BackgroundProgram> boards = start_boards({"--log"});
    BackgroundProgram paneld = start_paneld({"-g", shape.option(), board_list()});
    const json shown = call("POST", "/api/notify?wait=shown", R"({"text": "HI", "hold": true})");
    EXPECT_TRUE(shown.contains("shown_after_ms")) << shown.dump();

    const std::string canvas = screen();
    ASSERT_EQ(canvas.size(), static_cast<std::size_t>(shape.width() * shape.height() / 4));
    int top = shape.height(), bottom = -1;
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width(); ++x) {
            if (canvas_pixel(canvas, shape.width(), x, y) == PIXEL_DARK) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    EXPECT_LT(top, FRAME_HEIGHT) << "the text begins on the top row of boards";
    EXPECT_GE(bottom, FRAME_HEIGHT) << "and reaches into the bottom row";
    const Painter seen = [&](int x, int y) { return canvas_pixel(canvas, shape.width(), x, y); };
    ASSERT_TRUE(wait_for_all(boards, "kind=ack", WAIT_MS));
    for (int b = 0; b < shape.boards(); ++b) {
        // The last frame each board took is its cut of the screen.
        std::string last;
        for (int n = 1; !saved(b, n).empty(); ++n) last = saved(b, n);
        EXPECT_EQ(last, board_cut(seen, shape, b, 0)) << "board " << b;
    }

    const json stats = call("GET", "/api/stats");
    EXPECT_EQ(stats["canvas"], json({{"width", 160}, {"height", 64}, {"columns", 2}, {"rows", 2}}));
    ASSERT_EQ(stats["boards"].size(), 4u);
    for (int b = 0; b < shape.boards(); ++b) {
        EXPECT_EQ(stats["boards"][b]["address"], board_address(b));
        EXPECT_EQ(stats["boards"][b]["link"], "up");
    }
    stop_program(paneld, SIGTERM);
    stop_boards(boards, SIGTERM);
}

// A board that stops answering is named down on its own; the wall's link is down with it,
// and up again when it answers.
TEST_F(PaneldWall, ASilentBoardIsDownOnItsOwn) {
    const Shape shape = {2, 1};
    make_wall(shape.boards());
    std::vector<BackgroundProgram> boards = start_boards({});
    BackgroundProgram paneld = start_paneld({board_list()});
    call("POST", "/api/notify?wait=shown", R"({"text": "A", "hold": true})");
    ASSERT_EQ(set_board_link(wall, 1, false), "");
    call("POST", "/api/notify", R"({"text": "B", "hold": true})");
    call("POST", "/api/dismiss");
    const json down = stats_until([](const json& s) { return s["link"] == "down"; });
    EXPECT_EQ(down["link"], "down") << down.dump();
    EXPECT_EQ(down["boards"][0]["link"], "up") << down.dump();
    EXPECT_EQ(down["boards"][1]["link"], "down") << down.dump();
    ASSERT_EQ(set_board_link(wall, 1, true), "");
    const json up = stats_until([](const json& s) { return s["link"] == "up"; });
    EXPECT_EQ(up["boards"][1]["link"], "up") << up.dump();
    stop_program(paneld, SIGTERM);
    stop_boards(boards, SIGTERM);
}

// Every name of a wall is resolved before anything is sent; a list that is not the -g
// wall is refused in one line.
TEST_F(PaneldWall, ABadListIsRefusedInOneLine) {
    make_wall(2);
    const std::vector<std::vector<std::string>> cases = {{"-g", "2x2", board_list()}, {board_list() + ",nosuchboard"}};
    for (const std::vector<std::string>& options : cases) {
        std::vector<std::string> argv = {PANELD_PATH};
        argv.insert(argv.end(), options.begin(), options.end());
        ProgramOptions program = outside_options();
        program.timeout_seconds = 10;
        const ProgramResult result = run_program(in_namespace(wall.near_name, argv), program);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

}  // namespace
