#include "libpanel/text/line_plan.h"

#include <algorithm>
#include <array>

#include "libpanel/text/text_shaping.h"
#include "libpanel/text/utf8_text.h"

namespace {

// The key of tabs among the faces' indexes, which stay below MAX_TEXT_FACES.
constexpr std::uint16_t TAB_KEY = 0xFFFF;

// Control characters other than tab (a carriage return, escape) draw nothing and take no room.
bool is_dropped_control(char32_t code) { return (code < 0x20 && code != '\t') || (code >= 0x7f && code < 0xa0); }

std::vector<char32_t> codes_of(std::string_view line) {
    std::vector<char32_t> codes;
    for (std::size_t at = 0; at < line.size();) {
        const char32_t code = next_character(line, &at);
        if (!is_dropped_control(code)) codes.push_back(code);
    }
    return codes;
}

void note_missing(MissingGlyphs& missing, char32_t code) {
    for (int i = 0; i < missing.listed; ++i) {
        if (missing.codes[i] == code) return;
    }
    if (missing.listed < MISSING_LISTED) {
        missing.codes[missing.listed++] = code;
    } else {
        missing.more = true;
    }
}

// Whether the faces must find code a stand-in: it shows something that faces[0] lacks.
bool needs_stand_in(const TextFaces& faces, char32_t code) {
    return code != '\t' && !is_default_ignorable(code) && !face_has_glyph(faces.faces[0].face, code);
}

// Every character faces[0] lacks, once each, in code order. The answers for the first 256
// characters, most of most texts, are kept as they are found.
std::vector<char32_t> lacking_characters(const std::vector<PlannedLine>& lines, const TextFaces& faces) {
    std::vector<char32_t> lacking;
    std::array<std::int8_t, 256> latin = {};   // 0 not yet asked, 1 lacking, -1 had
    for (const PlannedLine& line : lines) {
        for (char32_t code : line.codes) {
            std::int8_t* known = code < latin.size() ? &latin[code] : nullptr;
            if (known != nullptr && *known != 0) {
                if (*known > 0) lacking.push_back(code);
                continue;
            }
            const bool lacks = needs_stand_in(faces, code);
            if (known != nullptr) *known = lacks ? 1 : -1;
            if (lacks) lacking.push_back(code);
        }
    }
    std::sort(lacking.begin(), lacking.end());
    lacking.erase(std::unique(lacking.begin(), lacking.end()), lacking.end());
    return lacking;
}

// The face of each character: a mark or an ignorable character stays with the one before
// it where that face has it, anything else is faces[0]'s or its stand-in's; a character
// that no face has is noted, and drawn by faces[0] as its missing-glyph box. lacking: the
// characters faces[0] lacks, in code order.
std::vector<std::uint16_t> faces_of(const std::vector<char32_t>& codes, const TextFaces& faces,
                                    const std::vector<char32_t>& lacking,
                                    const std::unordered_map<char32_t, std::uint16_t>& face_of, MissingGlyphs& missing) {
    std::vector<std::uint16_t> keys(codes.size(), 0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const char32_t code = codes[i];
        const std::uint16_t before = i > 0 ? keys[i - 1] : TAB_KEY;
        if (code == '\t') {
            keys[i] = TAB_KEY;
        } else if (before != TAB_KEY && (is_default_ignorable(code) || is_combining_mark(code)) &&
                   (is_default_ignorable(code) || face_has_glyph(faces.faces[before].face, code))) {
            keys[i] = before;
        } else if (!std::binary_search(lacking.begin(), lacking.end(), code)) {
            keys[i] = 0;
        } else if (const auto found = face_of.find(code); found != face_of.end()) {
            keys[i] = found->second;
        } else {
            note_missing(missing, code);
        }
    }
    return keys;
}

// Where a long run is cut: after the last space within MAX_RUN_LENGTH characters, or at that
// length when it has none.
std::uint32_t piece_length(const std::vector<char32_t>& codes, std::uint32_t start, std::uint32_t left) {
    if (left <= MAX_RUN_LENGTH) return left;
    for (std::uint32_t length = MAX_RUN_LENGTH; length > 1; --length) {
        if (codes[start + length - 1] == U' ') return length;
    }
    return MAX_RUN_LENGTH;
}

// Adds a run in pieces of at most MAX_RUN_LENGTH characters, in the order shown.
void add_run(const std::vector<char32_t>& codes, const DirectedRun& run, std::uint16_t key, std::vector<TextRun>& runs) {
    const std::size_t first = runs.size();
    for (std::uint32_t start = run.start, left = run.length; left > 0;) {
        const std::uint32_t length = piece_length(codes, start, left);
        runs.push_back({start, length, run.right_to_left, key == TAB_KEY, run.script, key == TAB_KEY ? std::uint16_t{0} : key});
        start += length;
        left -= length;
    }
    if (run.right_to_left) std::reverse(runs.begin() + static_cast<long>(first), runs.end());
}

void order_planned_line(PlannedLine& line, const std::vector<std::uint16_t>& keys) {
    const LineOrder order = order_line(line.codes, keys);
    line.right_to_left = order.right_to_left;
    line.has_strong = order.has_strong;
    for (const DirectedRun& run : order.runs) add_run(line.codes, run, keys[run.start], line.runs);
}

}  // namespace

void plan_text(FT_Library library, const FallbackBasis& basis, const std::vector<std::string_view>& lines,
               TextFaces& faces, TextPlan& plan) {
    plan.lines.clear();
    plan.missing = {{}, 0, false};
    plan.right_to_left = false;
    for (std::string_view line : lines) plan.lines.push_back({codes_of(line), {}, false, false});
    std::unordered_map<char32_t, std::uint16_t> face_of;
    const std::vector<char32_t> lacking = lacking_characters(plan.lines, faces);
    add_stand_ins(library, basis, lacking, faces, face_of);
    bool direction_known = false;
    for (PlannedLine& line : plan.lines) {
        order_planned_line(line, faces_of(line.codes, faces, lacking, face_of, plan.missing));
        if (!direction_known && line.has_strong) {
            plan.right_to_left = line.right_to_left;
            direction_known = true;
        }
    }
}
