// Reading order and shaping: the Unicode bidirectional algorithm (FriBidi) puts a line's
// characters in the order they are shown, with right-to-left scripts and the numbers and
// Latin words inside them; HarfBuzz turns each run into the font's glyphs (Arabic joining,
// ligatures, marks, kerning from the font's tables). A build without them shows every line
// left to right in stored order, a glyph for each character, as the plain layout does.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

// False in a build without HarfBuzz and FriBidi.
bool build_shapes_text();

// nullptr when this run shapes text; else why not (the build lacks them, or they cannot be
// opened), and text is laid out as a build without them lays it out.
const char* shaping_problem();

// A stretch of a line of one embedding direction and one script, in the line's codes.
struct DirectedRun {
    std::uint32_t start;
    std::uint32_t length;   // at least 1
    bool right_to_left;
    std::uint32_t script;   // HarfBuzz's script tag; 0 in a build that does not shape
};

// How a line is shown.
struct LineOrder {
    std::vector<DirectedRun> runs;   // in the order shown, left to right; none for an empty line
    bool right_to_left;              // the paragraph's direction, from its first strong character
    bool has_strong;                 // the line has a strong character (a letter) at all
};

// The runs of codes in the order they are shown, split where the direction, the script or
// the key changes (keys[i] for codes[i]: the caller's own mark, such as each character's
// font). Tabs keep the paragraph's direction.
LineOrder order_line(const std::vector<char32_t>& codes, const std::vector<std::uint16_t>& keys);

// The order of a run that does not shape: the line left to right in stored order, split
// where the keys change.
LineOrder stored_order(const std::vector<char32_t>& codes, const std::vector<std::uint16_t>& keys);

// The mirror image of a character shown right to left, such as ')' for '('; code itself
// when it has none.
char32_t mirrored_character(char32_t code);

// True for a combining mark, which belongs with the character before it.
bool is_combining_mark(char32_t code);

// HarfBuzz's font for a scalable face, kept at the face's size. nullptr for a bitmap face
// and in a build that does not shape: such faces are laid out plainly.
struct TextShaper;
TextShaper* create_shaper(FT_Face face);
void destroy_shaper(TextShaper* shaper);
// After the face's size has changed.
void resize_shaper(TextShaper* shaper);

// A glyph as shaping placed it; positions in 1/64 pixels, y upwards.
struct ShapedGlyph {
    FT_UInt index;
    std::int32_t x_advance;
    std::int32_t x_offset;
    std::int32_t y_offset;
    std::uint32_t cluster;   // the first of its characters, in the line's codes
};

// The glyphs of codes[run.start, run.start + run.length) in the order shown, the rest of
// the line given as context (for joining); glyphs is cleared first.
void shape_run(TextShaper& shaper, const std::vector<char32_t>& codes, const DirectedRun& run,
               std::vector<ShapedGlyph>& glyphs);
