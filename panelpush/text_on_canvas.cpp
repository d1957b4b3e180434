#include "panelpush/text_on_canvas.h"

#include <algorithm>

#include "libpanel/report/report.h"
#include "libpanel/text/text_picture.h"

namespace {

// A copy of text on a dark image of width x canvas rows, its top-left corner at left, top.
PackedImage* place_text(const PackedImage& text, std::int64_t width, std::int64_t left, CanvasSize canvas) {
    const std::int64_t bytes = width / PIXELS_PER_BYTE * canvas.height;
    if (bytes > MAX_TEXT_CANVAS_BYTES) {
        report(REPORT_ERROR, "The text's picture would be %lld x %d pixels, more than %ld bytes.\n",
               static_cast<long long>(width), canvas.height, MAX_TEXT_CANVAS_BYTES);
        return nullptr;
    }
    PackedImage* placed = create_image(static_cast<std::int32_t>(width), canvas.height);
    if (placed == nullptr) return nullptr;
    const int rows = std::min(text.height, canvas.height);
    const std::size_t top = static_cast<std::size_t>((canvas.height - rows) / 2);
    for (std::size_t y = 0; y < static_cast<std::size_t>(rows); ++y) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(text.width); ++x) {
            const PixelCode code = pixel_at(text, x, y);
            if (code != PIXEL_DARK) set_pixel(*placed, static_cast<std::size_t>(left) + x, top + y, code);
        }
    }
    return placed;
}

}  // namespace

PackedImage* draw_text_on_canvas(const TextRequest& request, bool scroll, CanvasSize canvas) {
    PackedImage* text = draw_text_picture(request, scroll);
    if (text == nullptr || (canvas.width == FRAME_WIDTH && canvas.height == FRAME_HEIGHT)) return text;
    // The renderer's picture begins with one board's width of dark columns for scroll.
    const std::int64_t extra = canvas.width - FRAME_WIDTH;
    PackedImage* placed = nullptr;
    if (scroll) {
        placed = place_text(*text, extra + text->width, extra, canvas);
    } else {
        const std::int64_t width = std::max<std::int64_t>(canvas.width, text->width);
        placed = place_text(*text, width, (width - text->width) / 2, canvas);
    }
    release_image(text);
    return placed;
}
