// Pictures (PNG, JPEG, ...) on the board over real UDP: scaled to 32 rows and scrolled
// across the whole board, kept as they are when 32 rows high, laid over a picture
// background through their transparent pixels.
#include <signal.h>

#include "tests/panelsim/board_fixture.h"
#include "tests/panelsim/timing.h"
#include "tests/pictures/picture_files.h"

namespace {

using picture_files::Block;
using picture_files::PictureRecipe;

// The grid of board colours that picture_files draws, seen scaled by 1 / factor.
Painter grid_seen(int cell, int factor) {
    return [=](int x, int y) { return static_cast<PixelCode>(picture_files::cell_code(x * factor / cell, y * factor / cell)); };
}

class PictureLink : public BoardLink {
protected:
    void SetUp() override {
        BoardLink::SetUp();
        if (IsSkipped()) return;
        if (!python_has_pillow()) GTEST_SKIP() << "Pillow is missing: apt-get install python3-pil";
    }

    // panelpush with arguments and -s, until the board has taken count frames, then ctrl-c.
    ProgramResult scroll(int count, const TempDir& frames, std::vector<std::string> arguments) {
        BackgroundProgram board = start_board({"--no-draw", "--frames=" + std::to_string(count), "--save=" + frames.path});
        arguments.insert(arguments.begin(), "-s");
        arguments.push_back(BOARD_ADDRESS);
        BackgroundProgram pusher = start_panelpush(arguments);
        ProgramResult served = stop_program(board, 0, 30);
        EXPECT_EQ(served.status, 0) << served.err;
        return stop_program(pusher, SIGINT);
    }

