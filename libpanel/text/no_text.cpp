// The text renderer of a build without FreeType and fontconfig: -t is refused before this
// is ever asked to draw.
#include <cstdio>

#include "libpanel/report/report.h"
#include "libpanel/text/text_picture.h"

bool build_draws_text() { return false; }

bool font_option_is_valid(const char*) { return true; }

TextPicture draw_text_picture(const TextRequest&, TextCanvas, TextUse, std::string*) {
    report(REPORT_ERROR, "This build of panelpush draws no text.\n");
    return {nullptr, false};
}

TextPicture draw_text(std::string_view, const char*, PixelCode, TextCanvas canvas, TextUse use, std::string*) {
    return draw_text_picture({}, canvas, use, nullptr);
}
