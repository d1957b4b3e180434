#include "libpanel/text/shaping_libraries.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

// The libraries by the names their Debian packages (libharfbuzz0b, libfribidi0) install.
constexpr const char* HARFBUZZ_LIBRARY = "libharfbuzz.so.0";
constexpr const char* FRIBIDI_LIBRARY = "libfribidi.so.0";

// The reason of a failed open or look-up, kept for the life of the process.
const char* kept_reason(const char* reason) {
    static std::string kept;
    kept = reason != nullptr ? reason : "no reason given";
    return kept.c_str();
}

// Sets function to the library's symbol of that name; false when it has none.
template <typename Function>
bool find(void* library, const char* name, Function& function) {
    void* symbol = dlsym(library, name);
    // POSIX's way to take a function from dlsym's pointer.
    std::memcpy(&function, &symbol, sizeof symbol);
    return symbol != nullptr;
}

bool find_harfbuzz(void* library, ShapingLibraries& found) {
    return find(library, "hb_unicode_funcs_get_default", found.unicode_funcs_get_default) &&
           find(library, "hb_unicode_script", found.unicode_script) &&
           find(library, "hb_unicode_general_category", found.unicode_general_category) &&
           find(library, "hb_ft_font_create_referenced", found.ft_font_create_referenced) &&
           find(library, "hb_ft_font_changed", found.ft_font_changed) &&
           find(library, "hb_font_destroy", found.font_destroy) && find(library, "hb_buffer_create", found.buffer_create) &&
           find(library, "hb_buffer_destroy", found.buffer_destroy) &&
           find(library, "hb_buffer_allocation_successful", found.buffer_allocation_successful) &&
           find(library, "hb_buffer_clear_contents", found.buffer_clear_contents) &&
           find(library, "hb_buffer_add_utf32", found.buffer_add_utf32) &&
           find(library, "hb_buffer_set_direction", found.buffer_set_direction) &&
           find(library, "hb_buffer_set_script", found.buffer_set_script) &&
           find(library, "hb_buffer_set_language", found.buffer_set_language) &&
           find(library, "hb_language_get_default", found.language_get_default) &&
           find(library, "hb_buffer_set_flags", found.buffer_set_flags) && find(library, "hb_shape", found.shape) &&
           find(library, "hb_buffer_get_glyph_infos", found.buffer_get_glyph_infos) &&
           find(library, "hb_buffer_get_glyph_positions", found.buffer_get_glyph_positions);
}

bool find_fribidi(void* library, ShapingLibraries& found) {
    return find(library, "fribidi_get_bidi_types", found.get_bidi_types) &&
           find(library, "fribidi_get_bracket_types", found.get_bracket_types) &&
           find(library, "fribidi_get_par_embedding_levels_ex", found.get_par_embedding_levels_ex) &&
           find(library, "fribidi_get_mirror_char", found.get_mirror_char);
}

ShapingLibraries unavailable(const char* reason) {
    ShapingLibraries none = {};
    none.problem = kept_reason(reason);
    return none;
}

ShapingLibraries open_libraries() {
    ShapingLibraries found = {};
    // Never closed: HarfBuzz's fonts and glib's state live as long as the process.
    void* harfbuzz = dlopen(HARFBUZZ_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* fribidi = harfbuzz != nullptr ? dlopen(FRIBIDI_LIBRARY, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (harfbuzz == nullptr || fribidi == nullptr) return unavailable(dlerror());
    if (!find_harfbuzz(harfbuzz, found) || !find_fribidi(fribidi, found)) return unavailable(dlerror());
    found.problem = nullptr;
    return found;
}

}  // namespace

const ShapingLibraries& shaping_libraries() {
    static const ShapingLibraries libraries = open_libraries();
    return libraries;
}
