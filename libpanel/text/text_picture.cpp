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
#include "libpanel/text/line_plan.h"
#include "libpanel/text/text_faces.h"
#include "libpanel/text/text_fit.h"
#include "libpanel/text/text_layout.h"
#include "libpanel/text/text_shaping.h"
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

// The open face of the font that -f names (the default without it), and the file it is in.
// nullptr after the message.
FT_Face open_text_font(FT_Library library, const char* font_name, FontChoice& choice, std::string& file, int& index) {
    if (!parse_font_choice(font_name, choice)) {
        report(REPORT_ERROR, "Font `%s' is no font file or fontconfig name.\n", font_name);
        return nullptr;
    }
    if (!locate_font(choice, file, index)) return nullptr;
    FontProblem problem = {};
    FT_Face face = open_font_file(library, file.c_str(), index, &problem);
    if (face == nullptr) {
        report(REPORT_ERROR, "Font `%s' cannot be %s: %s.\n", font_name, problem.from_system ? "opened" : "read",
                     problem.reason);
        return nullptr;
    }
    select_font_encoding(face);
    return face;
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

// A bitmap font has its own sizes only; a size asked for that it lacks is said once.
void report_bitmap_size(const char* font_name, double asked, const std::vector<TextSize>& sizes) {
    if (asked <= 0 || sizes.size() != 1 || sizes[0].strike < 0 || sizes[0].pixels == asked) return;
    report(REPORT_ERROR, "Font `%s' is a bitmap font: drawn at its own %g pixels, not %g.\n", font_name,
           sizes[0].pixels, asked);
}

// The text at the size chosen for it. False after the message when it fits at none.
bool fit_or_report(TextFaces& faces, const char* font_name, const TextPlan& plan, const std::vector<TextSize>& sizes,
                   TextCanvas canvas, TextUse use, TextFit& fit) {
    LineWalk walk = {0, 0};
    fit = fit_text(faces, plan, sizes, {canvas.width, canvas.height, use != TEXT_SCROLLED}, walk);
    if (fit.outcome == FIT_FAILED) return report_walk(font_name, walk);
    if (fit.outcome == FIT_TOO_TALL) {
        if (sizes.size() == 1 && !fit.measure.lines.empty()) {
            report(REPORT_ERROR, "The text's ink is %lld rows high at %g pixels; there are %d rows.\n",
                   static_cast<long long>(fit.stack.height), fit.size.pixels, canvas.height);
        } else {
            report(REPORT_ERROR, "%zu lines do not fit in %d rows at any size.\n", plan.lines.size(), canvas.height);
        }
        return false;
    }
    return true;
}

// A text too wide for the canvas unless scrolled is said once: shown from its left edge, or
// refused for a file (false).
bool report_too_wide(const TextFit& fit, TextCanvas canvas, TextUse use) {
    if (use == TEXT_SCROLLED || fit.measure.widest <= canvas.width) return true;
    report(REPORT_ERROR, "The text is %lld columns wide, more than the %d there are; -s scrolls it.\n",
           static_cast<long long>(fit.measure.widest), canvas.width);
    return use != TEXT_IN_FILE;
}

std::int64_t rounded_to_bytes(std::int64_t width) { return (width + PIXELS_PER_BYTE - 1) / PIXELS_PER_BYTE * PIXELS_PER_BYTE; }

// Where the text goes in the picture: the columns its lines are centred in.
struct TextArea {
    std::int64_t width;   // of the picture
    std::int64_t start;   // the first column of the text's part
    std::int64_t columns;
};

// Scrolled, the text comes after a dark canvas, or before it when it reads right to left;
// else the picture is the canvas, or the text where it is wider.
TextArea text_area(const TextFit& fit, TextCanvas canvas, TextUse use, bool right_to_left) {
    const std::int64_t text_columns = fit.stack.inked ? rounded_to_bytes(fit.measure.widest) : 0;
    if (use == TEXT_SCROLLED) return {canvas.width + text_columns, right_to_left ? 0 : canvas.width, text_columns};
    const std::int64_t width = std::max<std::int64_t>(canvas.width, text_columns);
    return {width, 0, width};
}

struct LineDrawing {
    PackedImage* picture;
    std::int64_t start;   // the picture's column of the line's start
    std::int64_t baseline;
    PixelCode colour;
};

void draw_visited_glyph(void* context, const DrawnGlyph& glyph, std::int64_t left, std::int64_t top) {
    const LineDrawing& line = *static_cast<const LineDrawing*>(context);
    draw_glyph(*line.picture, glyph.bitmap, line.start + left, line.baseline + top, line.colour);
}

// Draws the lines that have ink, stacked as measured, the block centred in the rows by its
// ink and each line in the area's columns.
bool draw_lines(TextFaces& faces, const char* font_name, const TextPlan& plan, const TextFit& fit, const TextArea& area,
                PackedImage& picture, PixelCode colour) {
    if (!fit.stack.inked) return true;
    const std::int64_t top = (picture.height - fit.stack.height) / 2;
    const std::int64_t first_baseline = top - fit.measure.lines[fit.stack.first].top;
    for (std::size_t i = fit.stack.first; i <= fit.stack.last; ++i) {
        const LineExtent& line = fit.measure.lines[i];
        if (!line.inked) continue;
        LineDrawing drawing = {&picture, area.start + (area.columns - (line.right - line.left)) / 2 - line.left,
                               first_baseline + static_cast<std::int64_t>(i - fit.stack.first) * fit.stack.step, colour};
        LineWalk walk = {0, 0};
        lay_out_line(faces, plan.lines[i], draw_visited_glyph, &drawing, walk);
        if (!report_walk(font_name, walk)) return false;
    }
    return true;
}

// The picture of the planned text in the faces. nullptr after the message.
PackedImage* draw_in_faces(TextFaces& faces, const char* font_name, const TextPlan& plan, const std::vector<TextSize>& sizes,
                           PixelCode colour, TextCanvas canvas, TextUse use) {
    TextFit fit;
    if (!fit_or_report(faces, font_name, plan, sizes, canvas, use, fit)) return nullptr;
    const TextArea area = text_area(fit, canvas, use, plan.right_to_left);
    if (area.width > MAX_TEXT_COLUMNS) {
        report(REPORT_ERROR, "The text's picture would be %lld columns wide, more than %ld.\n",
                     static_cast<long long>(area.width), MAX_TEXT_COLUMNS);
        return nullptr;
    }
    if (!report_too_wide(fit, canvas, use)) return nullptr;
    PackedImage* picture = create_image(static_cast<std::int32_t>(area.width), canvas.height);
    if (picture == nullptr) return nullptr;
    if (!draw_lines(faces, font_name, plan, fit, area, *picture, colour)) {
        release_image(picture);
        return nullptr;
    }
    report_missing(font_name, plan.missing);
    return picture;
}

bool is_drawable_canvas(TextCanvas canvas) {
    return canvas.width > 0 && canvas.width % PIXELS_PER_BYTE == 0 && canvas.width <= MAX_TEXT_COLUMNS &&
           canvas.height > 0 && canvas.height <= MAX_CANVAS_ROWS;
}

// The picture of lines in the font, through an open FreeType. nullptr after the message.
PackedImage* draw_lines_in_font(FT_Library library, const std::vector<std::string_view>& lines, const char* font_name,
                                PixelCode colour, TextCanvas canvas, TextUse use, bool& right_to_left,
                                std::string* font_file) {
    FontChoice choice;
    std::string file;
    int index = 0;
    FT_Face face = open_text_font(library, font_name, choice, file, index);
    if (face == nullptr) return nullptr;
    if (font_file != nullptr) *font_file = file;
    TextFaces faces = {{}, {0, -1}, 0, 0, {}, 0};
    add_text_face(faces, face);
    // A build that shapes text says so when this run cannot.
    if (build_shapes_text() && shaping_problem() != nullptr) {
        report(REPORT_ERROR, "Text is drawn left to right, unshaped: %s.\n", shaping_problem());
    }
    TextPlan plan;
    plan_text(library, {choice.is_file ? nullptr : choice.name.c_str(), face, file.c_str(), index}, lines, faces, plan);
    right_to_left = plan.right_to_left;
    // Sizes up to twice the rows: a text without descenders or capitals stands taller than its em.
    const std::vector<TextSize> sizes = text_sizes(face, choice.pixel_size, 2 * canvas.height);
    report_bitmap_size(font_name, choice.pixel_size, sizes);
    PackedImage* picture = draw_in_faces(faces, font_name, plan, sizes, colour, canvas, use);
    close_text_faces(faces);
    return picture;
}

}  // namespace

