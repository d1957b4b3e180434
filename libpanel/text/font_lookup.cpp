#include "libpanel/text/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cstdio>

#include "libpanel/report/report.h"

namespace {

// The names of fontconfig's generic families, which stand for whatever it chooses.
constexpr const char* GENERIC_FAMILIES[] = {"sans-serif", "sans", "serif", "monospace", "mono", "cursive",
                                            "fantasy", "system-ui", "emoji", "math"};

const FcChar8* text_of(const char* text) { return reinterpret_cast<const FcChar8*>(text); }

// Family names compared as fontconfig compares them: blanks and letter case do not count.
bool same_family(const FcChar8* a, const FcChar8* b) {
    for (;; ++a, ++b) {
        while (*a == ' ') ++a;
        while (*b == ' ') ++b;
        if (std::tolower(*a) != std::tolower(*b)) return false;
        if (*a == '\0') return true;
    }
}

bool is_generic(const FcChar8* family) {
    for (const char* generic : GENERIC_FAMILIES) {
        if (FcStrCmpIgnoreCase(family, text_of(generic)) == 0) return true;
    }
    return false;
}

// True when the pattern asks for no particular family, or the match is of that family under
// one of its names.
bool family_matches(FcPattern* asked, FcPattern* match) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(asked, FC_FAMILY, 0, &family) != FcResultMatch || is_generic(family)) return true;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (same_family(family, name)) return true;
    }
    return false;
}

std::string description_of(FcPattern* match) {
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    std::string description;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) description = reinterpret_cast<char*>(family);
    if (FcPatternGetString(match, FC_STYLE, 0, &style) == FcResultMatch) {
        if (!description.empty()) description += ' ';
        description += reinterpret_cast<char*>(style);
    }
    return description;
}

// Fills found from fontconfig's best match for the pattern asked for; false with the reason.
bool match_font(FcPattern* asked, const char* pattern_text, FoundFont& found, std::string& problem) {
    // Substitution adds families (aliases, the defaults) to a copy; the family asked for is
    // the first of the pattern as typed.
    FcPattern* pattern = FcPatternDuplicate(asked);
    if (pattern == nullptr || !FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
        if (pattern != nullptr) FcPatternDestroy(pattern);
        problem = "out of memory";
        return false;
    }
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
        if (match != nullptr) FcPatternDestroy(match);
        problem = "fontconfig knows no font at all";
        return false;
    }
    found.file = reinterpret_cast<char*>(file);
    found.index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &found.index);
    found.family = description_of(match);
    if (!family_matches(asked, match)) {
        report(REPORT_ERROR, "Font `%s' is not installed; fontconfig chose %s (%s).\n", pattern_text,
                     found.family.c_str(), found.file.c_str());
    }
    FcPatternDestroy(match);
    return true;
}

}  // namespace

bool find_font(const char* pattern_text, FoundFont& found, std::string& problem) {
    if (!FcInit()) {
        problem = "fontconfig cannot start";
        return false;
    }
    FcPattern* pattern = FcNameParse(text_of(pattern_text));
    bool matched = false;
    if (pattern == nullptr) {
        problem = "not a fontconfig name";
    } else {
        matched = match_font(pattern, pattern_text, found, problem);
        FcPatternDestroy(pattern);
    }
    FcFini();
    return matched;
}
