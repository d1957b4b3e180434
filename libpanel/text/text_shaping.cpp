// Reading order through FriBidi, scripts and shaping through HarfBuzz, both opened when a
// text is first shaped; where they cannot be, lines are shown in stored order, unshaped.
#include "libpanel/text/text_shaping.h"

#include <algorithm>
#include <cstddef>

#include "libpanel/text/shaping_libraries.h"

namespace {

// Punctuation that comes in pairs, each opening character before its closing one: a closing
// character takes the script of the text its opening one stands in.
constexpr char32_t PAIRED_PUNCTUATION[][2] = {
    {U'(', U')'},           {U'<', U'>'},           {U'[', U']'},           {U'{', U'}'},
    {U'\u00AB', U'\u00BB'}, {U'\u2018', U'\u2019'}, {U'\u201C', U'\u201D'}, {U'\u2039', U'\u203A'},
    {U'\u3008', U'\u3009'}, {U'\u300A', U'\u300B'}, {U'\u300C', U'\u300D'}, {U'\u300E', U'\u300F'},
    {U'\u3010', U'\u3011'}, {U'\u3014', U'\u3015'}, {U'\u3016', U'\u3017'}, {U'\u3018', U'\u3019'},
    {U'\u301A', U'\u301B'},
};
constexpr int PAIR_COUNT = sizeof PAIRED_PUNCTUATION / sizeof PAIRED_PUNCTUATION[0];
// Open pairs remembered at once; deeper nesting takes the script before it.
constexpr std::size_t MAX_OPEN_PAIRS = 64;

// The pair that code opens (side 0) or closes (side 1); -1 when it is none.
int pair_of(char32_t code, int side) {
    for (int pair = 0; pair < PAIR_COUNT; ++pair) {
        if (PAIRED_PUNCTUATION[pair][side] == code) return pair;
    }
    return -1;
}

bool is_shared_script(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

struct OpenPair {
    int pair;
    hb_script_t script;
};

// The script of a character that belongs to none (digits, punctuation, spaces, marks): that
// of the text before it, a closing character that of its opening one.
hb_script_t shared_script(char32_t code, hb_script_t before, std::vector<OpenPair>& open) {
    const int opening = pair_of(code, 0);
    if (opening >= 0) {
        if (open.size() < MAX_OPEN_PAIRS) open.push_back({opening, before});
        return before;
    }
    const int closing = pair_of(code, 1);
    if (closing < 0) return before;
    while (!open.empty() && open.back().pair != closing) open.pop_back();
    if (open.empty()) return before;
    const hb_script_t script = open.back().script;
    open.pop_back();
    return script;
}

// Every character's script, those that belong to none resolved from their neighbours: the
// text before them, or at the line's start the text after them.
std::vector<hb_script_t> resolved_scripts(const ShapingLibraries& libraries, const std::vector<char32_t>& codes) {
    hb_unicode_funcs_t* unicode = libraries.unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(codes.size(), HB_SCRIPT_COMMON);
    std::vector<OpenPair> open;
    hb_script_t last = HB_SCRIPT_INVALID;   // until the first character of a script of its own
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const hb_script_t own = libraries.unicode_script(unicode, codes[i]);
        if (!is_shared_script(own)) {
            if (last == HB_SCRIPT_INVALID) std::fill(scripts.begin(), scripts.begin() + static_cast<long>(i), own);
            scripts[i] = last = own;
        } else if (last != HB_SCRIPT_INVALID) {
            scripts[i] = last = shared_script(codes[i], last, open);
        }
    }
    return scripts;
}

// A run with its embedding level, while the runs are reordered.
struct LeveledRun {
    DirectedRun run;
    FriBidiLevel level;
};

// L2 of the bidirectional algorithm on runs: from the highest level down to 1, every
// sequence of runs at that level or above is reversed.
std::vector<DirectedRun> reordered(std::vector<LeveledRun> runs) {
    FriBidiLevel highest = 0;
    for (const LeveledRun& run : runs) highest = std::max(highest, run.level);
    for (FriBidiLevel level = highest; level > 0; --level) {
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < runs.size() && runs[end].level >= level) ++end;
            std::reverse(runs.begin() + static_cast<long>(i), runs.begin() + static_cast<long>(end));
            i = end;
        }
    }
    std::vector<DirectedRun> shown;
    shown.reserve(runs.size());
    for (const LeveledRun& run : runs) shown.push_back(run.run);
    return shown;
}

bool is_strong(FriBidiCharType type) {
    return type == FRIBIDI_TYPE_LTR || type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL;
}

}  // namespace

struct TextShaper {
    hb_font_t* font;
    hb_buffer_t* buffer;
};

bool build_shapes_text() { return true; }

const char* shaping_problem() { return shaping_libraries().problem; }

