// Pictures uploaded as the body, of every kind panelpush reads, made by real encoders: each
// shows as panelpush shows the same file; an animation plays with its own delays; a damaged
// file and a bomb are refused in the loaders' own words.
#include <optional>

#include "tests/paneld/paneld_fixture.h"
#include "tests/pictures/picture_files.h"

namespace {

using picture_files::Block;
using picture_files::PictureRecipe;

class PaneldUploads : public PaneldLink {
protected:
    void SetUp() override {
        PaneldLink::SetUp();
        if (IsSkipped()) return;
        board.emplace(start_board({"--no-draw", "--log", "--stamp", "--save=" + frames.path}));
        paneld.emplace(start_paneld());
    }
    TempDir frames;
    std::optional<BackgroundProgram> board;
    std::optional<BackgroundProgram> paneld;

    // Why panelpush says it cannot read the file (on standard error, or for a raw picture or a
    // frame file of the wrong size on standard output), with the file's name as paneld's upload.
    std::string panelpush_error(const std::string& file, const std::string& ending) {
        const ProgramResult refused = run_program({PANELPUSH_PATH, file, temp.file("refused.bin")});
        EXPECT_EQ(refused.status, 255) << refused.out << refused.err;
        std::string error = refused.err.empty() ? refused.out : refused.err;
        for (std::size_t at; (at = error.find(file)) != std::string::npos;) error.replace(at, file.size(), "upload" + ending);
        while (!error.empty() && error.back() == '\n') error.pop_back();
        return error;
    }
};

std::vector<Block> test_blocks() {
    return {{0, 0, 20, 16, picture_files::RED}, {20, 0, 40, 16, picture_files::GREEN},
            {40, 16, 80, 32, picture_files::YELLOW}, {60, 0, 80, 8, picture_files::RED}};
}

#ifdef PANEL_HAVE_VIPS
TEST_F(PaneldUploads, EveryKindOfPictureShowsAsPanelpushShowsIt) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"p.png", "image/png"},   {"p.jpg", "image/jpeg"}, {"p.webp", "image/webp"}, {"p.tif", "image/tiff"},
        {"p.ppm", "image/x-portable-anymap"}, {"p.gif", "image/gif"},
    };
    std::vector<PictureRecipe> recipes;
    for (const auto& [file, type] : kinds) {
        // A GIF is read as it is (panelpush makes a frame file of 80 x 32 alone), the others scaled.
        const int scale = file == "p.gif" ? 1 : 2;
        recipes.push_back({.file = file, .width = 80 * scale, .height = 32 * scale, .blocks = test_blocks(),
                           .save = file == "p.jpg" ? "\"quality\": 95" : ""});
    }
    // A wide one for a scroll.
    recipes.push_back({.file = "wide.png", .width = 240, .height = 32, .blocks = test_blocks()});
    picture_files::make_pictures(temp.path, recipes);
    write_file(temp.file("p.rgb"), rgb_image(stripes_and_steps));
    std::vector<std::pair<std::string, std::string>> uploads = kinds;
    uploads.push_back({"p.rgb", "image/x-rgb"});
    write_file(temp.file("p.bin"), text_frame("Bin"));
    uploads.push_back({"p.bin", "application/octet-stream"});
    for (const auto& [file, type] : uploads) {
        SCOPED_TRACE(file);
        const ApiAnswer shown = upload("POST", "/api/notify?wait=shown&hold=true", temp.file(file), type);
        EXPECT_EQ(shown.status, 200) << shown.body;
        const std::string expected = panelpush_frame({temp.file(file)});
        EXPECT_EQ(screen(), expected) << picture_files::drawn(screen()) << "expected:\n" << picture_files::drawn(expected);
        EXPECT_EQ(api("POST", "/api/dismiss").status, 204);
    }
    // Scrolled as panelpush -s scrolls it, -d and -z as the query's dither and cover.
    const ApiAnswer put = upload("PUT", "/api/apps/wide?scroll=true&pace=0&dither=true&cover=true", temp.file("wide.png"), "image/png");
    EXPECT_EQ(put.status, 201) << put.body;
    const json app = call("GET", "/api/apps", nullptr, 200)["apps"][0];
    EXPECT_EQ(app["width"], 80 + 240);   // the dark canvas, then the picture
    EXPECT_EQ(app["dither"], true);
    EXPECT_EQ(app["cover"], true);
    EXPECT_EQ(app["type"], "image/png");
}
#endif

