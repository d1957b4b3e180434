// The animation player in-process, on animated GIFs that real encoders write at test time
// (ImageMagick, gifsicle, Pillow): its frames against each encoder's own compositing and
// against the pictures drawn, its delays, its loops, and cut or damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "libpanel/loaders/board_colors.h"
#include "libpanel/loaders/gif/gif_animation.h"
#include "libpanel/loaders/gif/gif_reader.h"
#include "tests/gif/gif_builder.h"
#include "tests/gif/gif_pictures.h"
#include "tests/support/run_program.h"

namespace {

const std::string PYTHON = "/usr/bin/python3";
const std::string CONVERT = "/usr/bin/convert";
const std::string GIFSICLE = "/usr/bin/gifsicle";

bool encoders_available() {
    static const bool available = [] {
        return file_exists(CONVERT) && file_exists(GIFSICLE) && python_has_pillow();
    }();
    return available;
}

#define REQUIRE_ENCODERS()                                                                            \
    do {                                                                                              \
        if (!encoders_available())                                                                    \
            GTEST_SKIP() << "the encoders are missing: apt-get install imagemagick gifsicle python3-pil"; \
    } while (0)

// The frames of the tests: shapes in the four colours the board shows, blue and half red
// (out of range, so dark), at a screen size given. In the style "scene" frame k moves a
// red box right, a green disc left, a yellow line and grows a blue bar over a background
// that changes; in the style "sprite" two small sprites move over a still scene. Every
// frame differs from the one before, so that no encoder merges two. Writes frame_K.gif (one
// image each, for ImageMagick and gifsicle), frame_K.rgb (the pixels drawn) and the
// Pillow animations pillow_dispose_D.gif (disposal D = 0 .. 3) with the delays 50, 0, 10, 120 ms,
// and 50 ms for the frames after those, loop count 3.
const char* const DRAW_FRAMES = R"PY(
import sys
from PIL import Image, ImageDraw
width, height, count, style = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
palette = [0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 255, 128, 0, 0]
frames = []
for k in range(count):
    image = Image.new("P", (width, height), 0)
    image.putpalette(palette + [0] * (768 - len(palette)))
    draw = ImageDraw.Draw(image)
    if style == "scene":
        draw.rectangle([0, height - 6, width - 1, height - 1], fill=5 if k % 2 else 3)
        draw.rectangle([3 + 9 * k, 2, 18 + 9 * k, 13], fill=1)
        draw.ellipse([44 - 5 * k, 8, 64 - 5 * k, 28], fill=2)
        draw.line([0, height - 8 - 2 * k, width - 1, 4 + 3 * k], fill=3, width=2)
        draw.rectangle([width - 9, 0, width - 1, 4 + 5 * k], fill=4)
        draw.point([(k, k), (width - 1, height - 1)], fill=2)
    else:
        # A still scene with two small sprites that move: encoders write small images.
        draw.rectangle([20, 4, 40, 24], fill=2)
        draw.ellipse([50, 2, 75, 27], fill=3)
        draw.rectangle([4 + 13 * k, 3 + 5 * k, 10 + 13 * k, 7 + 5 * k], fill=1)
        draw.point([(5 + 13 * k, 4 + 5 * k)], fill=3)
        draw.rectangle([70 - 11 * k, 20 - 3 * k, 72 - 11 * k, 22 - 3 * k], fill=4 if k % 2 else 2)
    image.save("frame_%d.gif" % k)
    with open("frame_%d.rgb" % k, "wb") as out:
        out.write(image.convert("RGB").tobytes())
    frames.append(image)
delays = ([50, 0, 10, 120] + [50] * count)[:count]
# Pillow leaves the canvas after a first image of disposal 3, where the GIF89a standard
# (and ImageMagick) restore it to the empty screen: there the first image leaves it.
for disposal in range(4):
    first = 1 if disposal == 3 else disposal
    frames[0].save("pillow_dispose_%d.gif" % disposal, save_all=True, append_images=frames[1:],
                   duration=delays, loop=3, disposal=[first] + [disposal] * (count - 1))
)PY";

// Pillow's own compositing: every frame as seek gives it, over black, as RGB bytes.
const char* const PILLOW_FRAMES = R"PY(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
with open(sys.argv[2], "wb") as out:
    for index in range(image.n_frames):
        image.seek(index)
        frame = image.convert("RGBA")
        black = Image.new("RGBA", frame.size, (0, 0, 0, 255))
        out.write(Image.alpha_composite(black, frame).convert("RGB").tobytes())
print(image.n_frames)
)PY";

ProgramResult run_tool(const std::vector<std::string>& argv, const TempDir& dir) {
    ProgramOptions options;
    options.directory = dir.path;
    options.own_network = false;
    return run_program(argv, options);
}

// Board codes of the top-left 80 x 32 of a width x height RGB raster, packed as a frame;
// the window outside the raster is dark.
std::string frame_of_rgb(const std::string& rgb, std::size_t offset, int width, int height) {
    return gif_pictures::frame_of([&](int x, int y) {
        if (x >= width || y >= height) return 0;
        const std::size_t at = offset + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                             static_cast<std::size_t>(x));
        const int code = classify_gif_color(static_cast<std::uint8_t>(rgb[at]), static_cast<std::uint8_t>(rgb[at + 1]),
                                            static_cast<std::uint8_t>(rgb[at + 2]));
        return code == GIF_COLOR_OUT_OF_RANGE ? 0 : code;
    });
}

// Cuts concatenated RGB frames into board frames.
std::vector<std::string> frames_of_rgb(const std::string& rgb, int width, int height) {
    const std::size_t size = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::string> frames;
    for (std::size_t at = 0; size > 0 && at + size <= rgb.size(); at += size) {
        frames.push_back(frame_of_rgb(rgb, at, width, height));
    }
    return frames;
}

// ImageMagick's own compositing of a file.
std::vector<std::string> coalesced_frames(const std::string& gif, int width, int height, const TempDir& dir) {
    const ProgramResult result = run_tool({CONVERT, gif, "-coalesce", "-background", "black", "-alpha", "remove",
                                           "-alpha", "off", "-depth", "8", "rgb:coalesced.rgb"},
                                          dir);
    EXPECT_EQ(result.status, 0) << result.err;
    return frames_of_rgb(read_file(dir.file("coalesced.rgb")), width, height);
}

