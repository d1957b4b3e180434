/* Preloaded into Pillow for the text renderer's tests: every glyph that Pillow has FreeType
 * hint is hinted by FreeType's auto-hinter, as panelpush hints its glyphs, so that the two
 * drawings differ only where their layouts do. Loads without hinting (HarfBuzz's advances)
 * stay as they are. PANEL_HINTING=none instead leaves every glyph unhinted, =native as the
 * font's own hinting does: the three ways the hinting comparison shows. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <ft2build.h>
#include FT_FREETYPE_H

typedef FT_Error (*LoadGlyph)(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags);

FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags) {
    static LoadGlyph real_load_glyph = NULL;
    if (real_load_glyph == NULL) {
        /* POSIX's way to turn dlsym's pointer into a function's. */
        void* found = dlsym(RTLD_NEXT, "FT_Load_Glyph");
        memcpy(&real_load_glyph, &found, sizeof found);
    }
    const char* hinting = getenv("PANEL_HINTING");
    if ((load_flags & FT_LOAD_NO_HINTING) == 0) {
        if (hinting != NULL && strcmp(hinting, "none") == 0) {
            load_flags |= FT_LOAD_NO_HINTING;
        } else if (hinting == NULL || strcmp(hinting, "native") != 0) {
            load_flags |= FT_LOAD_FORCE_AUTOHINT;
        }
    }
    return real_load_glyph(face, glyph_index, load_flags);
}
