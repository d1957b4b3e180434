// The text renderer's tests' ways of looking at a drawing: the picture as rows of letters,
// and its ink.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "libpanel/text/text_picture.h"
#include "tests/support/run_program.h"

namespace text_drawing {

constexpr char DEJAVU_BOLD[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr char DEJAVU_SANS[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The rows of a picture: '.' dark, 'r', 'g', 'y' lit.
inline std::vector<std::string> rows_of(const PackedImage& picture) {
    static constexpr char LETTERS[] = ".rgy";
    std::vector<std::string> rows;
    for (int y = 0; y < picture.height; ++y) {
        std::string row;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t byte = picture.pixels[static_cast<std::size_t>(y) * row_bytes(picture) + static_cast<std::size_t>(x / 4)];
            row += LETTERS[(byte >> (6 - 2 * (x % 4))) & 3];
        }
        rows.push_back(row);
    }
    return rows;
}

struct Drawn {
    std::vector<std::string> rows;   // empty when nothing was drawn
    std::string err;                 // what the renderer said
    bool right_to_left = false;
};

inline Drawn draw(const std::string& text, const std::string& font, PixelCode colour = PIXEL_RED, TextUse use = TEXT_SHOWN,
                  TextCanvas canvas = BOARD_CANVAS) {
    testing::internal::CaptureStderr();
    const TextPicture picture = draw_text(text, font.empty() ? nullptr : font.c_str(), colour, canvas, use);
    Drawn drawn = {{}, testing::internal::GetCapturedStderr(), picture.right_to_left};
    if (picture.image != nullptr) {
        drawn.rows = rows_of(*picture.image);
        release_image(picture.image);
    }
    return drawn;
}

inline std::string sized(const std::string& font, int pixels) { return font + ":pixelsize=" + std::to_string(pixels); }

// The lit pixels of rows within their bounding box, '#' lit; empty without ink.
inline std::vector<std::string> ink_of(const std::vector<std::string>& rows) {
    std::size_t top = rows.size(), bottom = 0, left = std::string::npos, right = 0;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const std::size_t first = rows[y].find_first_not_of('.');
        if (first == std::string::npos) continue;
        top = std::min(top, y);
        bottom = y + 1;
        left = std::min(left, first);
        right = std::max(right, rows[y].find_last_not_of('.') + 1);
    }
    std::vector<std::string> ink;
    for (std::size_t y = top; y < bottom; ++y) {
        std::string row = rows[y].substr(left, right - left);
        for (char& c : row) c = c == '.' ? '.' : '#';
        ink.push_back(row);
    }
    return ink;
}

// Where the ink lies in the rows: its box.
struct InkBox {
    std::size_t top, bottom, left, right;   // [top, bottom) x [left, right)
};
inline InkBox ink_box(const std::vector<std::string>& rows) {
    InkBox box = {rows.size(), 0, std::string::npos, 0};
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const std::size_t first = rows[y].find_first_not_of('.');
        if (first == std::string::npos) continue;
        box = {std::min(box.top, y), y + 1, std::min(box.left, first), std::max(box.right, rows[y].find_last_not_of('.') + 1)};
    }
    return box;
}

inline std::string shell_output(const std::string& command) {
    ProgramOptions options;
    options.own_network = false;
    ProgramResult result = run_program({"/bin/sh", "-c", command}, options);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.err;
    return result.out;
}

inline std::string shown(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

}  // namespace text_drawing
