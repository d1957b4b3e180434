// What a text drawn in a bitmap font must look like, composed from the font's own BDF: each
// glyph's bitmap at the place its metrics give (DWIDTH advances the pen, BBX places the
// bitmap from the origin and the baseline), the lines stacked and centred by their ink (the
// pixels they light) as panelpush stacks them: baselines FONT_ASCENT + FONT_DESCENT apart
// where the 32 rows allow it, closer where they do not, with at least one dark row between
// the ink of one line and the next. Read from the BDF text itself, not through FreeType.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bdf_oracle {

struct Glyph {
    int advance = 0;
    int width = 0, height = 0, x = 0, y = 0;   // BBX
    std::vector<std::string> rows;             // hexadecimal, as in the file
    bool lit(int column, int row) const {
        const std::string& hex = rows[static_cast<std::size_t>(row)];
        const std::size_t digit = static_cast<std::size_t>(column / 4);
        if (digit >= hex.size()) return false;
        const int value = std::stoi(hex.substr(digit, 1), nullptr, 16);
        return (value & (8 >> (column % 4))) != 0;
    }
};

struct Font {
    int ascent = 0, descent = 0;
    long default_char = -1;
    std::map<long, Glyph> glyphs;
};

inline Font parse(const std::string& text) {
    Font font;
    std::istringstream lines(text);
    Glyph glyph;
    long code = -1;
    bool in_bitmap = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (in_bitmap && keyword != "ENDCHAR") {
            glyph.rows.push_back(keyword);
        } else if (keyword == "FONT_ASCENT") {
            words >> font.ascent;
        } else if (keyword == "FONT_DESCENT") {
            words >> font.descent;
        } else if (keyword == "DEFAULT_CHAR") {
            words >> font.default_char;
        } else if (keyword == "STARTCHAR") {
            glyph = Glyph();
            code = -1;
        } else if (keyword == "ENCODING") {
            words >> code;
        } else if (keyword == "DWIDTH") {
            words >> glyph.advance;
        } else if (keyword == "BBX") {
            words >> glyph.width >> glyph.height >> glyph.x >> glyph.y;
        } else if (keyword == "BITMAP") {
            in_bitmap = true;
        } else if (keyword == "ENDCHAR") {
            in_bitmap = false;
            if (code >= 0) font.glyphs[code] = glyph;
        }
    }
    return font;
}

// Well-formed UTF-8 as code points.
inline std::vector<char32_t> characters_of(const std::string& text) {
    std::vector<char32_t> codes;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (int i = 1; i < length; ++i) code = code << 6 | (static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]) & 0x3f);
        codes.push_back(code);
        at += static_cast<std::size_t>(length);
    }
    return codes;
}

struct Placed {
    const Glyph* glyph;
    int origin;
};

// The glyphs of one line at their origins: a tab goes to the next stop of eight spaces, other
// control characters draw nothing, a character the font lacks is its default character.
inline std::vector<Placed> place_line(const Font& font, const std::vector<char32_t>& line, int& pen) {
    std::vector<Placed> placed;
    const auto space = font.glyphs.find(' ');
    const int tab = 8 * (space != font.glyphs.end() ? space->second.advance : 1);
    pen = 0;
    for (char32_t code : line) {
        if (code == '\t') {
            pen = (pen / tab + 1) * tab;
            continue;
        }
        if (code < 0x20 || (code >= 0x7f && code < 0xa0)) continue;
        auto found = font.glyphs.find(static_cast<long>(code));
        if (found == font.glyphs.end()) found = font.glyphs.find(font.default_char);
        if (found == font.glyphs.end()) continue;
        placed.push_back({&found->second, pen});
        pen += found->second.advance;
    }
    return placed;
}

// The lit pixels of a line: a box in columns from the line's start and rows from the
// baseline (down), empty when nothing is lit.
struct Ink {
    bool lit = false;
    int left = 0, right = 0, top = 0, bottom = 0;
    void add(int x, int y) {
        if (!lit) {
            *this = {true, x, x + 1, y, y + 1};
            return;
        }
        left = std::min(left, x), right = std::max(right, x + 1), top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
};

inline Ink ink_of(const std::vector<Placed>& line) {
    Ink ink;
    for (const Placed& p : line) {
        const Glyph& g = *p.glyph;
        for (int r = 0; r < g.height; ++r) {
            for (int c = 0; c < g.width; ++c) {
                if (g.lit(c, r)) ink.add(p.origin + g.x + c, r - (g.y + g.height));
            }
        }
    }
    return ink;
}

// Rows of the picture, '.' for dark and colour_letter for lit.
inline std::vector<std::string> picture(const Font& font, const std::string& text, char colour_letter, bool scroll) {
    std::vector<std::vector<char32_t>> lines(1);
    for (char32_t code : characters_of(text)) {
        if (code == '\n') {
            lines.emplace_back();
        } else {
            lines.back().push_back(code);
        }
    }
    std::vector<std::vector<Placed>> laid;
    std::vector<Ink> inks;
    int widest = 0;
    for (const auto& line : lines) {
        int pen = 0;
        laid.push_back(place_line(font, line, pen));
        inks.push_back(ink_of(laid.back()));
        if (inks.back().lit) widest = std::max(widest, inks.back().right - inks.back().left);
    }
    const int text_columns = (widest + 3) / 4 * 4;
    const int first = scroll ? 80 : 0;
    const int width = scroll ? 80 + text_columns : std::max(80, text_columns);
    std::vector<std::string> rows(32, std::string(static_cast<std::size_t>(width), '.'));
    // The lines with ink, and the least step between baselines that keeps a dark row between them.
    std::vector<int> inked;
    int least_step = 1;
    for (int i = 0; i < static_cast<int>(inks.size()); ++i) {
        if (!inks[static_cast<std::size_t>(i)].lit) continue;
        if (!inked.empty()) {
            const int apart = i - inked.back();
            const int needed = inks[static_cast<std::size_t>(inked.back())].bottom - inks[static_cast<std::size_t>(i)].top + 1;
            least_step = std::max(least_step, (needed + apart - 1) / apart);
        }
        inked.push_back(i);
    }
    if (inked.empty()) return rows;
    const Ink& top_ink = inks[static_cast<std::size_t>(inked.front())];
    const Ink& bottom_ink = inks[static_cast<std::size_t>(inked.back())];
    const int steps = inked.back() - inked.front();
    const int ends = bottom_ink.bottom - top_ink.top;
    int step = font.ascent + font.descent;
    if (steps > 0) {
        const int room = 32 - ends;
        const int fitting = room >= 0 ? room / steps : -((-room + steps - 1) / steps);
        step = std::max(least_step, std::min(step, fitting));
    }
    const int height = steps * step + ends;
    const int first_baseline = (32 - height) / 2 - top_ink.top;
    for (int i : inked) {
        const Ink& ink = inks[static_cast<std::size_t>(i)];
        const int start = first + (width - first - (ink.right - ink.left)) / 2 - ink.left;
        const int baseline = first_baseline + (i - inked.front()) * step;
        for (const Placed& p : laid[static_cast<std::size_t>(i)]) {
            const Glyph& g = *p.glyph;
            for (int r = 0; r < g.height; ++r) {
                for (int c = 0; c < g.width; ++c) {
                    const int x = start + p.origin + g.x + c, y = baseline - (g.y + g.height) + r;
                    if (g.lit(c, r) && x >= 0 && x < width && y >= 0 && y < 32) {
                        rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = colour_letter;
                    }
                }
            }
        }
    }
    return rows;
}

}  // namespace bdf_oracle
