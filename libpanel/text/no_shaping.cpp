// The reading order of a build without HarfBuzz and FriBidi: every line left to right in
// stored order, split only where the caller's keys change; every face is laid out plainly.
#include "libpanel/text/text_shaping.h"

bool build_shapes_text() { return false; }

const char* shaping_problem() { return "this build has no HarfBuzz and FriBidi"; }

LineOrder order_line(const std::vector<char32_t>& codes, const std::vector<std::uint16_t>& keys) {
    return stored_order(codes, keys);
}

char32_t mirrored_character(char32_t code) { return code; }

bool is_combining_mark(char32_t) { return false; }

TextShaper* create_shaper(FT_Face) { return nullptr; }

void destroy_shaper(TextShaper*) {}

void resize_shaper(TextShaper*) {}

void shape_run(TextShaper&, const std::vector<char32_t>&, const DirectedRun&, std::vector<ShapedGlyph>& glyphs) {
    glyphs.clear();
}
