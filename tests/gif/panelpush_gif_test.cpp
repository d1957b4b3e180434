// panelpush run on GIF files as a user runs it: its lines, its exit status, its frame file.
// Every run has its own folder and network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/gif/gif_builder.h"
#include "tests/gif/gif_pictures.h"
#include "tests/support/run_program.h"
#include "tests/support/under_asan.h"

using namespace gif_pictures;

namespace {

const Rgb BLACK = {0, 0, 0};
const Rgb RED = {255, 0, 0};
const Rgb GREEN = {0, 255, 0};
const Rgb YELLOW = {255, 255, 0};
const std::vector<Rgb> FOUR = {BLACK, RED, GREEN, YELLOW};

const std::string MAPPING = "GIF: mapping colors\n";
const std::string HINT = "GIF: -m takes it as a picture, its colours mapped to the board's\n";
const std::string SUCCEEDED = "GIF: decoder succeeded\n";
const std::string BINARY = "Converting to binary image ...\n";
const std::string NOT_FRAME = "image size is not 80 x 32\n";
const std::string NOT_WIDE = "image size is not 80 x 32 or wider!\n";
const std::string HEIGHT = "GIF warning: unsupported image height!\n";
const std::string GLOBAL_4 = "GIF: reading global colormap with 4 colors\n";
const std::string GLOBAL_256 = "GIF: reading global colormap with 256 colors\n";
const std::string SIZE_80 = "GIF: image size 80 x 32\n";
constexpr int STATUS_NO_IMAGE = 255;

// The picture's indices row by row, rows in the order given (all rows when empty).
std::vector<int> indices_of(const Picture& picture, int width, int height) {
    std::vector<int> indices;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) indices.push_back(picture(x, y));
    }
    return indices;
}

int code_size_for(const std::vector<int>& indices) {
    const int largest = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
    int size = 2;
    while ((1 << size) <= largest) ++size;
    return size;
}

// Header with the table, `before` (extensions, stray bytes), the image with its data in
// sub-blocks of block_size bytes, `after`.
struct GifParts {
    std::vector<Rgb> global = FOUR;
    std::string version = "89a";
    std::string before;
    int width = 80;
    int height = 32;
    std::vector<Rgb> local;
    std::vector<int> indices = indices_of(quadrants, 80, 32);
    std::size_t block_size = 255;
    std::string after = ";";
};

std::string image_bytes(const GifParts& parts) {
    const int code_size = code_size_for(parts.indices);
    return image_descriptor(parts.width, parts.height, parts.local) +
           image_data(code_size, pack_codes(lzw_encode(parts.indices, code_size), code_size), parts.block_size);
}

std::string gif_of(const GifParts& parts) {
    return gif_header(80, 32, parts.global, parts.version) + parts.before + image_bytes(parts) + parts.after;
}

struct Files {
    std::vector<std::pair<std::string, std::string>> entries;
};

