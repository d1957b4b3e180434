#include "libpanel/text/text_picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libpanel/report/report.h"
#include "libpanel/text/font_choice.h"
#include "libpanel/text/font_lookup.h"
#include "libpanel/text/font_reader.h"
#include "libpanel/text/glyph_drawing.h"
#include "libpanel/text/text_layout.h"
#include "libpanel/text/utf8_text.h"

namespace {

// The lines of a text, split at its newlines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

// The text of -t -: all of standard input, its final newline dropped. False after the message.
bool read_standard_input(std::string& text) {
    char block[65536];
    for (std::size_t count; (count = std::fread(block, 1, sizeof block, stdin)) > 0;) {
        if (text.size() + count > static_cast<std::size_t>(MAX_TEXT_BYTES)) {
            report(REPORT_ERROR, "Text on standard input is longer than %ld bytes.\n", MAX_TEXT_BYTES);
            return false;
        }
        text.append(block, count);
    }
    if (std::ferror(stdin)) {
        report_system_error("read(stdin)");
        return false;
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return true;
}

// The font file that the choice names, through fontconfig for a name. False after the message.
bool locate_font(const FontChoice& choice, std::string& file, int& index) {
    if (choice.is_file) {
        file = choice.name;
        index = 0;
        return true;
    }
    FoundFont found;
    std::string problem;
    if (!find_font(choice.name.c_str(), found, problem)) {
        report(REPORT_ERROR, "Font `%s' cannot be found: %s.\n", choice.name.c_str(), problem.c_str());
        return false;
    }
    file = found.file;
    index = found.index;
    return true;
}

// The open face at the size for line_count lines, and the file it was opened from in
// font_file (if given). nullptr after the message.
FT_Face open_text_font(FT_Library library, const char* font_name, int line_count, TextFont& font,
                       std::string* font_file) {
    FontChoice choice;
    if (!parse_font_choice(font_name, choice)) {
        report(REPORT_ERROR, "Font `%s' is no font file or fontconfig name.\n", font_name);
        return nullptr;
    }
    std::string file;
    int index = 0;
    if (!locate_font(choice, file, index)) return nullptr;
    if (font_file != nullptr) *font_file = file;
    FontProblem problem = {};
    FT_Face face = open_font_file(library, file.c_str(), index, &problem);
    if (face == nullptr) {
        report(REPORT_ERROR, "Font `%s' cannot be %s: %s.\n", font_name, problem.from_system ? "opened" : "read",
                     problem.reason);
        return nullptr;
    }
    select_font_encoding(face);
    if (!size_text_font(face, choice.pixel_size, line_count, font)) {
        report(REPORT_ERROR, "%d lines of %d rows do not fit in %d rows.\n", line_count, font.line_height, FRAME_HEIGHT);
        FT_Done_Face(face);
        return nullptr;
    }
    return face;
}

struct LineDrawing {
    PackedImage* picture;
    std::int64_t start;   // the picture's column of the line's start
    int baseline;         // the picture's row of the line's baseline
    PixelCode colour;
};

void draw_visited_glyph(void* context, const DrawnGlyph& glyph, std::int64_t origin) {
    const LineDrawing& line = *static_cast<const LineDrawing*>(context);
    draw_glyph(*line.picture, glyph.bitmap, line.start + origin + glyph.left, line.baseline - glyph.top, line.colour);
}

bool report_walk(const char* font_name, const LineWalk& walk) {
    if (walk.error == 0) return true;
    report(REPORT_ERROR, "Font `%s' cannot be read: the glyph of U+%04X: %s.\n", font_name, static_cast<unsigned>(walk.code),
                 font_error_text(walk.error));
    return false;
}

void report_missing(const char* font_name, const MissingGlyphs& missing) {
    if (missing.listed == 0) return;
    report(REPORT_ERROR, "Font `%s' has no glyph for", font_name);
    for (int i = 0; i < missing.listed; ++i) report(REPORT_ERROR, "%s U+%04X", i == 0 ? "" : ",", static_cast<unsigned>(missing.codes[i]));
    report(REPORT_ERROR, "%s; drawn as its missing-glyph box.\n", missing.more ? ", ..." : "");
}

// What the lines take: each line's extent, measured by a walk that draws nothing.
struct TextExtent {
    std::vector<LineExtent> lines;
    std::int64_t width;   // of the widest line
};

bool measure_lines(TextFont& font, const char* font_name, const std::vector<std::string_view>& lines,
                   TextExtent& extent, MissingGlyphs& missing) {
    extent.width = 0;
    for (std::string_view line : lines) {
        LineWalk walk = {0, 0};
        const LineExtent line_extent = walk_line(font, line, nullptr, nullptr, &missing, walk);
        if (!report_walk(font_name, walk)) return false;
        extent.lines.push_back(line_extent);
        extent.width = std::max(extent.width, line_extent.right - line_extent.left);
    }
    return true;
}

std::int64_t rounded_to_bytes(std::int64_t width) { return (width + PIXELS_PER_BYTE - 1) / PIXELS_PER_BYTE * PIXELS_PER_BYTE; }

// Draws the measured lines, each centred in the columns from first to the picture's right
// edge, the block of lines centred in the 32 rows.
bool draw_lines(TextFont& font, const char* font_name, const std::vector<std::string_view>& lines,
                const TextExtent& extent, std::int64_t first, PackedImage& picture, PixelCode colour) {
    const int line_count = static_cast<int>(lines.size());
    const int top = (FRAME_HEIGHT - line_count * font.line_height) / 2;
    for (int i = 0; i < line_count; ++i) {
        const LineExtent& line = extent.lines[static_cast<std::size_t>(i)];
        const std::int64_t width = line.right - line.left;
        LineDrawing drawing = {&picture, first + (picture.width - first - width) / 2 - line.left,
                               top + i * font.line_height + font.ascent, colour};
        LineWalk walk = {0, 0};
        walk_line(font, lines[static_cast<std::size_t>(i)], draw_visited_glyph, &drawing, nullptr, walk);
        if (!report_walk(font_name, walk)) return false;
    }
    return true;
}

// The picture of lines in the open face. nullptr after the message.
PackedImage* draw_in_face(TextFont& font, const char* font_name, const std::vector<std::string_view>& lines,
                          PixelCode colour, bool scroll) {
    TextExtent extent;
    MissingGlyphs missing = {{}, 0, false};
    if (!measure_lines(font, font_name, lines, extent, missing)) return nullptr;
    // With scroll the text comes in from the right edge of a dark board; without, it is
    // centred in the frame or shown from its left edge.
    const std::int64_t text_columns = rounded_to_bytes(extent.width);
    const std::int64_t first = scroll ? FRAME_WIDTH : 0;
    const std::int64_t width = scroll ? FRAME_WIDTH + text_columns : std::max<std::int64_t>(FRAME_WIDTH, text_columns);
    if (width > MAX_TEXT_COLUMNS) {
        report(REPORT_ERROR, "The text's picture would be %lld columns wide, more than %ld.\n",
                     static_cast<long long>(width), MAX_TEXT_COLUMNS);
        return nullptr;
    }
    PackedImage* picture = create_image(static_cast<std::int32_t>(width), FRAME_HEIGHT);
    if (picture == nullptr) return nullptr;
    if (!draw_lines(font, font_name, lines, extent, first, *picture, colour)) {
        release_image(picture);
        return nullptr;
    }
    report_missing(font_name, missing);
    return picture;
}

}  // namespace

bool build_draws_text() { return true; }

bool font_option_is_valid(const char* value) {
    FontChoice choice;
    return parse_font_choice(value, choice);
}

PackedImage* draw_text(std::string_view text, const char* font, PixelCode colour, bool scroll, std::string* font_file) {
    const std::size_t bad = first_bad_utf8_byte(text);
    if (bad < text.size()) {
        report(REPORT_ERROR, "The text is not UTF-8: byte %zu (0x%02x) begins no character.\n", bad,
                     static_cast<unsigned char>(text[bad]));
        return nullptr;
    }
    // A line is at least one row high.
    const std::size_t line_count = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (line_count > FRAME_HEIGHT) {
        report(REPORT_ERROR, "%zu lines do not fit in %d rows at any size.\n", line_count, FRAME_HEIGHT);
        return nullptr;
    }
    const std::vector<std::string_view> lines = lines_of(text);
    const char* font_name = font != nullptr ? font : DEFAULT_FONT;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        report(REPORT_ERROR, "FreeType cannot start.\n");
        return nullptr;
    }
    TextFont text_font = {nullptr, 0, 0, 0, {}, 0};
    PackedImage* picture = nullptr;
    FT_Face face = open_text_font(library, font_name, static_cast<int>(lines.size()), text_font, font_file);
    if (face != nullptr) {
        picture = draw_in_face(text_font, font_name, lines, colour, scroll);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return picture;
}

PackedImage* draw_text_picture(const TextRequest& request, bool scroll, std::string* font_file) {
    if (std::strcmp(request.text, "-") != 0) {
        return draw_text(request.text, request.font, request.colour, scroll, font_file);
    }
    std::string text;
    if (!read_standard_input(text)) return nullptr;
    return draw_text(text, request.font, request.colour, scroll, font_file);
}
