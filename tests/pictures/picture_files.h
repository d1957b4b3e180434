// Pictures for the tests, described here and made by tests/pictures/make_pictures.py with
// Pillow and ImageMagick, and the frames they must become, worked out from the
// descriptions (blocks of colour at known places) rather than from panelpush's code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace picture_files {

constexpr int FRAME_WIDTH = 80;
constexpr int FRAME_HEIGHT = 32;
constexpr int FRAME_BYTES = 640;

// Red, green, blue and alpha; for CMYK pictures cyan, magenta, yellow and black.
struct Colour {
    int c0, c1, c2, c3 = 255;
};
constexpr Colour BLACK = {0, 0, 0};
constexpr Colour RED = {255, 0, 0};
constexpr Colour GREEN = {0, 255, 0};
constexpr Colour YELLOW = {255, 255, 0};
constexpr Colour BOARD_COLOURS[4] = {BLACK, RED, GREEN, YELLOW};   // by pixel code

struct Block {
    int x0, y0, x1, y1;   // x1 and y1 not included
    Colour colour;
};

// One picture for make_pictures.py; see there for the fields.
struct PictureRecipe {
    std::string file = "";
    int width = 0, height = 0;
    std::vector<Block> blocks = {};
    Colour fill = BLACK;
    std::string mode = "RGB";
    std::string save = "";     // the items of a JSON object, as "\"quality\": 100"
    int orientation = 1;
    std::string icc = "";
    std::vector<std::string> imagemagick = {};
    bool is_bomb = false;      // width x height dark 1-bit PNG, written without the blocks
};

inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

inline std::string colour_json(const Colour& c) {
    return "[" + std::to_string(c.c0) + ", " + std::to_string(c.c1) + ", " + std::to_string(c.c2) + ", " +
           std::to_string(c.c3) + "]";
}

// The recipes as the JSON that make_pictures.py reads.
inline std::string recipes_json(const std::vector<PictureRecipe>& recipes) {
    std::ostringstream out;
    out << "[\n";
    for (std::size_t i = 0; i < recipes.size(); ++i) {
        const PictureRecipe& s = recipes[i];
        out << "{\"file\": " << quoted(s.file) << ", \"size\": [" << s.width << ", " << s.height << "]";
        if (s.is_bomb) {
            out << ", \"bomb\": [" << s.width << ", " << s.height << "]}";
        } else {
            out << ", \"fill\": " << colour_json(s.fill) << ", \"mode\": " << quoted(s.mode)
                << ", \"orientation\": " << s.orientation << ", \"save\": {" << s.save << "}";
            if (!s.icc.empty()) out << ", \"icc\": " << quoted(s.icc);
            if (!s.imagemagick.empty()) {
                out << ", \"imagemagick\": [";
                for (std::size_t k = 0; k < s.imagemagick.size(); ++k) out << (k ? ", " : "") << quoted(s.imagemagick[k]);
                out << "]";
            }
            out << ", \"blocks\": [";
            for (std::size_t k = 0; k < s.blocks.size(); ++k) {
                const Block& b = s.blocks[k];
                out << (k ? ", " : "") << "[" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << ", "
                    << colour_json(b.colour) << "]";
            }
            out << "]}";
        }
        out << (i + 1 < recipes.size() ? ",\n" : "\n");
    }
    out << "]\n";
    return out.str();
}

// Makes the pictures in folder; a failure of the script fails the test.
inline void make_pictures(const std::string& folder, const std::vector<PictureRecipe>& recipes) {
    write_file(folder + "/pictures.json", recipes_json(recipes));
    ProgramOptions options;
    options.own_network = false;
    options.timeout_seconds = 120;
    ProgramResult made = run_program({TEST_PYTHON, std::string(SOURCE_DIR) + "/tests/pictures/make_pictures.py",
                                      folder + "/pictures.json", folder},
                                     options);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
}