LineOrder order_line(const std::vector<char32_t>& codes, const std::vector<std::uint16_t>& keys) {
    const ShapingLibraries& libraries = shaping_libraries();
    if (libraries.problem != nullptr) return stored_order(codes, keys);
    LineOrder order = {{}, false, false};
    const auto length = static_cast<FriBidiStrIndex>(codes.size());
    if (length == 0) return order;
    const FriBidiChar* text = reinterpret_cast<const FriBidiChar*>(codes.data());
    std::vector<FriBidiCharType> types(codes.size());
    std::vector<FriBidiBracketType> brackets(codes.size());
    std::vector<FriBidiLevel> levels(codes.size(), 0);
    libraries.get_bidi_types(text, length, types.data());
    libraries.get_bracket_types(text, length, types.data(), brackets.data());
    FriBidiParType paragraph = FRIBIDI_PAR_ON;
    // 0 only when FriBidi runs out of memory: the line then stays left to right.
    if (libraries.get_par_embedding_levels_ex(types.data(), brackets.data(), length, &paragraph, levels.data()) == 0) {
        std::fill(levels.begin(), levels.end(), 0);
        paragraph = FRIBIDI_PAR_LTR;
    }
    order.right_to_left = paragraph == FRIBIDI_PAR_RTL;
    order.has_strong = std::any_of(types.begin(), types.end(), is_strong);
    // L1: white space at the end of the line takes the paragraph's level.
    const FriBidiLevel base = order.right_to_left ? 1 : 0;
    for (std::size_t i = codes.size(); i > 0 && FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i - 1]); --i) levels[i - 1] = base;

    const std::vector<hb_script_t> scripts = resolved_scripts(libraries, codes);
    std::vector<LeveledRun> runs;
    for (std::size_t start = 0; start < codes.size();) {
        std::size_t end = start + 1;
        while (end < codes.size() && levels[end] == levels[start] && scripts[end] == scripts[start] && keys[end] == keys[start]) {
            ++end;
        }
        runs.push_back({{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start),
                         FRIBIDI_LEVEL_IS_RTL(levels[start]) != 0, static_cast<std::uint32_t>(scripts[start])},
                        levels[start]});
        start = end;
    }
    order.runs = reordered(std::move(runs));
    return order;
}

char32_t mirrored_character(char32_t code) {
    const ShapingLibraries& libraries = shaping_libraries();
    FriBidiChar mirror = code;
    return libraries.problem == nullptr && libraries.get_mirror_char(code, &mirror) ? mirror : code;
}

bool is_combining_mark(char32_t code) {
    const ShapingLibraries& libraries = shaping_libraries();
    if (libraries.problem != nullptr) return false;
    switch (libraries.unicode_general_category(libraries.unicode_funcs_get_default(), code)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
    }
}

TextShaper* create_shaper(FT_Face face) {
    const ShapingLibraries& libraries = shaping_libraries();
    if (libraries.problem != nullptr || !FT_IS_SCALABLE(face)) return nullptr;
    // Glyph advances come from the outlines as designed, not hinted: where a run of glyphs
    // ends does not depend on how each one was fitted to the pixels.
    hb_font_t* font = libraries.ft_font_create_referenced(face);
    hb_buffer_t* buffer = libraries.buffer_create();
    if (font == nullptr || !libraries.buffer_allocation_successful(buffer)) {
        libraries.font_destroy(font);
        libraries.buffer_destroy(buffer);
        return nullptr;
    }
    return new TextShaper{font, buffer};
}

// A shaper exists only where the libraries were opened.
void destroy_shaper(TextShaper* shaper) {
    if (shaper == nullptr) return;
    const ShapingLibraries& libraries = shaping_libraries();
    libraries.buffer_destroy(shaper->buffer);
    libraries.font_destroy(shaper->font);
    delete shaper;
}

void resize_shaper(TextShaper* shaper) {
    if (shaper != nullptr) shaping_libraries().ft_font_changed(shaper->font);
}

void shape_run(TextShaper& shaper, const std::vector<char32_t>& codes, const DirectedRun& run,
               std::vector<ShapedGlyph>& glyphs) {
    glyphs.clear();
    const ShapingLibraries& libraries = shaping_libraries();
    hb_buffer_t* buffer = shaper.buffer;
    libraries.buffer_clear_contents(buffer);
    libraries.buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(codes.data()), static_cast<int>(codes.size()),
                        run.start, static_cast<int>(run.length));
    libraries.buffer_set_direction(buffer, run.right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    libraries.buffer_set_script(buffer, static_cast<hb_script_t>(run.script));
    libraries.buffer_set_language(buffer, libraries.language_get_default());
    libraries.buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    libraries.shape(shaper.font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = libraries.buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = libraries.buffer_get_glyph_positions(buffer, nullptr);
    if (infos == nullptr || positions == nullptr) return;   // the buffer ran out of memory
    glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        glyphs.push_back({infos[i].codepoint, positions[i].x_advance, positions[i].x_offset, positions[i].y_offset,
                          infos[i].cluster});
    }
}
