// The size a text is drawn at, chosen by its ink: the rows its glyphs actually light, the
// lines stacked with at least one dark row between their ink, and the columns of its
// widest line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libpanel/text/line_plan.h"
#include "libpanel/text/text_faces.h"
#include "libpanel/text/text_layout.h"

// Below this pixel size letters stop reading: a text too wide for the board is not drawn
// smaller than this to fit, and is shown from its left edge (or scrolled) instead. At 8
// pixels the default font's capitals are 7 rows high and its small letters 5, the fewest
// that keep the three strokes of e, a and s apart; at 7 they are 5 and 4, and fill in.
constexpr int SMALLEST_READABLE_SIZE = 8;

// The lines at one size.
struct TextMeasure {
    std::vector<LineExtent> lines;
    std::int64_t widest;   // the ink columns of the widest line
    std::size_t glyphs;    // of all lines
};

// How the lines stand one above another: baselines step rows apart, the font's own line
// height when the rows allow it, closer when they do not, yet with at least one dark row
// between the ink of one line and the next.
struct LineStack {
    bool inked;            // some line has ink; nothing below counts otherwise
    std::size_t first;     // the first and last lines with ink
    std::size_t last;
    std::int64_t step;     // rows from one baseline to the next
    std::int64_t height;   // rows from the first line's ink to the last line's
};

LineStack stack_lines(const TextMeasure& measure, std::int64_t line_height, std::int64_t rows);

// Where the text has to fit: the canvas, and whether its width counts (without scrolling).
struct FitRules {
    std::int64_t columns;
    std::int64_t rows;
    bool width_counts;
};

enum FitOutcome {
    FIT_FOUND,      // faces are set to size, at which the text fits as the rules say
    FIT_TOO_TALL,   // at no size do the rows fit; size is the last tried
    FIT_FAILED,     // a glyph could not be drawn; walk says which
};

struct TextFit {
    FitOutcome outcome;
    TextSize size;
    TextMeasure measure;   // at size
    LineStack stack;
};

// The first of sizes (best first) at which the lines' ink fits the rows and, where the width
// counts, the columns; the width counts at no size at or below SMALLEST_READABLE_SIZE and
// not at the last size, which is taken when its rows fit. Sizes that the text measured at a
// larger size plainly cannot fit are passed over without laying it out.
TextFit fit_text(TextFaces& faces, const TextPlan& plan, const std::vector<TextSize>& sizes, const FitRules& rules,
                 LineWalk& walk);
