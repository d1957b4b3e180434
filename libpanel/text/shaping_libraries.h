// HarfBuzz and FriBidi, opened when a text is first shaped rather than linked: HarfBuzz
// brings glib with it, and the programs map neither glib nor libvips's libraries in a run
// that needs none of them, so that such a run starts as fast as before.
#pragma once

#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

// The functions the renderer calls, each of the library's own type.
struct ShapingLibraries {
    const char* problem;   // nullptr once every function is found; else why not
    decltype(&::hb_unicode_funcs_get_default) unicode_funcs_get_default;
    decltype(&::hb_unicode_script) unicode_script;
    decltype(&::hb_unicode_general_category) unicode_general_category;
    decltype(&::hb_ft_font_create_referenced) ft_font_create_referenced;
    decltype(&::hb_ft_font_changed) ft_font_changed;
    decltype(&::hb_font_destroy) font_destroy;
    decltype(&::hb_buffer_create) buffer_create;
    decltype(&::hb_buffer_destroy) buffer_destroy;
    decltype(&::hb_buffer_allocation_successful) buffer_allocation_successful;
    decltype(&::hb_buffer_clear_contents) buffer_clear_contents;
    decltype(&::hb_buffer_add_utf32) buffer_add_utf32;
    decltype(&::hb_buffer_set_direction) buffer_set_direction;
    decltype(&::hb_buffer_set_script) buffer_set_script;
    decltype(&::hb_buffer_set_language) buffer_set_language;
    decltype(&::hb_language_get_default) language_get_default;
    decltype(&::hb_buffer_set_flags) buffer_set_flags;
    decltype(&::hb_shape) shape;
    decltype(&::hb_buffer_get_glyph_infos) buffer_get_glyph_infos;
    decltype(&::hb_buffer_get_glyph_positions) buffer_get_glyph_positions;
    decltype(&::fribidi_get_bidi_types) get_bidi_types;
    decltype(&::fribidi_get_bracket_types) get_bracket_types;
    decltype(&::fribidi_get_par_embedding_levels_ex) get_par_embedding_levels_ex;
    decltype(&::fribidi_get_mirror_char) get_mirror_char;
};

// The libraries, opened once for the process (from any thread); problem says when they
// cannot be, and then no function is set.
const ShapingLibraries& shaping_libraries();