bool build_draws_text() { return true; }

bool font_option_is_valid(const char* value) {
    FontChoice choice;
    return parse_font_choice(value, choice);
}

TextPicture draw_text(std::string_view text, const char* font, PixelCode colour, TextCanvas canvas, TextUse use,
                      std::string* font_file) {
    if (!is_drawable_canvas(canvas)) {
        report(REPORT_ERROR, "Text is not drawn on a canvas of %d x %d pixels.\n", canvas.width, canvas.height);
        return {nullptr, false};
    }
    const std::size_t bad = first_bad_utf8_byte(text);
    if (bad < text.size()) {
        report(REPORT_ERROR, "The text is not UTF-8: byte %zu (0x%02x) begins no character.\n", bad,
                     static_cast<unsigned char>(text[bad]));
        return {nullptr, false};
    }
    // A line is at least one row high.
    const std::size_t line_count = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (line_count > static_cast<std::size_t>(canvas.height)) {
        report(REPORT_ERROR, "%zu lines do not fit in %d rows at any size.\n", line_count, canvas.height);
        return {nullptr, false};
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        report(REPORT_ERROR, "FreeType cannot start.\n");
        return {nullptr, false};
    }
    TextPicture picture = {nullptr, false};
    picture.image = draw_lines_in_font(library, lines_of(text), font != nullptr ? font : DEFAULT_FONT, colour, canvas, use,
                                       picture.right_to_left, font_file);
    FT_Done_FreeType(library);
    return picture;
}

TextPicture draw_text_picture(const TextRequest& request, TextCanvas canvas, TextUse use, std::string* font_file) {
    if (std::strcmp(request.text, "-") != 0) {
        return draw_text(request.text, request.font, request.colour, canvas, use, font_file);
    }
    std::string text;
    if (!read_standard_input(text)) return {nullptr, false};
    return draw_text(text, request.font, request.colour, canvas, use, font_file);
}