std::vector<std::string> pillow_frames(const std::string& gif, int width, int height, const TempDir& dir) {
    write_file(dir.file("pillow_frames.py"), PILLOW_FRAMES);
    const ProgramResult result = run_tool({PYTHON, "pillow_frames.py", gif, "pillow.rgb"}, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    return frames_of_rgb(read_file(dir.file("pillow.rgb")), width, height);
}

// What the player made of a file: its frames and delays, up to max_frames, and how it
// stopped (ANIMATION_FRAME when max_frames were reached).
struct Played {
    bool opened = false;
    std::vector<std::string> frames;
    std::vector<int> delays;
    AnimationStep last = ANIMATION_FRAME;
    std::string err;
};

Played play(const std::string& path, int max_frames) {
    Played played;
    testing::internal::CaptureStderr();
    GifAnimation* animation = open_gif_animation(path.c_str());
    played.opened = animation != nullptr;
    while (animation != nullptr && static_cast<int>(played.frames.size()) < max_frames) {
        DisplayFrame window;
        window.fill(0xA5);   // bytes the player must overwrite
        int delay_ms = -1;
        played.last = next_gif_frame(*animation, window, delay_ms);
        if (played.last != ANIMATION_FRAME) break;
        played.frames.emplace_back(window.begin(), window.end());
        played.delays.push_back(delay_ms);
    }
    close_gif_animation(animation);
    played.err = testing::internal::GetCapturedStderr();
    return played;
}

// Where the first differing frame lies, for the failure message.
std::string first_difference(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        if (ours[i] != theirs[i]) {
            std::size_t byte = 0;
            while (ours[i][byte] == theirs[i][byte]) ++byte;
            return "frame " + std::to_string(i) + " differs first at row " + std::to_string(byte / FRAME_ROW_BYTES) +
                   ", x " + std::to_string(byte % FRAME_ROW_BYTES * 4);
        }
    }
    return ours.size() == theirs.size() ? "none" : "the frame counts differ";
}

// The drawn frames, written once per screen size for the whole suite.
struct Pictures {
    int width, height, count;
    std::string style;
    TempDir dir;
    std::vector<std::string> frames;   // as the board shows them
    Pictures(int width_, int height_, int count_, const std::string& style_)
        : width(width_), height(height_), count(count_), style(style_) {
        write_file(dir.file("draw_frames.py"), DRAW_FRAMES);
        const ProgramResult result = run_tool({PYTHON, "draw_frames.py", std::to_string(width), std::to_string(height),
                                               std::to_string(count), style},
                                              dir);
        EXPECT_EQ(result.status, 0) << result.err;
        for (int k = 0; k < count; ++k) {
            frames.push_back(frame_of_rgb(read_file(dir.file("frame_" + std::to_string(k) + ".rgb")), 0, width, height));
        }
    }
    std::vector<std::string> frame_files() const {
        std::vector<std::string> names;
        for (int k = 0; k < count; ++k) names.push_back("frame_" + std::to_string(k) + ".gif");
        return names;
    }
};

const Pictures& pictures(int width, int height, const std::string& style) {
    static std::vector<std::unique_ptr<Pictures>> made;
    for (const auto& p : made) {
        if (p->width == width && p->height == height && p->style == style) return *p;
    }
    made.push_back(std::make_unique<Pictures>(width, height, 5, style));
    return *made.back();
}

// An animation made by an encoder from the drawn frames, in the file anim.gif. Every file
// is checked against ImageMagick's compositing, Pillow's against Pillow's own too, and
// where the encoder keeps the pictures (all but Pillow with disposal 3, whose frames it
// encodes as changes from the frame before, which that disposal takes away), against them.
struct EncoderCase {
    std::string name;
    int width, height;
    std::string style;
    std::vector<std::vector<std::string>> commands;
    bool made_by_pillow;
    bool keeps_the_pictures;
    std::vector<int> delays_ms;
};

void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> expanded(const std::vector<std::string>& argv, const Pictures& p) {
    std::vector<std::string> out;
    for (const std::string& arg : argv) {
        if (arg == "{frames}") {
            const std::vector<std::string> files = p.frame_files();
            out.insert(out.end(), files.begin(), files.end());
        } else {
            out.push_back(arg);
        }
    }
    return out;
}

class EncodedAnimation : public testing::TestWithParam<EncoderCase> {};

TEST_P(EncodedAnimation, FramesAreTheEncodersOwn) {
    REQUIRE_ENCODERS();
    const EncoderCase& c = GetParam();
    const Pictures& p = pictures(c.width, c.height, c.style);
    for (const auto& command : c.commands) {
        const ProgramResult result = run_tool(expanded(command, p), p.dir);
        ASSERT_EQ(result.status, 0) << command[0] << ": " << result.err;
    }
    const std::string gif = p.dir.file("anim.gif");
    const Played played = play(gif, p.count);
    ASSERT_TRUE(played.opened) << played.err;
    EXPECT_EQ(played.err, "");
    EXPECT_EQ(played.delays, c.delays_ms);
    const std::vector<std::string> coalesced = coalesced_frames(gif, c.width, c.height, p.dir);
    ASSERT_EQ(coalesced.size(), p.frames.size()) << "the encoder kept every frame";
    EXPECT_TRUE(played.frames == coalesced) << "ImageMagick's -coalesce: " << first_difference(played.frames, coalesced);
    if (c.made_by_pillow) {
        const std::vector<std::string> seeked = pillow_frames(gif, c.width, c.height, p.dir);
        EXPECT_TRUE(played.frames == seeked) << "Pillow's seek: " << first_difference(played.frames, seeked);
    }
    if (c.keeps_the_pictures) {
        EXPECT_TRUE(played.frames == p.frames) << "the pictures drawn: " << first_difference(played.frames, p.frames);
    }
}

