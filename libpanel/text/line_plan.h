// What a text's lines hold before any size is chosen: their characters, each one's face
// (the font asked for, or the stand-in that has it), and the runs in the order shown.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "libpanel/text/font_fallback.h"
#include "libpanel/text/text_faces.h"

// A stretch of a line laid out at once: one direction, one script, one face; or tabs.
struct TextRun {
    std::uint32_t start;     // in the line's codes
    std::uint32_t length;    // 1 to MAX_RUN_LENGTH
    bool right_to_left;
    bool tabs;               // tabs alone: each moves the pen on to the next tab stop
    std::uint32_t script;    // HarfBuzz's script tag; 0 in a build that does not shape
    std::uint16_t face;      // in the text's faces
};

// Runs are shaped at most this many characters at a time; a longer one is cut, at a space
// where there is one, so that shaping holds little memory whatever the text's length.
constexpr std::uint32_t MAX_RUN_LENGTH = 4096;

struct PlannedLine {
    std::vector<char32_t> codes;   // the line's characters, control characters other than tab left out
    std::vector<TextRun> runs;     // in the order shown, left to right
    bool right_to_left;            // the paragraph's direction, from its first strong character
    bool has_strong;               // it has a strong character (a letter) at all
};

// The characters no installed font has, the first few of them, for the warning.
constexpr int MISSING_LISTED = 8;
struct MissingGlyphs {
    char32_t codes[MISSING_LISTED];
    int listed;    // 0 to MISSING_LISTED
    bool more;     // more characters were missing than listed
};

struct TextPlan {
    std::vector<PlannedLine> lines;
    MissingGlyphs missing;   // drawn as faces[0]'s missing-glyph box
    bool right_to_left;      // the direction of the first line with a strong character
};

// Plans lines (well-formed UTF-8, no newline), adding to faces the stand-ins for the
// characters faces[0] lacks.
void plan_text(FT_Library library, const FallbackBasis& basis, const std::vector<std::string_view>& lines,
               TextFaces& faces, TextPlan& plan);
