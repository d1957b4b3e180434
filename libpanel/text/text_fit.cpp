#include "libpanel/text/text_fit.h"

#include <algorithm>

namespace {

// How far the ink at one size may stray from the ink at another scaled to it: a pixel or two
// at each edge of each line where the outlines are fitted to the pixels, a row per line for
// the dark row between lines; and along a line a sixty-fourth of a pixel per glyph where
// shaping places glyphs by their outlines' advances, up to two pixels per glyph where the
// plain layout adds up hinted advances.
constexpr double ROW_SLACK = 4, ROW_SLACK_PER_LINE = 6;
constexpr double COLUMN_SLACK = 8, SHAPED_SLACK_PER_GLYPH = 1.0 / 16, PLAIN_SLACK_PER_GLYPH = 2;

// The lines laid out in full; the glyphs each shows when glyphs is given.
bool measure_text(TextFaces& faces, const TextPlan& plan, TextMeasure& measure, LineWalk& walk,
                  std::vector<LineGlyphs>* glyphs) {
    measure = {{}, 0, 0};
    if (glyphs != nullptr) glyphs->assign(plan.lines.size(), {{}, false});
    for (std::size_t i = 0; i < plan.lines.size(); ++i) {
        const LineExtent extent =
            lay_out_line(faces, plan.lines[i], nullptr, nullptr, walk, glyphs != nullptr ? &(*glyphs)[i] : nullptr);
        if (walk.error != 0) return false;
        measure.lines.push_back(extent);
        if (extent.inked) measure.widest = std::max(measure.widest, extent.right - extent.left);
        measure.glyphs += extent.glyphs;
    }
    return true;
}

// The lines' rows alone, from the glyphs they show, where no glyph is raised: what a
// size's rows need, without laying the lines out again. False when a glyph cannot be drawn.
bool measure_rows(TextFaces& faces, const std::vector<LineGlyphs>& glyphs, TextMeasure& measure) {
    measure = {{}, 0, 0};
    for (const LineGlyphs& line : glyphs) {
        LineWalk walk = {0, 0};
        measure.lines.push_back(rows_of_glyphs(faces, line, walk));
        if (walk.error != 0) return false;
    }
    return true;
}

bool any_raised(const std::vector<LineGlyphs>& glyphs) {
    return std::any_of(glyphs.begin(), glyphs.end(), [](const LineGlyphs& line) { return line.raised; });
}

std::int64_t divided_up(std::int64_t value, std::int64_t divisor) {
    return value >= 0 ? (value + divisor - 1) / divisor : -((-value) / divisor);
}

std::int64_t divided_down(std::int64_t value, std::int64_t divisor) {
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// The text as last measured, for judging the sizes below it.
struct Reference {
    bool known;
    double pixels;
    std::int64_t height;
    std::int64_t widest;
    std::size_t glyphs;
};

bool plainly_too_big(const Reference& reference, double pixels, const FitRules& rules, bool width_counts,
                     std::size_t lines, bool shaped) {
    if (!reference.known) return false;
    const double scale = pixels / reference.pixels;
    if (static_cast<double>(reference.height) * scale - (ROW_SLACK + ROW_SLACK_PER_LINE * static_cast<double>(lines)) >
        static_cast<double>(rules.rows)) {
        return true;
    }
    const double per_glyph = shaped ? SHAPED_SLACK_PER_GLYPH : PLAIN_SLACK_PER_GLYPH;
    return width_counts && static_cast<double>(reference.widest) * scale -
                                   (COLUMN_SLACK + per_glyph * static_cast<double>(reference.glyphs)) >
                               static_cast<double>(rules.columns);
}

}  // namespace

LineStack stack_lines(const TextMeasure& measure, std::int64_t line_height, std::int64_t rows) {
    LineStack stack = {false, 0, 0, line_height, 0};
    std::int64_t least_step = 1;
    for (std::size_t i = 0; i < measure.lines.size(); ++i) {
        const LineExtent& line = measure.lines[i];
        if (!line.inked) continue;
        if (stack.inked) {
            // One dark row at least between the ink of the line above and this one's.
            const LineExtent& above = measure.lines[stack.last];
            const auto lines_apart = static_cast<std::int64_t>(i - stack.last);
            least_step = std::max(least_step, divided_up(above.bottom - line.top + 1, lines_apart));
        } else {
            stack.first = i;
        }
        stack.inked = true;
        stack.last = i;
    }
    if (!stack.inked) return stack;
    const LineExtent& first = measure.lines[stack.first];
    const LineExtent& last = measure.lines[stack.last];
    const std::int64_t ink_of_ends = last.bottom - first.top;
    const auto steps = static_cast<std::int64_t>(stack.last - stack.first);
    if (steps > 0) {
        const std::int64_t fitting_step = divided_down(rows - ink_of_ends, steps);
        stack.step = std::max(least_step, std::min(line_height, fitting_step));
    }
    stack.height = steps * stack.step + ink_of_ends;
    return stack;
}

TextFit fit_text(TextFaces& faces, const TextPlan& plan, const std::vector<TextSize>& sizes, const FitRules& rules,
                 LineWalk& walk) {
    TextFit fit = {FIT_TOO_TALL, sizes.back(), {}, {}};
    Reference reference = {false, 0, 0, 0, 0};
    const bool shaped = faces.faces[0].shaper != nullptr;
    std::vector<LineGlyphs> glyphs;   // from the first size laid out in full
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const TextSize& size = sizes[k];
        const bool last = k + 1 == sizes.size();
        const bool width_counts = rules.width_counts && size.pixels > SMALLEST_READABLE_SIZE && !last;
        if (size.strike < 0 && plainly_too_big(reference, size.pixels, rules, width_counts, plan.lines.size(), shaped)) {
            continue;
        }
        if (!set_text_size(faces, size)) continue;
        TextMeasure measure;
        // Where only the rows count, they are judged from the glyphs first, and the lines
        // laid out in full only at the size that fits.
        if (!width_counts && reference.known && !any_raised(glyphs) && measure_rows(faces, glyphs, measure)) {
            const std::int64_t height = stack_lines(measure, faces.line_height, rules.rows).height;
            if (height > rules.rows) {
                reference.pixels = size.pixels;
                reference.height = height;
                continue;
            }
        }
        if (!measure_text(faces, plan, measure, walk, reference.known ? nullptr : &glyphs)) {
            fit.outcome = FIT_FAILED;
            return fit;
        }
        const LineStack stack = stack_lines(measure, faces.line_height, rules.rows);
        reference = {true, size.pixels, stack.height, measure.widest, measure.glyphs};
        fit = {FIT_TOO_TALL, size, std::move(measure), stack};
        if (stack.height <= rules.rows && (!width_counts || fit.measure.widest <= rules.columns)) {
            fit.outcome = FIT_FOUND;
            return fit;
        }
    }
    // Nothing fits: fit names the last size laid out in full.
    return fit;
}
