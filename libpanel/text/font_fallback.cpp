#include "libpanel/text/font_fallback.h"

#include <fontconfig/fontconfig.h>
// After fontconfig.h, whose types it uses.
#include <fontconfig/fcfreetype.h>

#include "libpanel/text/font_reader.h"

namespace {

// What a font file's face is like, for sorting the installed fonts by it: its family and
// style, not what it covers.
constexpr const char* LIKENESS[] = {FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SPACING};

FcPattern* pattern_like_face(const FallbackBasis& basis) {
    FcPattern* queried = FcFreeTypeQueryFace(basis.face, reinterpret_cast<const FcChar8*>(basis.file), basis.index, nullptr);
    if (queried == nullptr) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    for (const char* property : LIKENESS) {
        FcValue value;
        for (int i = 0; pattern != nullptr && FcPatternGet(queried, property, i, &value) == FcResultMatch; ++i) {
            FcPatternAdd(pattern, property, value, FcTrue);
        }
    }
    FcPatternDestroy(queried);
    return pattern;
}

// The installed fonts sorted by how well they match the basis, with the substitutions
// fontconfig makes for a name; nullptr when there are none.
FcFontSet* sorted_fonts(const FallbackBasis& basis) {
    FcPattern* pattern = basis.pattern != nullptr ? FcNameParse(reinterpret_cast<const FcChar8*>(basis.pattern))
                                                  : pattern_like_face(basis);
    if (pattern == nullptr) return nullptr;
    FcFontSet* fonts = nullptr;
    if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // Trimmed: a font that covers nothing the fonts before it do not is left out, which
        // never removes the first font that has a character.
        fonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    }
    FcPatternDestroy(pattern);
    return fonts;
}

// A font of the sorted list, opened when a character first needs it.
struct Candidate {
    FcPattern* font;   // in the sorted set
    int face;          // in faces once opened; -1 before, -2 when it cannot serve
};

bool is_colour_font(FcPattern* font) {
    FcBool colour = FcFalse;
    return FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour;
}

// Opens the candidate's face into faces; false when it cannot be opened or faces are full.
bool open_candidate(FT_Library library, Candidate& candidate, TextFaces& faces) {
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetInteger(candidate.font, FC_INDEX, 0, &index);
    candidate.face = -2;
    if (FcPatternGetString(candidate.font, FC_FILE, 0, &file) != FcResultMatch || is_colour_font(candidate.font) ||
        faces.faces.size() >= MAX_TEXT_FACES) {
        return false;
    }
    FontProblem problem = {};
    FT_Face face = open_font_file(library, reinterpret_cast<const char*>(file), index, &problem);
    if (face == nullptr) return false;
    select_font_encoding(face);
    if (!add_text_face(faces, face)) return false;
    candidate.face = static_cast<int>(faces.faces.size() - 1);
    return true;
}

// The face of the first candidate that has code, opened if need be; -1 when none has it.
int stand_in_for(FT_Library library, char32_t code, std::vector<Candidate>& candidates, TextFaces& faces) {
    for (Candidate& candidate : candidates) {
        FcCharSet* characters = nullptr;
        if (candidate.face == -2 || FcPatternGetCharSet(candidate.font, FC_CHARSET, 0, &characters) != FcResultMatch ||
            !FcCharSetHasChar(characters, code)) {
            continue;
        }
        if (candidate.face == -1 && !open_candidate(library, candidate, faces)) continue;
        FT_Face face = faces.faces[static_cast<std::size_t>(candidate.face)].face;
        if (face_has_glyph(face, code)) return candidate.face;
    }
    return -1;
}

}  // namespace

void add_stand_ins(FT_Library library, const FallbackBasis& basis, const std::vector<char32_t>& lacking,
                   TextFaces& faces, std::unordered_map<char32_t, std::uint16_t>& face_of) {
    if (lacking.empty() || !FcInit()) return;
    FcFontSet* fonts = sorted_fonts(basis);
    if (fonts != nullptr) {
        std::vector<Candidate> candidates;
        for (int i = 0; i < fonts->nfont; ++i) candidates.push_back({fonts->fonts[i], -1});
        for (char32_t code : lacking) {
            const int face = stand_in_for(library, code, candidates, faces);
            if (face >= 0) face_of[code] = static_cast<std::uint16_t>(face);
        }
        FcFontSetDestroy(fonts);
    }
    FcFini();
}