// panelpush run as a user runs it, in folder and a network namespace of its own, with
// input on its standard input (a return, for a usage prompt) and POSIXLY_CORRECT unset
// unless asked for.
inline ProgramResult panelpush_in(const std::string& folder, const std::vector<std::string>& arguments,
                                  const std::string& input = "\n", bool posixly_correct = false) {
    std::vector<std::string> argv = {PANELPUSH_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProgramOptions options;
    options.directory = folder;
    options.input = input;
    options.timeout_seconds = 60;
    if (posixly_correct) {
        options.environment = {"POSIXLY_CORRECT=1"};
    } else {
        options.unset = {"POSIXLY_CORRECT"};
    }
    return run_program(argv, options);
}

// Pixel codes as a painter: the code (0 dark, 1 red, 2 green, 3 both) at x, y.
using Painter = std::function<int(int x, int y)>;

// A pseudo-random board colour for cell (i, j) of a grid: neighbours and cells a few
// apart differ, so that a picture placed or turned wrongly shows.
inline int cell_code(int i, int j) {
    const std::uint32_t hash = static_cast<std::uint32_t>(i) * 73856093u ^ static_cast<std::uint32_t>(j) * 19349663u;
    return static_cast<int>((hash >> 7) % 4);
}

// A width x height picture of square cells of cell pixels, each of a board colour.
inline std::vector<Block> grid_blocks(int width, int height, int cell) {
    std::vector<Block> blocks;
    for (int y = 0; y < height; y += cell) {
        for (int x = 0; x < width; x += cell) {
            const int code = cell_code(x / cell, y / cell);
            if (code != 0) blocks.push_back({x, y, std::min(x + cell, width), std::min(y + cell, height), BOARD_COLOURS[code]});
        }
    }
    return blocks;
}

inline Painter grid_painter(int cell) {
    return [cell](int x, int y) { return cell_code(x / cell, y / cell); };
}

// Where a picture lies in the frame: scaled to scaled_width x scaled_height, its top-left
// pixel at left, top (negative where it is cut).
struct Placement {
    int scaled_width, scaled_height, left, top;
};

// The frame of a picture (width x height pixels, coloured by picture) placed so, for a
// whole scaling factor either way: frame pixel x shows picture pixel (x - left) * width /
// scaled_width.
inline Painter placed(const Painter& picture, int width, int height, Placement at) {
    return [=](int x, int y) {
        const int u = x - at.left, v = y - at.top;
        if (u < 0 || v < 0 || u >= at.scaled_width || v >= at.scaled_height) return 0;
        return picture(static_cast<int>(static_cast<long>(u) * width / at.scaled_width),
                       static_cast<int>(static_cast<long>(v) * height / at.scaled_height));
    };
}

inline int code_in(const std::string& frame, int x, int y) {
    const auto byte = static_cast<unsigned char>(frame[static_cast<std::size_t>(y * (FRAME_WIDTH / 4) + x / 4)]);
    return byte >> (6 - 2 * (x % 4)) & 3;
}

inline std::string frame_of(const Painter& code_at) {
    std::string frame(FRAME_BYTES, '\0');
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            auto& byte = reinterpret_cast<unsigned char&>(frame[static_cast<std::size_t>(y * (FRAME_WIDTH / 4) + x / 4)]);
            byte = static_cast<unsigned char>(byte | code_at(x, y) << (6 - 2 * (x % 4)));
        }
    }
    return frame;
}

// True when the expected code at x, y differs from one of its eight neighbours: a pixel at
// the edge of a block, which a lossy format may blur to either side.
inline bool at_an_edge(const Painter& expected, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < FRAME_WIDTH && ny < FRAME_HEIGHT && expected(nx, ny) != expected(x, y)) return true;
        }
    }
    return false;
}

// The frame as text, a pixel as . r g y, for failure messages.
inline std::string drawn(const std::string& frame) {
    std::string text;
    for (int y = 0; y < FRAME_HEIGHT && frame.size() == FRAME_BYTES; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) text += ".rgy"[code_in(frame, x, y)];
        text += '\n';
    }
    return text;
}

// Compares a written frame with the expected one, pixel for pixel, or, when lossy, where
// the expected picture is flat (pixels at the edge of a block left out).
inline void expect_frame(const std::string& frame, const Painter& expected, bool lossy) {
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(FRAME_BYTES));
    int wrong = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            if (lossy && at_an_edge(expected, x, y)) continue;
            if (code_in(frame, x, y) != expected(x, y)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "got:\n" << drawn(frame) << "expected:\n" << drawn(frame_of(expected));
}

// Lit pixels of a colour element (1 red, 2 green) in the frame's rectangle.
inline int lit_in(const std::string& frame, int element, int x0, int y0, int x1, int y1) {
    int lit = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) lit += (code_in(frame, x, y) & element) != 0;
    }
    return lit;
}

}  // namespace picture_files