    // panelpush with arguments, one frame, the board's first frame.
    std::string one_frame(const std::vector<std::string>& arguments, ProgramResult& pushed) {
        TempDir frames;
        BackgroundProgram board = start_board({"--no-draw", "--frames=1", "--save=" + frames.path});
        std::vector<std::string> argv = arguments;
        argv.push_back(BOARD_ADDRESS);
        pushed = run_panelpush(argv);
        ProgramResult served = stop_program(board, 0);
        EXPECT_EQ(served.status, 0) << served.err;
        return saved_frame(frames, 1);
    }
};

// A 200 x 64 picture scrolls as 100 x 32 after 80 dark columns, as a text does: the board
// is dark at first, the picture comes in from the right edge, reaches the left edge after
// 80 frames, crosses it, and after 180 frames the first frame comes again. A picture 32
// rows high scrolls as it is, 120 wide, after its 80 dark columns too.
TEST_F(PictureLink, PicturesScrollThirtyTwoRowsHighAcrossTheWholeBoard) {
    picture_files::make_pictures(temp.path, {{.file = "banner.png", .width = 200, .height = 64,
                                              .blocks = picture_files::grid_blocks(200, 64, 4)},
                                             {.file = "strip.jpg", .width = 120, .height = 32,
                                              .blocks = picture_files::grid_blocks(120, 32, 4),
                                              .save = R"("quality": 100, "subsampling": 0)"}});
    TempDir frames;
    ProgramResult pushed = scroll(183, frames, {temp.file("banner.png")});
    EXPECT_EQ(pushed.out, std::string(SCROLL_LINE) + "PNG: picture 200 x 64, scaled to 100 x 32\n" + SENDING +
                              "Caught ctrl-c, exiting ...\n");
    EXPECT_EQ(pushed.status, 0) << pushed.err;
    const Painter seen = grid_seen(4, 2);
    const Painter led_in = [&](int x, int y) { return x < FRAME_WIDTH ? PIXEL_DARK : seen(x - FRAME_WIDTH, y); };
    EXPECT_EQ(saved_frame(frames, 1), std::string(FRAME_BYTES, '\0')) << "dark before the picture comes in";
    for (int number : {2, 3, 50, 81, 100, 180}) {
        EXPECT_EQ(saved_frame(frames, number), expected_frame(led_in, 180, number - 1, nullptr)) << "frame " << number;
    }
    EXPECT_EQ(saved_frame(frames, 181), saved_frame(frames, 1));

    TempDir strip_frames;
    ProgramResult strip = scroll(202, strip_frames, {temp.file("strip.jpg")});
    EXPECT_EQ(strip.out, std::string(SCROLL_LINE) + "JPEG: picture 120 x 32, not scaled\n" + SENDING +
                             "Caught ctrl-c, exiting ...\n");
    EXPECT_EQ(saved_frame(strip_frames, 1), std::string(FRAME_BYTES, '\0'));
    EXPECT_EQ(saved_frame(strip_frames, 201), saved_frame(strip_frames, 1));
    EXPECT_NE(saved_frame(strip_frames, 81), saved_frame(strip_frames, 1));
}

// Without -s a picture 32 rows high shows its left 80 columns, like a GIF of that size.
TEST_F(PictureLink, ThirtyTwoRowsHighShowsItsLeftEightyColumns) {
    picture_files::make_pictures(temp.path, {{.file = "strip.tif", .width = 120, .height = 32,
                                              .blocks = picture_files::grid_blocks(120, 32, 4)}});
    ProgramResult pushed;
    const std::string frame = one_frame({temp.file("strip.tif")}, pushed);
    EXPECT_EQ(pushed.out, "TIFF: picture 120 x 32, not scaled\n" + std::string(SENDING));
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(frame, expected_frame(grid_seen(4, 1), 120, 0, nullptr));
}

// A logo with transparent parts over a picture background: where alpha is below half, and
// where the logo is dark, the background shows. The background, 160 x 64, is fitted to the
// frame; one 32 rows high is fitted as well (80 x 16), not kept as it is.
TEST_F(PictureLink, TransparentPartsOfAPictureShowThePictureBackground) {
    const std::vector<Block> logo = {
        {0, 0, 20, 32, {255, 0, 0, 255}},       // opaque red
        {20, 0, 40, 32, {255, 255, 0, 127}},    // yellow, just below half: transparent
        {40, 0, 60, 32, {0, 255, 0, 128}},      // green, at half: shown
        {60, 0, 70, 32, {0, 0, 0, 255}},        // opaque black: dark, so transparent on the board
    };                                          // 70 .. 79 alpha 0
    picture_files::make_pictures(
        temp.path, {{.file = "logo.png", .width = 80, .height = 32, .blocks = logo, .fill = {255, 255, 255, 0},
                     .mode = "RGBA"},
                    {.file = "back.webp", .width = 160, .height = 64, .blocks = picture_files::grid_blocks(160, 64, 8),
                     .save = R"("lossless": true)"},
                    {.file = "flat.ppm", .width = 160, .height = 32, .blocks = picture_files::grid_blocks(160, 32, 4)}});
    const Painter logo_codes = [](int x, int) { return static_cast<PixelCode>(x < 20 ? 1 : x >= 40 && x < 60 ? 2 : 0); };
    const Painter back = grid_seen(8, 2);
    ProgramResult pushed;
    const std::string frame = one_frame({"-b", temp.file("back.webp"), temp.file("logo.png")}, pushed);
    EXPECT_EQ(pushed.out, "Loading background " + temp.file("back.webp") +
                              "\nWebP: picture 160 x 64, scaled to 80 x 32\nPNG: picture 80 x 32, not scaled\n" + SENDING);
    EXPECT_EQ(pushed.status, 0);
    EXPECT_EQ(frame, expected_frame(logo_codes, FRAME_WIDTH, 0, &back));

    const Painter flat = [](int x, int y) {
        return static_cast<PixelCode>(y < 8 || y >= 24 ? 0 : picture_files::cell_code(x * 2 / 4, (y - 8) * 2 / 4));
    };
    const std::string over_flat = one_frame({"-b", temp.file("flat.ppm"), temp.file("logo.png")}, pushed);
    EXPECT_EQ(pushed.out, "Loading background " + temp.file("flat.ppm") +
                              "\nPNM: picture 160 x 32, scaled to 80 x 16\nPNG: picture 80 x 32, not scaled\n" + SENDING);
    EXPECT_EQ(over_flat, expected_frame(logo_codes, FRAME_WIDTH, 0, &flat));
}

// An animated WebP and an animated PNG, and a GIF taken as a picture, made by Pillow, play
// on the board with -a: the frames of the file that -a writes, as often as the file says,
// each frame held for its delay.
TEST_F(PictureLink, AnimatedWebpPngAndGifPlayOnTheBoard) {
    const std::string frames = "[[[0, 0, 80, 32, [200, 40, 30, 255]]], [[40, 20, 160, 64, [40, 200, 60, 255]]],"
                               " [[0, 0, 160, 64, [220, 210, 20, 255]]]]";
    std::string json = "[";
    for (const char* file : {"anim.webp", "anim.png", "anim.gif"}) {
        // Pillow's GIF loop count counts repeats, WebP's and PNG's plays: two plays each.
        const int loop = std::string(file) == "anim.gif" ? 1 : 2;
        json += std::string(json.size() > 1 ? ", " : "") + "{\"file\": \"" + file +
                "\", \"encoder\": \"pillow\", \"size\": [160, 64], \"frames\": " + frames +
                ", \"durations\": [60, 150, 90], \"loop\": " + std::to_string(loop) + "}";
    }
    write_file(temp.file("animations.json"), json + "]\n");
    ProgramResult made = run_program({TEST_PYTHON, std::string(SOURCE_DIR) + "/tests/pictures/make_animations.py",
                                      temp.file("animations.json"), temp.path},
                                     outside_options());
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<double> holds = {60, 150, 90, 60, 150};
    for (const char* file : {"anim.webp", "anim.png", "anim.gif"}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> options = std::string(file) == "anim.gif" ? std::vector<std::string>{"-m"}
                                                                               : std::vector<std::string>{};
        std::vector<std::string> to_file = {"-a"};
        to_file.insert(to_file.end(), options.begin(), options.end());
        to_file.insert(to_file.end(), {temp.file(file), temp.file("frames.bin")});
        ASSERT_EQ(run_panelpush(to_file).status, 0);
        const std::string written = read_file(temp.file("frames.bin"));
        ASSERT_EQ(written.size(), 3u * FRAME_BYTES);

        TempDir saved;
        BackgroundProgram board = start_board({"--log", "--stamp", "--no-draw", "--save=" + saved.path});
        std::vector<std::string> to_board = to_file;
        to_board.back() = BOARD_ADDRESS;
        ProgramResult pushed = run_panelpush(to_board);
        ProgramResult served = stop_program(board, SIGTERM);
        EXPECT_EQ(pushed.status, 0) << pushed.err;
        EXPECT_EQ(pushed.out.substr(pushed.out.find(':')), ": picture 160 x 64, scaled to 80 x 32\n" + std::string(SENDING));
        const std::vector<double> arrivals = frame_arrivals(served.out);
        ASSERT_EQ(arrivals.size(), 6u) << served.out;
        for (int n = 0; n < 6; ++n) {
            EXPECT_EQ(saved_frame(saved, n + 1), written.substr(static_cast<std::size_t>(n % 3) * FRAME_BYTES, FRAME_BYTES))
                << "frame " << n + 1;
        }
        const std::vector<double> gaps = gaps_between(arrivals);
        for (std::size_t n = 0; n < gaps.size(); ++n) {
            EXPECT_GE(gaps[n], holds[n] - ARRIVAL_JITTER_MS) << "after frame " << n + 1;
            EXPECT_LE(gaps[n], holds[n] + LATE_SEND_MS) << "after frame " << n + 1;
        }
    }
}

// panelsim show draws a picture as the frame that panelpush sends of it, fitted the same way:
// the board's own copy (--save) of what panelpush sent is drawn the same, row for row.
TEST_F(PictureLink, ShowDrawsAPictureAsPanelpushSendsIt) {
    picture_files::make_pictures(temp.path, {{.file = "wide.png", .width = 160, .height = 40,
                                              .blocks = picture_files::grid_blocks(160, 40, 8)},
                                             {.file = "photo.jpg", .width = 300, .height = 200,
                                              .blocks = picture_files::grid_blocks(300, 200, 20)},
                                             {.file = "tiny.pbm", .width = 8, .height = 8,
                                              .blocks = {{0, 0, 4, 8, {255, 255, 255}}}, .mode = "1"}});
    for (const char* name : {"wide.png", "photo.jpg", "tiny.pbm"}) {
        SCOPED_TRACE(name);
        TempDir frames;
        BackgroundProgram board = start_board({"--no-draw", "--frames=1", "--save=" + frames.path});
        ProgramResult pushed = run_panelpush({temp.file(name), BOARD_ADDRESS});
        ASSERT_EQ(pushed.status, 0) << pushed.err;
        ASSERT_EQ(stop_program(board, 0).status, 0);
        ProgramResult sent = run_program({PANELSIM_PATH, "show", "--text", frames.file("frame-000001.bin")});
        ProgramResult shown = run_program({PANELSIM_PATH, "show", "--text", temp.file(name)});
        ASSERT_EQ(shown.status, 0) << shown.err;
        // The picture's line, as panelpush prints it, then the title and the same rows.
        const std::string line = pushed.out.substr(0, pushed.out.find('\n') + 1);
        EXPECT_EQ(shown.out, line + temp.file(name) + "\n" + sent.out.substr(sent.out.find('\n') + 1));
    }
}

}  // namespace