// An animated GIF plays its images in order, each for its own delay, round again as the file
// says; a .bin of frames plays each for 100 ms, once, and its last frame stays.
TEST_F(PaneldUploads, AnimationsPlayWithTheirOwnDelays) {
    REQUIRE_TOOL("convert", "imagemagick");
    std::vector<std::pair<std::string, std::string>> named;
    std::vector<std::string> pictures;
    const char* colours[] = {"red", "lime", "yellow"};
    for (int i = 0; i < 3; ++i) {
        const std::string picture = temp.file("f" + std::to_string(i) + ".png");
        const ProgramResult made = run_program({"/usr/bin/convert", "-size", "80x32", std::string("xc:") + colours[i], "-fill",
                                                "black", "-draw", "rectangle " + std::to_string(10 * i) + ",0 " +
                                                std::to_string(10 * i + 30) + ",20", picture});
        ASSERT_EQ(made.status, 0) << made.err;
        pictures.push_back(picture);
    }
    std::vector<std::string> argv = {"/usr/bin/convert", "-delay", "20"};
    argv.insert(argv.end(), pictures.begin(), pictures.end());
    argv.insert(argv.end(), {"-loop", "0", temp.file("anim.gif")});
    ASSERT_EQ(run_program(argv).status, 0);
    const std::string play = panelpush_frame({"-a", temp.file("anim.gif")});
    ASSERT_EQ(play.size(), 3u * FRAME_BYTES);
    for (int i = 0; i < 3; ++i) named.push_back({"g" + std::to_string(i), play.substr(static_cast<std::size_t>(i) * FRAME_BYTES, FRAME_BYTES)});
    const ApiAnswer gif = upload("PUT", "/api/apps/anim", temp.file("anim.gif"), "image/gif");
    EXPECT_EQ(gif.status, 201) << gif.body;
    EXPECT_EQ(call("GET", "/api/apps", nullptr, 200)["apps"][0]["frames"], 3);
    const auto gif_played = [&] {
        return names_of(shown_sequence(board->out, frames, named)).find("g0 g1 g2 g0 g1") != std::string::npos;
    };
    for (int i = 0; i < 200 && !gif_played(); ++i) wait_for_count(*board, " kind=frame ", static_cast<int>(count_of(board->out, " kind=frame ")) + 1, 100);
    const std::vector<Shown> shown = shown_sequence(board->out, frames, named);
    const std::string names = names_of(shown);
    const std::size_t first = names.find("g0 g1 g2 g0 g1");
    ASSERT_NE(first, std::string::npos) << names;
    const std::size_t index = static_cast<std::size_t>(std::count(names.begin(), names.begin() + static_cast<long>(first), ' '));
    for (std::size_t i = index; i < index + 4; ++i) {
        // The board notes a frame's coming, on a busy machine a little after it was sent.
        EXPECT_GE(shown[i + 1].at_ms - shown[i].at_ms, 200 - 25) << names;
        EXPECT_LT(shown[i + 1].at_ms - shown[i].at_ms, 200 + 300) << names;
    }

    // Three frames in a .bin, in place of the GIF.
    const std::string bin = text_frame("1") + text_frame("2") + text_frame("3");
    write_file(temp.file("three.bin"), bin);
    EXPECT_EQ(upload("PUT", "/api/apps/anim", temp.file("three.bin"), "application/octet-stream").status, 200);
    EXPECT_TRUE(screen_becomes(text_frame("3")));
    EXPECT_EQ(call("GET", "/api/apps", nullptr, 200)["apps"][0]["frames"], 3);
}

// A damaged picture, a file of the wrong kind and a bomb are refused with panelpush's own words
// for the same file, and the board goes on with what it showed.
TEST_F(PaneldUploads, DamagedFilesAndBombsAreRefusedInTheLoadersWords) {
    call("PUT", "/api/apps/a", {{"text", "A"}}, 201);
    std::vector<std::pair<std::string, std::string>> refused = {
        {"not.gif", "image/gif"},
        {"short.bin", "application/octet-stream"},
        {"short.rgb", "image/x-rgb"},
    };
    write_file(temp.file("not.gif"), "GIF89a this is no picture at all");
    write_file(temp.file("short.bin"), std::string(600, '\x55'));
    write_file(temp.file("short.rgb"), std::string(7000, '\xff'));
#ifdef PANEL_HAVE_VIPS
    picture_files::make_pictures(temp.path, {{.file = "good.png", .width = 80, .height = 32, .blocks = test_blocks()},
                                             {.file = "bomb.png", .width = 30000, .height = 30000, .is_bomb = true}});
    write_file(temp.file("cut.png"), read_file(temp.file("good.png")).substr(0, 120));
    write_file(temp.file("png.jpg"), read_file(temp.file("good.png")));
    refused.insert(refused.end(), {{"cut.png", "image/png"}, {"bomb.png", "image/png"}, {"png.jpg", "image/jpeg"}});
#endif
    for (const auto& [file, type] : refused) {
        SCOPED_TRACE(file);
        const std::string ending = file.substr(file.rfind('.'));
        const ApiAnswer answer = upload("POST", "/api/notify", temp.file(file), type);
        EXPECT_EQ(answer.status, 400);
        const json body = json::parse(answer.body, nullptr, false);
        EXPECT_EQ(body["error"], panelpush_error(temp.file(file), ending)) << answer.body;
    }
    EXPECT_EQ(screen(), text_frame("A"));
    EXPECT_EQ(stats()["notifications"]["accepted"], 0);
}

}  // namespace