std::vector<EncoderCase> encoder_cases() {
    // ImageMagick's -delay is in centiseconds: 5, 0, 1, 12, 5 give 50, 100, 100, 120, 50 ms.
    const std::vector<std::string> delayed = {"-delay", "5", "frame_0.gif", "-delay", "0", "frame_1.gif",
                                              "-delay", "1", "frame_2.gif", "-delay", "12", "frame_3.gif",
                                              "-delay", "5", "frame_4.gif"};
    const std::vector<int> delays = {50, 100, 100, 120, 50};
    auto imagemagick = [&](const std::vector<std::string>& options) {
        std::vector<std::string> argv = {CONVERT, "-loop", "3"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), delayed.begin(), delayed.end());
        argv.emplace_back("anim.gif");
        return argv;
    };
    std::vector<EncoderCase> cases;
    const std::vector<std::tuple<int, int, std::string>> screens = {
        {96, 40, "scene"}, {60, 20, "scene"}, {96, 40, "sprite"}};
    for (const auto& [w, h, style] : screens) {
        const std::string size = style + "_" + std::to_string(w) + "x" + std::to_string(h);
        auto add = [&](const std::string& name, const std::vector<std::vector<std::string>>& commands, bool pillow,
                       bool keeps) { cases.push_back({name + "_" + size, w, h, style, commands, pillow, keeps, delays}); };
        add("imagemagick_dispose_none", {imagemagick({"-dispose", "None"})}, false, true);
        add("imagemagick_dispose_background", {imagemagick({"-dispose", "Background"})}, false, true);
        add("imagemagick_dispose_previous", {imagemagick({"-dispose", "Previous"})}, false, true);
        std::vector<std::string> optimized = imagemagick({});
        optimized.insert(optimized.end() - 1, {"-layers", "Optimize"});
        add("imagemagick_layers_optimize", {optimized}, false, true);
        for (const std::string level : {"-O2", "-O3"}) {
            add("gifsicle_" + level.substr(1), {imagemagick({"-dispose", "None"}), {GIFSICLE, level, "anim.gif", "-o", "anim.gif"}},
                false, true);
        }
        add("gifsicle_O3_disposal_background",
            {imagemagick({"-dispose", "None"}), {GIFSICLE, "-O3", "--disposal=background", "anim.gif", "-o", "anim.gif"}},
            false, true);
        add("gifsicle_O2_interlaced",
            {imagemagick({"-dispose", "None"}), {GIFSICLE, "-O2", "--interlace", "anim.gif", "-o", "anim.gif"}}, false,
            true);
        for (int disposal = 0; disposal < 4; ++disposal) {
            const std::string file = "pillow_dispose_" + std::to_string(disposal) + ".gif";
            add("pillow_dispose_" + std::to_string(disposal), {{"/bin/cp", file, "anim.gif"}}, true, disposal != 3);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncodedAnimation, testing::ValuesIn(encoder_cases()),
                         [](const testing::TestParamInfo<EncoderCase>& info) { return info.param.name; });


// An animation of the five "scene" frames at 96 x 40, by ImageMagick with the options given
// (and gifsicle after it when gifsicle_options is not empty); gives the file's path.
std::string scene_animation(const std::vector<std::string>& options, const std::vector<std::string>& gifsicle_options,
                            const std::string& name) {
    const Pictures& p = pictures(96, 40, "scene");
    std::vector<std::string> argv = {CONVERT};
    argv.insert(argv.end(), options.begin(), options.end());
    const std::vector<std::string> files = p.frame_files();
    argv.insert(argv.end(), files.begin(), files.end());
    argv.push_back(name);
    EXPECT_EQ(run_tool(argv, p.dir).status, 0);
    if (!gifsicle_options.empty()) {
        std::vector<std::string> gifsicle = {GIFSICLE};
        gifsicle.insert(gifsicle.end(), gifsicle_options.begin(), gifsicle_options.end());
        gifsicle.insert(gifsicle.end(), {name, "-o", name});
        EXPECT_EQ(run_tool(gifsicle, p.dir).status, 0);
    }
    return p.dir.file(name);
}

// ImageMagick's -loop N means N plays: it writes the loop count N - 1, and no loop
// extension for N = 1.
struct LoopCase {
    std::string name;
    std::vector<std::string> options;           // ImageMagick's
    std::vector<std::string> gifsicle_options;
    int loop_count;                             // as the file holds it; -1: no loop extension
    int plays;                                  // 0: for ever
};

// The count of the file's NETSCAPE2.0 loop extension, or -1 without one.
int loop_count_of(const std::string& gif) {
    const std::size_t at = gif.find("NETSCAPE2.0");
    if (at == std::string::npos || at + 15 > gif.size()) return -1;
    return static_cast<std::uint8_t>(gif[at + 13]) | static_cast<std::uint8_t>(gif[at + 14]) << 8;
}

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class AnimationLoops : public testing::TestWithParam<LoopCase> {};

// Five images a play: n + 1 plays for a loop count of n, one without a loop extension,
// for ever for a count of 0; every play shows the same frames in the same order.
TEST_P(AnimationLoops, PlaysAsOftenAsTheFileSays) {
    REQUIRE_ENCODERS();
    const LoopCase& c = GetParam();
    const std::string gif = scene_animation(c.options, c.gifsicle_options, c.name + ".gif");
    ASSERT_EQ(loop_count_of(read_file(gif)), c.loop_count) << "the file the encoder wrote";
    const Pictures& p = pictures(96, 40, "scene");
    constexpr int PLAYS_FOR_EVER_TRIED = 12;
    const int most = 5 * (c.plays == 0 ? PLAYS_FOR_EVER_TRIED : c.plays + 1);
    const Played played = play(gif, most);
    EXPECT_EQ(played.err, "");
    if (c.plays == 0) {
        EXPECT_EQ(played.last, ANIMATION_FRAME) << "still playing after " << PLAYS_FOR_EVER_TRIED << " plays";
        EXPECT_EQ(played.frames.size(), static_cast<std::size_t>(most));
    } else {
        EXPECT_EQ(played.last, ANIMATION_END);
        EXPECT_EQ(played.frames.size(), static_cast<std::size_t>(5 * c.plays));
    }
    for (std::size_t i = 0; i < played.frames.size(); ++i) {
        ASSERT_TRUE(played.frames[i] == p.frames[i % 5]) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    LoopCounts, AnimationLoops,
    testing::ValuesIn(std::vector<LoopCase>{
        {"no_loop_extension_plays_once", {"-loop", "0"}, {"--no-loopcount"}, -1, 1},
        {"no_loop_extension_from_imagemagick", {"-loop", "1"}, {}, -1, 1},
        {"count_0_plays_for_ever", {"-loop", "0"}, {}, 0, 0},
        {"count_1_plays_twice", {"-loop", "2"}, {}, 1, 2},
        {"count_3_plays_four_times", {"-loop", "4"}, {}, 3, 4},
        {"count_3_from_gifsicle", {"-loop", "0"}, {"--loopcount=3"}, 3, 4},
    }),
    [](const testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

// A file damaged at its third image: the two frames before it, then the failure and one
// line that names the image.
struct DamageCase {
    std::string name;
    std::string (*damage)(const std::string& gif, const std::vector<ImageLocation>& images);
    int frames;
    std::string message;   // after the file's name
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedAnimation : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedAnimation, EndsThePlayNamingTheImage) {
    REQUIRE_ENCODERS();
    const DamageCase& c = GetParam();
    const std::string whole = read_file(scene_animation({"-loop", "0", "-dispose", "None"}, {}, "whole.gif"));
    const std::vector<ImageLocation> images = locate_images(whole);
    ASSERT_EQ(images.size(), 5u);
    TempDir dir;
    const std::string gif = dir.file("anim.gif");
    write_file(gif, c.damage(whole, images));
    const Played played = play(gif, 20);
    const Pictures& p = pictures(96, 40, "scene");
    EXPECT_EQ(played.err, c.message.empty() ? "" : gif + c.message);
    ASSERT_EQ(played.frames.size(), static_cast<std::size_t>(c.frames));
    EXPECT_EQ(played.last, c.message.empty() ? ANIMATION_FRAME : ANIMATION_FAILED);
    for (int i = 0; i < c.frames; ++i) EXPECT_TRUE(played.frames[i] == p.frames[i % 5]) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    ThirdImage, DamagedAnimation,
    testing::ValuesIn(std::vector<DamageCase>{
        {"cut_inside_its_data",
         [](const std::string& gif, const std::vector<ImageLocation>& images) { return gif.substr(0, images[2].data_offset + 40); },
         2, ": image 3 is truncated\n"},
        {"cut_inside_its_descriptor",
         [](const std::string& gif, const std::vector<ImageLocation>& images) {
             return gif.substr(0, images[2].descriptor_offset + 4);
         },
         2, ": image 3 is truncated\n"},
        {"cut_before_it",
         [](const std::string& gif, const std::vector<ImageLocation>& images) {
             return gif.substr(0, images[2].descriptor_offset - 1);
         },
         2, ": image 3 is truncated\n"},
        {"code_size_11",
         [](const std::string& gif, const std::vector<ImageLocation>& images) {
             std::string damaged = gif;
             damaged[images[2].data_offset] = 11;
             return damaged;
         },
         2, ": image 3 has an LZW code size outside 2 to 9\n"},
        {"string_through_an_undefined_code",
         [](const std::string& gif, const std::vector<ImageLocation>& images) {
             // After the root 1, code 7 lies past the next free code 6: it stands for 1, 1,
             // and becomes the previous code though undefined, so the next 7 runs through it.
             return gif.substr(0, images[2].data_offset) + image_data(2, pack_codes({4, 1, 7, 7, 5}, 2)) + ";";
         },
         2, ": image 3 has damaged LZW data\n"},
        {"whole_file_plays_on", [](const std::string& gif, const std::vector<ImageLocation>&) { return gif; }, 20, ""},
    }),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// The open reads the header and the first image as the still reader does, and refuses
// what it refuses with its texts; the still reader gives no image for any of them.
TEST(OpenGifAnimation, RefusesWhatTheStillReaderRefusesWithItsTexts) {
    TempDir dir;
    struct Case {
        std::string name, bytes, message;
        bool opens;
    };
    const std::string header = gif_header(80, 32, {{0, 0, 0}, {255, 0, 0}});
    const std::string image = image_descriptor(4, 2) + encoded_data({1, 0, 1, 0, 1, 1, 0, 0}, 2);
    const std::string data = encoded_data({1, 0, 1, 0, 1, 1, 0, 0}, 2);
    const std::string descriptor = image_descriptor(4, 2);
    const std::vector<Case> cases = {
        {"none.gif", "", "open(infile): No such file or directory\n", false},
        {"folder.gif", "", "open(infile): Is a directory\n", false},
        {"png.gif", "\x89PNG\r\n\x1a\n" + std::string(40, '\0'), "Not a good GIF file\n", false},
        {"short.gif", header.substr(0, 12), "short.gif is truncated\n", false},
        {"table.gif", header.substr(0, 15), "table.gif is truncated\n", false},
        {"empty.gif", header + ";", "empty.gif is truncated\n", false},
        {"no_image.gif", header + graphic_control(0, 5), "no_image.gif is truncated\n", false},
        {"cut_extension.gif", header + graphic_control(0, 5).substr(0, 4), "cut_extension.gif is truncated\n", false},
        {"cut_descriptor.gif", header + descriptor.substr(0, 6), "cut_descriptor.gif is truncated\n", false},
        {"cut_data.gif", header + descriptor + data.substr(0, 2), "decoder failed\ncut_data.gif is truncated\n", false},
        {"code_size_11.gif", header + descriptor + "\x0b" + data.substr(1),
         "decoder failed\ncode_size_11.gif is truncated\n", false},
        {"damaged.gif", header + descriptor + image_data(2, pack_codes({4, 1, 7, 7, 5}, 2)) + ";",
         "decoder failed\ndamaged.gif is truncated\n", false},
        {"one_image.gif", header + image + ";", "", true},
    };
    for (const Case& c : cases) {
        if (c.name == "folder.gif") {
            std::filesystem::create_directory(dir.file(c.name));
        } else if (c.name != "none.gif") {
            write_file(dir.file(c.name), c.bytes);
        }
        const std::string path = dir.file(c.name);
        const Played played = play(path, 3);
        std::string expected = c.message;
        const std::size_t named = expected.find(c.name);
        if (named != std::string::npos) expected.insert(named, dir.path + "/");
        EXPECT_EQ(played.opened, c.opens) << c.name;
        EXPECT_EQ(played.err, expected) << c.name;
        EXPECT_EQ(played.frames.size(), c.opens ? 1u : 0u) << c.name;
        // The still reader's verdict on the same file.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        PackedImage* still = load_gif_image(path.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.name;
        EXPECT_EQ(still != nullptr, c.opens) << c.name;
        release_image(still);
    }
}

// The row count stops at the image's height. A 1 x 1 image (red) whose data hold about
// 2^32 rows of one dark run (the fuzz seed, 1.6 MB): counting them all, the count wrapped
// and the dark row 2^32 came down on row 0. Those rows are not even made now, so the file
// plays in milliseconds.
TEST(RowCount, StopsAtTheHeightAndTheRowsBeyondAreNotMade) {
    const std::string path = std::string(SOURCE_DIR) + "/fuzz/seeds/anim/rows_past_2_to_the_32.gif";
    ASSERT_GT(read_file(path).size(), 1500000u);
    testing::internal::CaptureStdout();
    const Played played = play(path, 3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(played.err, "");
    ASSERT_EQ(played.frames.size(), 1u);
    EXPECT_EQ(played.last, ANIMATION_END);
    EXPECT_EQ(static_cast<unsigned char>(played.frames[0][0]), 0x40) << "row 0 stays red";
    EXPECT_EQ(played.frames[0].substr(1), std::string(FRAME_BYTES - 1, '\0'));
}

// Once the play has ended, every further call gives the same step again, reads nothing,
// prints nothing and leaves the window alone.
TEST(NextGifFrame, AfterTheEndEveryCallGivesTheSameStep) {
    TempDir dir;
    const std::vector<Rgb> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    const std::string image = image_descriptor(4, 2) + encoded_data({1, 2, 3, 1, 2, 3, 1, 2}, 2);
    const std::string whole = gif_header(80, 32, four) + image + image + ";";
    struct Case {
        std::string name, bytes, message;
        AnimationStep end;
    };
    const std::vector<Case> cases = {
        {"whole.gif", whole, "", ANIMATION_END},
        {"cut.gif", whole.substr(0, whole.size() - 8), ": image 2 is truncated\n", ANIMATION_FAILED},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        write_file(path, c.bytes);
        testing::internal::CaptureStderr();
        GifAnimation* animation = open_gif_animation(path.c_str());
        ASSERT_NE(animation, nullptr);
        DisplayFrame window;
        int delay_ms = 0;
        std::vector<AnimationStep> steps;
        for (int call = 0; call < 5; ++call) {
            window.fill(0x5A);
            steps.push_back(next_gif_frame(*animation, window, delay_ms));
            if (steps.back() != ANIMATION_FRAME) {
                EXPECT_TRUE(std::all_of(window.begin(), window.end(), [](std::uint8_t b) { return b == 0x5A; }))
                    << c.name << ", call " << call;
            }
        }
        close_gif_animation(animation);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message.empty() ? "" : path + c.message) << c.name;
        const int frames = c.end == ANIMATION_END ? 2 : 1;
        std::vector<AnimationStep> expected(5, c.end);
        std::fill_n(expected.begin(), frames, ANIMATION_FRAME);
        EXPECT_EQ(steps, expected) << c.name;
    }
}

// Edge cases built byte by byte, each checked against ImageMagick's and Pillow's
// compositing of the same file: images reaching past the screen or lying outside it,
// transparency under every disposal, the undefined disposals 4 to 7, interlaced images at
// an offset, a local table over the global one. Pillow 9 differs from the GIF89a
// standard, ImageMagick and browsers in two of them: it fills the rectangle of a disposal
// 2 with the colour of the image's transparent index, and it takes 4 to 7 as 3.
struct BuiltCase {
    std::string name;
    int width, height;         // of the logical screen
    std::string (*images)();   // the blocks between the header and the trailer
    bool pillow_agrees = true;
};

void PrintTo(const BuiltCase& c, std::ostream* os) { *os << c.name; }

const std::vector<Rgb> BUILT_COLORS = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255},
                                       {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};

// A w x h image at (left, top) whose indices run in diagonal stripes from `first`, with
// index 4 (blue, so dark) and `transparent` among them.
std::string built_image(int left, int top, int w, int h, int first, int disposal, int transparent = -1,
                        bool interlaced = false, const std::vector<Rgb>& local = {}) {
    std::vector<int> picture;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) picture.push_back((first + (x + 2 * y) / 3) % 8);
    }
    std::vector<int> stored = picture;   // in the order the file holds the rows
    if (interlaced) {
        stored.clear();
        for (int row : interlaced_row_order(h)) {
            stored.insert(stored.end(), picture.begin() + row * w, picture.begin() + (row + 1) * w);
        }
    }
    return graphic_control(disposal, 4, transparent) + image_descriptor_at(left, top, w, h, local, interlaced) +
           encoded_data(stored, 3);
}

class BuiltAnimation : public testing::TestWithParam<BuiltCase> {};

TEST_P(BuiltAnimation, ComposedAsImageMagickAndPillowCompose) {
    REQUIRE_ENCODERS();
    const BuiltCase& c = GetParam();
    TempDir dir;
    const std::string gif = dir.file("built.gif");
    write_file(gif, gif_header(c.width, c.height, BUILT_COLORS) + c.images() + ";");
    const Played played = play(gif, 100);
    EXPECT_EQ(played.err, "");
    EXPECT_EQ(played.last, ANIMATION_END);
    const std::vector<std::string> coalesced = coalesced_frames(gif, c.width, c.height, dir);
    EXPECT_TRUE(played.frames == coalesced) << "ImageMagick's -coalesce: " << first_difference(played.frames, coalesced);
    if (c.pillow_agrees) {
        const std::vector<std::string> seeked = pillow_frames(gif, c.width, c.height, dir);
        EXPECT_TRUE(played.frames == seeked) << "Pillow's seek: " << first_difference(played.frames, seeked);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, BuiltAnimation,
    testing::ValuesIn(std::vector<BuiltCase>{
        {"images_reaching_past_the_screen", 90, 30,
         [] {
             return built_image(0, 0, 90, 30, 0, 1) + built_image(70, 20, 30, 20, 1, 1) +
                    built_image(85, 0, 20, 40, 2, 1);
         }},
        {"images_outside_the_window", 200, 100,
         [] {
             return built_image(0, 0, 80, 32, 3, 1) + built_image(80, 0, 50, 50, 1, 2) + built_image(0, 32, 100, 20, 2, 3) +
                    built_image(150, 60, 40, 30, 5, 1);
         }},
        {"transparency_under_each_disposal", 80, 32,
         [] {
             return built_image(0, 0, 80, 32, 0, 1) + built_image(10, 4, 30, 20, 1, 2, 3) +
                    built_image(20, 8, 40, 20, 2, 3, 0) + built_image(5, 2, 50, 25, 3, 1, 2) +
                    built_image(30, 10, 20, 10, 6, 2, 1) + built_image(0, 0, 16, 16, 1, 1);
         },
         false},
        {"transparency_without_disposal_2", 80, 32,
         [] {
             return built_image(0, 0, 80, 32, 0, 1) + built_image(10, 4, 30, 20, 1, 1, 3) +
                    built_image(20, 8, 40, 20, 2, 3, 0) + built_image(5, 2, 50, 25, 3, 1, 2) +
                    built_image(30, 10, 20, 10, 6, 2) + built_image(0, 0, 16, 16, 1, 1, 1);
         }},
        {"undefined_disposals_leave_the_image", 80, 32,
         [] {
             return built_image(0, 0, 80, 32, 0, 4) + built_image(10, 4, 30, 20, 1, 5) +
                    built_image(20, 8, 40, 20, 2, 6, 0) + built_image(5, 2, 50, 25, 3, 7) + built_image(0, 0, 8, 8, 4, 1);
         },
         false},
        {"interlaced_images_at_offsets", 80, 32,
         [] {
             return built_image(3, 1, 70, 29, 0, 1, -1, true) + built_image(11, 5, 13, 7, 1, 2, -1, true) +
                    built_image(40, 20, 5, 3, 2, 3, -1, true) + built_image(0, 31, 80, 1, 3, 1, -1, true);
         }},
        {"local_table_over_the_global_one", 80, 32,
         [] {
             const std::vector<Rgb> local = {{0, 255, 0}, {255, 255, 0}, {255, 0, 0}, {0, 0, 0},
                                             {255, 0, 0}, {0, 0, 0}, {0, 255, 0}, {0, 0, 128}};
             return built_image(0, 0, 80, 32, 0, 1) + built_image(8, 8, 40, 16, 1, 1, 5, false, local) +
                    built_image(30, 0, 20, 32, 2, 1);
         }},
    }),
    [](const testing::TestParamInfo<BuiltCase>& info) { return info.param.name; });

// A file of a 4 x 1 screen, some blocks and the trailer, and the frames its play gives
// before ANIMATION_END.
struct PlayCase {
    std::string name, blocks;
    int frames;
};

void expect_frames_then_end(const std::vector<PlayCase>& cases) {
    const std::vector<Rgb> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    TempDir dir;
    for (const PlayCase& c : cases) {
        const std::string path = dir.file(c.name + ".gif");
        write_file(path, gif_header(4, 1, four) + c.blocks + ";");
        const Played played = play(path, 50);
        EXPECT_EQ(played.err, "") << c.name;
        EXPECT_EQ(played.last, ANIMATION_END) << c.name;
        EXPECT_EQ(played.frames.size(), static_cast<std::size_t>(c.frames)) << c.name;
    }
}

// The loop extension in its two names and wherever it stands; a sub-block of another kind
// (NETSCAPE2.0's buffering sub-block, id 2) sets no count.
TEST(LoopExtension, BothNamesAnywhereInTheFirstPlay) {
    const std::string image = image_descriptor(4, 1) + encoded_data({1, 2, 3, 1}, 2);
    auto application = [](const std::string& id, const std::string& block) { return extension(0xFF, {id, block}); };
    const std::string count_1 = std::string("\x01\x01\x00", 3);
    expect_frames_then_end({
        {"netscape_before_the_first_image", application("NETSCAPE2.0", count_1) + image + image, 4},
        {"animexts_before_the_first_image", application("ANIMEXTS1.0", count_1) + image + image, 4},
        {"netscape_after_the_first_image", image + application("NETSCAPE2.0", count_1) + image, 4},
        {"buffering_sub_block_only", image + application("NETSCAPE2.0", std::string("\x02\x00\x10\x00\x00", 5)) + image, 2},
        {"another_application", application("XMP DataXMP", count_1) + image + image, 2},
        {"first_count_holds", loop_extension(1) + image + loop_extension(3) + image, 4},
    });
}

// A file with one image plays it once, whatever its loop count: a still that an encoder
// marked as looping is shown, and the play ends, instead of sending it again and again.
TEST(OneImage, PlaysOnceWhateverTheLoopCount) {
    const std::string image = graphic_control(0, 2) + image_descriptor(4, 1) + encoded_data({1, 2, 3, 1}, 2);
    expect_frames_then_end({
        {"no_loop_extension", image, 1},
        {"count_0", loop_extension(0) + image, 1},
        {"count_3", loop_extension(3) + image, 1},
        {"count_0_after_the_image", image + loop_extension(0), 1},
    });
}

// A file without its trailer: where it ends cleanly after a complete image (the data's
// terminator there or not, a comment after it), the play ends there, as browsers and
// Pillow end it, and a looping file loops; where the next image has begun (its graphic
// control extension, its descriptor), that image is truncated.
TEST(NoTrailer, EndsThePlayAfterACompleteImageTruncatedOnceTheNextHasBegun) {
    const std::vector<Rgb> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    const std::vector<int> first = {1, 2, 3, 1}, second = {3, 3, 2, 2};
    const std::string image_1 = graphic_control(0, 2) + image_descriptor(4, 1) + encoded_data(first, 2);
    const std::string data_2 = image_data(2, pack_codes(lzw_encode(second, 2), 2), 255, false);
    const std::string image_2 = graphic_control(0, 3) + image_descriptor(4, 1) + data_2;   // no terminator
    struct Case {
        std::string name, after_header;
        int frames;             // before the play ends
        std::string message;    // after the file's name; empty: the play ends well
    };
    const std::vector<Case> cases = {
        {"terminator_then_the_end", image_1 + image_2 + std::string(1, '\0'), 2, ""},
        {"end_code_s_sub_block_then_the_end", image_1 + image_2, 2, ""},
        {"a_comment_then_the_end", image_1 + image_2 + std::string(1, '\0') + extension(0xFE, {"made here"}), 2, ""},
        {"looping_file_loops", loop_extension(1) + image_1 + image_2, 4, ""},
        {"one_image_then_the_end", image_1, 1, ""},
        {"the_next_image_s_control_extension", image_1 + image_2 + std::string(1, '\0') + graphic_control(0, 2), 2,
         ": image 3 is truncated\n"},
        {"inside_the_next_control_extension", image_1 + graphic_control(0, 2).substr(0, 5), 1,
         ": image 2 is truncated\n"},
        {"inside_the_next_descriptor", image_1 + image_descriptor(4, 1).substr(0, 6), 1, ": image 2 is truncated\n"},
        {"inside_the_next_data", image_1 + image_2.substr(0, image_2.size() - 2), 1, ": image 2 is truncated\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name + ".gif");
        write_file(path, gif_header(4, 1, four) + c.after_header);
        const Played played = play(path, 10);
        EXPECT_EQ(played.err, c.message.empty() ? "" : path + c.message);
        EXPECT_EQ(played.last, c.message.empty() ? ANIMATION_END : ANIMATION_FAILED);
        ASSERT_EQ(played.frames.size(), static_cast<std::size_t>(c.frames));
        for (std::size_t i = 0; i < played.frames.size(); ++i) {
            const std::vector<int>& shown = i % 2 == 0 ? first : second;
            const auto byte = static_cast<unsigned char>(played.frames[i][0]);
            EXPECT_EQ(byte, shown[0] << 6 | shown[1] << 4 | shown[2] << 2 | shown[3]) << "frame " << i;
        }
    }
}

// A GIF loaded earlier in the run: its table of eight colours, the four the board shows
// twice over, gives indices 4 to 7 codes that light the board.
std::string earlier_gif_of_the_run() {
    const std::vector<Rgb> eight = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
                                    {255, 255, 0}, {0, 255, 0}, {255, 0, 0}, {255, 255, 0}};
    return gif_header(4, 1, eight) + image_descriptor(4, 1) + encoded_data({0, 1, 2, 3}, 3) + ";";
}

// Every play of a looping file shows the frames of the first, also where an index lies past
// the table in force: it keeps the code it had when the file was opened (dark, or what an
// earlier GIF of the run gave it) in every play, not the code that a later image's table
// left at the end of the play before. Within a play such an index keeps what an earlier
// image's table gave it, in every play alike. Each case plays a 4 x 1 screen three times
// (loop count 2); a frame is given by its four pixels.
struct ColorPlayCase {
    std::string name;
    std::string earlier;   // a GIF of the run loaded before, or ""
    std::vector<Rgb> global;
    std::vector<std::string> images;
    std::vector<std::vector<int>> frames;   // of one play
};

TEST(EveryPlay, MapsItsColoursAsTheFirstDid) {
    const std::vector<Rgb> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    const std::vector<Rgb> two = {{0, 0, 0}, {0, 255, 0}};
    const std::vector<Rgb> two_red = {{0, 0, 0}, {0, 0, 0}, {255, 0, 0}, {255, 0, 0}};
    auto image = [](const std::vector<int>& indices, const std::vector<Rgb>& local = {}) {
        return graphic_control(1, 5) + image_descriptor(4, 1, local) + encoded_data(indices, 2);
    };
    const std::string earlier = earlier_gif_of_the_run();
    const int D = PIXEL_DARK, R = PIXEL_RED, G = PIXEL_GREEN, Y = PIXEL_RED_GREEN;
    const std::vector<ColorPlayCase> cases = {
        {"no_global_table_then_a_local_one", "", {},
         {image({0, 1, 2, 3}), image({3, 2, 1, 0}, four)},
         {{D, D, D, D}, {Y, G, R, D}}},
        {"a_global_table_of_two_then_a_local_one", "", two,
         {image({0, 1, 2, 3}), image({1, 1, 3, 3}, four), image({3, 2, 1, 0})},
         {{D, G, D, D}, {R, R, Y, Y}, {Y, G, G, D}}},
        {"after_an_earlier_gif_of_the_run", earlier, two,
         {image({0, 1, 2, 3}), image({2, 3, 2, 3}, two_red)},
         {{D, G, G, Y}, {R, R, R, R}}},
    };
    constexpr int PLAYS = 3;
    TempDir dir;
    for (const ColorPlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(gif_color_codes, PIXEL_DARK, sizeof gif_color_codes);   // a new run
        testing::internal::CaptureStdout();
        if (!c.earlier.empty()) {
            write_file(dir.file("earlier.gif"), c.earlier);
            release_image(load_gif_image(dir.file("earlier.gif").c_str()));
        }
        std::string file = gif_header(4, 1, c.global) + loop_extension(PLAYS - 1);
        for (const std::string& blocks : c.images) file += blocks;
        const std::string path = dir.file(c.name + ".gif");
        write_file(path, file + ";");
        const Played played = play(path, 100);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(played.err, "");
        EXPECT_EQ(played.last, ANIMATION_END);
        std::vector<std::string> expected;
        for (int k = 0; k < PLAYS; ++k) {
            for (const std::vector<int>& pixels : c.frames) {
                expected.push_back(gif_pictures::frame_of([&](int x, int y) { return x < 4 && y == 0 ? pixels[x] : 0; }));
            }
        }
        EXPECT_TRUE(played.frames == expected) << first_difference(played.frames, expected);
    }
}

// The player and the still reader share the colour rules and the row order: the first
// frame of every 80 x 32 fixture is the still reader's image of it, and the player prints
// the still reader's progress lines for it.
TEST(FirstFrame, EqualsTheStillImageOfEveryFrameSizedFixture) {
    const std::filesystem::path folder = std::filesystem::path(SOURCE_DIR) / "tests/gif/fixtures";
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        const ImageLocation location = locate_first_image(read_file(path));
        if (entry.path().extension() != ".gif" || location.width != FRAME_WIDTH || location.height != FRAME_HEIGHT) {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        testing::internal::CaptureStdout();
        PackedImage* still = load_gif_image(path.c_str());
        const std::string still_lines = testing::internal::GetCapturedStdout();
        ASSERT_NE(still, nullptr);
        const std::string expected(reinterpret_cast<const char*>(still->pixels), FRAME_BYTES);
        release_image(still);
        testing::internal::CaptureStdout();
        const Played played = play(path, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), still_lines);
        ASSERT_EQ(played.frames.size(), 1u) << played.err;
        EXPECT_TRUE(played.frames[0] == expected);
        ++compared;
    }
    EXPECT_GE(compared, 8);
}


// Whatever a still of the file shows, the first frame shows too, where the file's own
// transparency and placement say nothing else: indices past the colour table keep the
// codes an earlier GIF of the run gave them, a logical screen smaller than the first image
// (0 x 0, as some encoders write it) does not cut it, an image cut after its data shows,
// and a width that is no multiple of 4 is drawn as it is. The player prints the still
// reader's lines for it, less the width adjustment, which it does not make.
struct StillCase {
    std::string name;
    std::string earlier;   // a GIF of the run loaded before, or ""
    std::string file;
    int width;             // of the first image, as its descriptor gives it
    std::string message;   // of the play that follows, after the first frame
};

void PrintTo(const StillCase& c, std::ostream* os) { *os << c.name; }

class FirstFrameOfTheStill : public testing::TestWithParam<StillCase> {};

// The still's top-left 80 x 32, dark where it has no pixels.
std::string frame_of_still(const PackedImage& still) {
    return gif_pictures::frame_of([&](int x, int y) {
        return x < still.width && y < still.height ? gif_pictures::code_at(still, x, y) : 0;
    });
}

TEST_P(FirstFrameOfTheStill, ShowsWhatTheStillShows) {
    const StillCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("case.gif");
    write_file(path, c.file);
    std::memset(gif_color_codes, 0, sizeof gif_color_codes);
    testing::internal::CaptureStdout();
    if (!c.earlier.empty()) {
        write_file(dir.file("earlier.gif"), c.earlier);
        release_image(load_gif_image(dir.file("earlier.gif").c_str()));
    }
    PixelCode run_codes[GIF_MAX_COLORS];
    std::memcpy(run_codes, gif_color_codes, sizeof run_codes);
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    PackedImage* still = load_gif_image(path.c_str());
    std::string still_lines = testing::internal::GetCapturedStdout();
    ASSERT_NE(still, nullptr);
    const std::string expected = frame_of_still(*still);
    const int raised = still->width;
    release_image(still);
    if (raised != c.width) {
        const std::string adjusting = "GIF: adjusting image width from " + std::to_string(c.width) + " to " +
                                      std::to_string(raised) + "\n";
        ASSERT_NE(still_lines.find(adjusting), std::string::npos) << still_lines;
        still_lines.erase(still_lines.find(adjusting), adjusting.size());
        const std::string size = "GIF: image size " + std::to_string(raised) + " x";
        still_lines.replace(still_lines.find(size), size.size(), "GIF: image size " + std::to_string(c.width) + " x");
    }
    std::memcpy(gif_color_codes, run_codes, sizeof run_codes);   // as the run had them before the still
    testing::internal::CaptureStdout();
    const Played played = play(path, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), still_lines);
    ASSERT_TRUE(played.opened) << played.err;
    ASSERT_GE(played.frames.size(), 1u) << played.err;
    EXPECT_TRUE(played.frames[0] == expected) << first_difference({played.frames[0]}, {expected});
    EXPECT_EQ(played.err, c.message.empty() ? "" : path + c.message);
}

std::vector<StillCase> still_cases() {
    const std::vector<Rgb> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    const std::vector<Rgb> two = {{0, 0, 0}, {0, 255, 0}};
    auto picture = [](int width, int height, int colors) {
        std::vector<int> indices;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) indices.push_back((x / 3 + y) % colors);
        return indices;
    };
    const std::string earlier = earlier_gif_of_the_run();
    const std::string board_image = image_descriptor(80, 32) + encoded_data(picture(80, 32, 4), 2);
    const std::string cut_tail = image_descriptor(80, 32) +
                                 image_data(2, pack_codes(lzw_encode(picture(80, 32, 4), 2), 2), 255, false);
    return {
        {"plain", "", gif_header(80, 32, four) + board_image + ";", 80, ""},
        {"indices_past_the_table_after_an_earlier_gif", earlier,
         gif_header(80, 32, two) + image_descriptor(80, 32) + encoded_data(picture(80, 32, 8), 3) + ";", 80, ""},
        {"no_colour_table_after_an_earlier_gif", earlier,
         gif_header(80, 32, {}) + image_descriptor(80, 32) + encoded_data(picture(80, 32, 8), 3) + ";", 80, ""},
        {"screen_0_by_0", "", gif_header(0, 0, four) + board_image + ";", 80, ""},
        {"screen_smaller_than_the_image", "", gif_header(40, 20, four) + board_image + ";", 80, ""},
        {"data_neither_ended_by_a_terminator_nor_a_trailer", "", gif_header(80, 32, four) + cut_tail, 80, ""},
        {"width_81", "", gif_header(81, 32, four) + image_descriptor(81, 32) + encoded_data(picture(81, 32, 4), 2) + ";",
         81, ""},
        {"local_table_of_two", earlier,
         gif_header(80, 32, four) + image_descriptor(80, 32, two) + encoded_data(picture(80, 32, 4), 2) + ";", 80, ""},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstFrameOfTheStill, testing::ValuesIn(still_cases()),
                         [](const testing::TestParamInfo<StillCase>& info) { return info.param.name; });

}  // namespace