struct RunCase {
    std::string name;
    Files files;
    std::vector<std::string> args;   // after the program
    std::string out;
    std::string err;
    int status;
    std::string frame;               // out.bin's bytes when the run writes it
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class PanelpushGif : public testing::TestWithParam<RunCase> {};

TEST_P(PanelpushGif, PrintsLoadsAndWrites) {
    REQUIRE_NAMESPACES();
    const RunCase& c = GetParam();
    TempDir dir;
    for (const auto& [name, bytes] : c.files.entries) write_file(dir.file(name), bytes);
    std::vector<std::string> argv = {PANELPUSH_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramOptions options;
    options.directory = dir.path;
    const ProgramResult result = run_program(argv, options);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    if (!c.frame.empty()) {
        EXPECT_EQ(read_file(dir.file("out.bin")), c.frame);
    } else {
        EXPECT_FALSE(file_exists(dir.file("out.bin")));
    }
}

Files one(const std::string& name, const std::string& bytes) { return {{{name, bytes}}}; }

std::string cut_data_gif() {
    const std::string whole = gif_of({});
    return whole.substr(0, whole.size() - 20);
}

std::string code_size_gif(int code_size) {
    GifParts parts;
    std::string gif = gif_header(80, 32, FOUR) + image_descriptor(80, 32);
    return gif + image_data(code_size, pack_codes(lzw_encode(parts.indices, 2), 2)) + ";";
}

// Sixteen colours loaded first leave codes for the indices 2..15 of a two-colour file.
int sixteen_code(int index) { return index < 4 ? index : 1 + (index - 4) % 3; }
int stripes(int x, int) { return (x / 5) % 16; }

std::vector<RunCase> run_cases() {
    const std::string quadrant_frame = frame_of(quadrants);
    GifParts early_end;
    early_end.indices = indices_of(quadrants, 80, 10);
    GifParts more_rows;
    more_rows.indices = indices_of(rows, 80, 40);
    GifParts version;
    version.version = "12x";
    GifParts stray;
    stray.before = std::string("\x00\xff\x42\x2a", 4);
    GifParts extensions;
    extensions.before = extension(0xF9, {std::string("\x05\x00\x00\x03\x00", 5)}) +
                        extension(0xFE, {std::string(255, 'a'), std::string(200, 'b'), "c"}) +
                        extension(0xFF, {"NETSCAPE2.0", std::string("\x01\x00\x00", 3), "more"});
    GifParts dim;
    dim.global = {BLACK, RED, {128, 0, 0}, GREEN};
    GifParts two_colors;
    two_colors.global = {BLACK, RED};
    two_colors.indices = indices_of(stripes, 80, 32);
    GifParts local;
    local.local = {GREEN, RED};
    local.indices = indices_of([](int x, int) { return (x / 20) % 4; }, 80, 32);
    GifParts no_table;
    no_table.global = {};
    no_table.indices = indices_of(diagonal, 80, 32);
    GifParts two_images;
    two_images.after = image_bytes(GifParts{}).substr(0, 30);   // a second image, cut off
    GifParts zero_block;
    zero_block.indices = indices_of(quadrants, 80, 20);
    // No end code: the zero-length terminator comes first.
    std::vector<int> no_end_code = lzw_encode(zero_block.indices, 2);
    no_end_code.pop_back();
    const std::string ended_early =
        gif_header(80, 32, FOUR) + image_descriptor(80, 32) + image_data(2, pack_codes(no_end_code, 2)) + ";";
    GifParts height_zero;
    height_zero.height = 0;
    GifParts width_zero;
    width_zero.width = 0;
    GifParts huge;
    huge.width = 65535;
    huge.height = 65535;
    GifParts no_trailer;
    no_trailer.after = "";

    return {
        {"quadrants_from_imagemagick", one("in.gif", fixture("quadrants_80x32.gif")), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, quadrant_frame},
        {"background_96_wide_is_ignored",
         {{{"bg.gif", fixture("quadrants_96x32.gif")}, {"pic.gif", fixture("quadrants_80x32.gif")}}},
         {"-b", "bg.gif", "pic.gif", "out.bin"},
         "Loading background bg.gif\n" + GLOBAL_4 + "GIF: image size 96 x 32\n" + MAPPING + SUCCEEDED +
             "background image size is not 80 x 32, ignoring\n" + GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY,
         "", 0, quadrant_frame},
        {"raw_background_with_gif_foreground",
         {{{"bg.rgb", std::string(7680, '\0')}, {"pic.gif", fixture("quadrants_80x32.gif")}}},
         {"-b", "bg.rgb", "pic.gif", "out.bin"},
         "Loading background bg.rgb\nPixel errors: red 0, green 0, blue 0\n" + GLOBAL_4 + SIZE_80 + MAPPING +
             SUCCEEDED + BINARY,
         "", 0, quadrant_frame},
        {"width_81_becomes_84", one("in.gif", fixture("diagonal_81x32.gif")), {"in.gif", "out.bin"},
         GLOBAL_256 + "GIF: adjusting image width from 81 to 84\nGIF: image size 84 x 32\n" + MAPPING + SUCCEEDED +
             NOT_FRAME,
         "", 1, ""},
        {"height_16", one("in.gif", fixture("quadrants_80x16.gif")), {"in.gif", "out.bin"},
         "GIF: reading global colormap with 2 colors\n" + HEIGHT + "GIF: image size 80 x 16\n" + MAPPING + SUCCEEDED +
             NOT_WIDE + NOT_FRAME,
         "", 1, ""},
        {"foreground_96_wide", one("in.gif", fixture("quadrants_96x32.gif")), {"in.gif", "out.bin"},
         GLOBAL_4 + "GIF: image size 96 x 32\n" + MAPPING + SUCCEEDED + NOT_FRAME, "", 1, ""},
        {"foreground_64_wide", one("in.gif", fixture("quadrants_64x32.gif")), {"in.gif", "out.bin"},
         GLOBAL_4 + "GIF: image size 64 x 32\n" + MAPPING + SUCCEEDED + NOT_WIDE + NOT_FRAME, "", 1, ""},
        {"interlaced_rows_in_picture_order", one("in.gif", fixture("rows_interlaced_80x32.gif")),
         {"in.gif", "out.bin"}, GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, frame_of(rows)},
        {"rows_from_pillow", one("in.gif", fixture("rows_80x32.gif")), {"in.gif", "out.bin"},
         GLOBAL_256 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, frame_of(rows)},
        {"rows_from_gifsicle", one("in.gif", fixture("rows_gifsicle_80x32.gif")), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, frame_of(rows)},
        {"any_version_passes", one("in.gif", gif_of(version)), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, quadrant_frame},
        {"not_a_gif", one("in.gif", "\x89PNG\r\n\x1a\n" + std::string(40, '\0')), {"in.gif", "out.bin"}, "",
         "Not a good GIF file\n", STATUS_NO_IMAGE, ""},
        {"twelve_bytes", one("short.gif", gif_of({}).substr(0, 12)), {"short.gif", "out.bin"}, "",
         "short.gif is truncated\n", STATUS_NO_IMAGE, ""},
        {"missing_file", {}, {"none.gif", "out.bin"}, "", "open(infile): No such file or directory\n",
         STATUS_NO_IMAGE, ""},
        {"trailer_after_header", one("in.gif", gif_header(80, 32, FOUR) + ";"), {"in.gif", "out.bin"}, GLOBAL_4,
         "in.gif is truncated\n", STATUS_NO_IMAGE, ""},
        {"stray_bytes_between_blocks", one("in.gif", gif_of(stray)), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, quadrant_frame},
        {"extensions_of_several_sub_blocks", one("in.gif", gif_of(extensions)), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, quadrant_frame},
        {"extensions_from_gifsicle", one("in.gif", fixture("extensions_80x32.gif")), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, quadrant_frame},
        {"data_end_early_rows_stay_dark", one("in.gif", gif_of(early_end)), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0,
         frame_of([](int x, int y) { return y < 10 ? quadrants(x, y) : 0; })},
        {"zero_length_sub_block_before_end_code", one("in.gif", ended_early), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0,
         frame_of([](int x, int y) { return y < 20 ? quadrants(x, y) : 0; })},
        {"rows_past_the_height_are_dropped", one("in.gif", gif_of(more_rows)), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, frame_of(rows)},
        {"data_cut_off", one("cut.gif", cut_data_gif()), {"cut.gif", "out.bin"}, GLOBAL_4 + SIZE_80 + MAPPING,
         "decoder failed\ncut.gif is truncated\n", STATUS_NO_IMAGE, ""},
        {"code_size_1", one("in.gif", code_size_gif(1)), {"in.gif", "out.bin"}, GLOBAL_4 + SIZE_80 + MAPPING,
         "decoder failed\nin.gif is truncated\n", STATUS_NO_IMAGE, ""},
        {"code_size_10", one("in.gif", code_size_gif(10)), {"in.gif", "out.bin"}, GLOBAL_4 + SIZE_80 + MAPPING,
         "decoder failed\nin.gif is truncated\n", STATUS_NO_IMAGE, ""},
        {"half_red_is_out_of_range", one("in.gif", gif_of(dim)), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + "GIF: 1 of 4 colors out of range\n" + HINT + SUCCEEDED + BINARY, "", 0,
         frame_of([](int x, int y) { return std::vector<int>{0, 1, 0, 2}[static_cast<std::size_t>(quadrants(x, y))]; })},
        {"half_red_from_pillow", one("in.gif", fixture("dim_red_80x32.gif")), {"in.gif", "out.bin"},
         GLOBAL_256 + SIZE_80 + MAPPING + "GIF: 1 of 256 colors out of range\n" + HINT + SUCCEEDED + BINARY, "", 0,
         frame_of([](int x, int) { return std::vector<int>{0, 1, 0, 2}[static_cast<std::size_t>(x / 20 % 4)]; })},
        {"index_beyond_palette_is_dark_in_a_fresh_run", one("in.gif", gif_of(two_colors)), {"in.gif", "out.bin"},
         "GIF: reading global colormap with 2 colors\n" + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0,
         frame_of([](int x, int y) { return stripes(x, y) < 2 ? stripes(x, y) : 0; })},
        {"index_beyond_palette_keeps_an_earlier_load_s_code",
         {{{"bg.gif", fixture("sixteen_80x32.gif")}, {"in.gif", gif_of(two_colors)}}},
         {"-b", "bg.gif", "in.gif", "out.bin"},
         "Loading background bg.gif\n" + GLOBAL_256 + SIZE_80 + MAPPING + SUCCEEDED +
             "GIF: reading global colormap with 2 colors\n" + SIZE_80 + MAPPING + SUCCEEDED + BINARY,
         "", 0, frame_of([](int x, int y) { return sixteen_code(stripes(x, y)); })},
        {"local_table_smaller_than_global", one("in.gif", gif_of(local)), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + "GIF: reading local colormap with 2 colors\n" + MAPPING + SUCCEEDED + BINARY, "", 0,
         frame_of([](int x, int) { return std::vector<int>{2, 1, 0, 0}[static_cast<std::size_t>(x / 20 % 4)]; })},
        {"no_colour_table_is_dark", one("in.gif", gif_of(no_table)), {"in.gif", "out.bin"},
         SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, std::string(640, '\0')},
        // The header's size field still counts two entries, which this load makes dark; the
        // indices 2 and 3 keep what the background's sixteen colours gave them.
        {"no_colour_table_after_a_background_keeps_its_codes",
         {{{"bg.gif", fixture("sixteen_80x32.gif")}, {"in.gif", gif_of(no_table)}}},
         {"-b", "bg.gif", "in.gif", "out.bin"},
         "Loading background bg.gif\n" + GLOBAL_256 + SIZE_80 + MAPPING + SUCCEEDED + SIZE_80 + MAPPING + SUCCEEDED +
             BINARY,
         "", 0, frame_of([](int x, int y) { return diagonal(x, y) < 2 ? 0 : sixteen_code(diagonal(x, y)); })},
        {"two_images_from_gifsicle", one("in.gif", fixture("two_frames_80x32.gif")), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, quadrant_frame},
        {"second_image_never_read", one("in.gif", gif_of(two_images)), {"in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, quadrant_frame},
        {"height_0", one("in.gif", gif_of(height_zero)), {"in.gif", "out.bin"},
         GLOBAL_4 + HEIGHT + "GIF: image size 80 x 0\n" + MAPPING + SUCCEEDED + NOT_WIDE + NOT_FRAME, "", 1, ""},
        {"width_0_with_data", one("in.gif", gif_of(width_zero)), {"in.gif", "out.bin"},
         GLOBAL_4 + "GIF: image size 0 x 32\n" + MAPPING + SUCCEEDED + NOT_WIDE + NOT_FRAME, "", 1, ""},
        // -a on a file that ends after its complete image: the play ends there, and the
        // file of its one frame is written.
        {"animation_without_trailer_to_a_file", one("in.gif", gif_of(no_trailer)), {"-a", "in.gif", "out.bin"},
         GLOBAL_4 + SIZE_80 + MAPPING + SUCCEEDED + BINARY, "", 0, quadrant_frame},
        {"huge_image_from_few_bytes", one("in.gif", gif_of(huge)), {"in.gif", "out.bin"},
         GLOBAL_4 + "GIF: adjusting image width from 65535 to 65536\n" + HEIGHT + "GIF: image size 65536 x 65535\n" +
             MAPPING + SUCCEEDED + NOT_WIDE + NOT_FRAME,
         "", 1, ""},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, PanelpushGif, testing::ValuesIn(run_cases()),
                         [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// A GIF cut after every byte: before the image data only the truncation line, inside the
// data the decoder's line too, and once the end code's sub-block is whole, success.
TEST(PanelpushGifCuts, EveryStructuralPoint) {
    REQUIRE_NAMESPACES();
    GifParts parts;
    parts.before = extension(0xF9, {std::string("\x05\x00\x00\x03\x00", 5)}) + extension(0xFE, {"ab", "cde"});
    parts.local = FOUR;
    parts.block_size = 40;
    const std::string gif = gif_of(parts);
    const std::size_t data_start = locate_first_image(gif).data_offset;
    const std::size_t terminator = gif.size() - 2;
    TempDir dir;
    ProgramOptions options;
    options.directory = dir.path;
    for (std::size_t cut = 0; cut < gif.size(); ++cut) {
        write_file(dir.file("in.gif"), gif.substr(0, cut));
        const ProgramResult result = run_program({PANELPUSH_PATH, "in.gif", "out.bin"}, options);
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        if (cut < data_start) {
            ASSERT_EQ(result.err, "in.gif is truncated\n");
            ASSERT_EQ(result.status, STATUS_NO_IMAGE);
        } else if (cut < terminator) {
            ASSERT_EQ(result.err, "decoder failed\nin.gif is truncated\n");
            ASSERT_EQ(result.status, STATUS_NO_IMAGE);
        } else {
            ASSERT_EQ(result.err, "");
            ASSERT_EQ(result.status, 0);
            ASSERT_EQ(read_file(dir.file("out.bin")), frame_of(quadrants));
        }
    }
}

// A pixel buffer that cannot be had: the reader's message and no image. The memory is
// capped below the 1 GiB that 65536 x 65535 pixels take.
TEST(PanelpushGifMemory, ImageTooLargeForTheMemoryIsOutOfMemory) {
    REQUIRE_NAMESPACES();
    GifParts huge;
    huge.width = 65535;
    huge.height = 65535;
    TempDir dir;
    write_file(dir.file("in.gif"), gif_of(huge));
    ProgramOptions options;
    options.directory = dir.path;
#if PANEL_TEST_UNDER_ASAN
    // The sanitizer's shadow memory needs more address space than any cap leaves; its
    // allocator is capped instead.
    options.environment = {"ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=256"};
    const std::vector<std::string> argv = {PANELPUSH_PATH, "in.gif", "out.bin"};
#else
    const std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 262144 && exec \"$0\" in.gif out.bin",
                                           PANELPUSH_PATH};
#endif
    const ProgramResult result = run_program(argv, options);
    std::string err = result.err;
    if (PANEL_TEST_UNDER_ASAN && err.rfind("==", 0) == 0) err.erase(0, err.find('\n') + 1);   // its warning
    EXPECT_EQ(result.out, GLOBAL_4 + "GIF: adjusting image width from 65535 to 65536\n" + HEIGHT);
    EXPECT_EQ(err, "out of memory\n");
    EXPECT_EQ(result.status, STATUS_NO_IMAGE);
}

}  // namespace
