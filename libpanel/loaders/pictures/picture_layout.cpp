#include "libpanel/loaders/pictures/picture_layout.h"

#include <algorithm>
#include <cstdint>

#include "libpanel/image/image.h"

namespace {

// The one extent of a picture scaled by the ratio to / from, rounded to the nearest pixel
// and at least 1. extent and from are positive ints and to is a side of the canvas (at
// most a few thousand), so the products fit in 64 bits.
std::int64_t scale_extent(std::int64_t extent, std::int64_t to, std::int64_t from) {
    const std::int64_t scaled = (2 * extent * to + from) / (2 * from);
    return scaled < 1 ? 1 : scaled;
}

int as_int(std::int64_t extent) { return static_cast<int>(std::min<std::int64_t>(extent, INT32_MAX)); }

// The place of the first scaled pixel along one axis of the frame: centred, so that as
// many pixels are cut (or left dark) before as after, one more after when they are odd.
int centred(int frame, int scaled) { return frame >= scaled ? (frame - scaled) / 2 : -((scaled - frame) / 2); }

// Scales width x height to fit inside the frame (the canvas) or, with cover, to cover it.
void scale_to_frame(std::int64_t width, std::int64_t height, bool cover, CanvasSize frame, PictureLayout& layout) {
    // True when the picture is at least as wide, for its height, as the frame.
    const bool wider = width * frame.height >= height * frame.width;
    if (wider != cover) {   // the width decides: it becomes the frame's
        layout.scaled_width = frame.width;
        layout.scaled_height = as_int(scale_extent(height, frame.width, width));
    } else {                // the height decides
        layout.scaled_height = frame.height;
        layout.scaled_width = as_int(scale_extent(width, frame.height, height));
    }
    layout.left = centred(frame.width, layout.scaled_width);
    layout.top = centred(frame.height, layout.scaled_height);
    layout.image_width = frame.width;
}

// Source index of scaled index at along an axis: the decoded pixel nearest its centre.
// For at in 0 .. scaled - 1 the result lies in 0 .. decoded - 1.
int nearest(int at, int scaled, int decoded) {
    if (scaled == decoded) return at;
    return static_cast<int>((2 * static_cast<std::int64_t>(at) + 1) * decoded / (2 * static_cast<std::int64_t>(scaled)));
}

int decoded_index(int at, int place, int scaled, int decoded, int extent) {
    if (at < 0 || at >= extent) return -1;
    const int inside = at - place;
    if (inside < 0 || inside >= scaled) return -1;
    return nearest(inside, scaled, decoded);
}

}  // namespace

LayoutResult plan_picture_layout(int width, int height, const PictureSettings& settings, PictureLayout& layout) {
    layout = {};
    layout.width = width < 1 ? 1 : width;
    layout.height = height < 1 ? 1 : height;
    const CanvasSize frame = settings.canvas;
    layout.image_height = frame.height;
    layout.banner = settings.role != PICTURE_BACKGROUND &&
                    (settings.role == PICTURE_SCROLLED || layout.height == frame.height);
    if (layout.banner) {
        const std::int64_t scaled = scale_extent(layout.width, frame.height, layout.height);
        layout.scaled_width = as_int(scaled);
        layout.scaled_height = frame.height;
        if (scaled > PICTURE_MAX_IMAGE_WIDTH) return LAYOUT_TOO_WIDE;
        layout.left = settings.role == PICTURE_SCROLLED ? frame.width : 0;
        const std::int64_t shown = layout.left + scaled;
        layout.image_width = static_cast<int>((shown + PIXELS_PER_BYTE - 1) / PIXELS_PER_BYTE * PIXELS_PER_BYTE);
    } else {
        scale_to_frame(layout.width, layout.height, settings.cover, frame, layout);
    }
    // One ratio scales both sides, so both shrink (or stay) or both grow.
    const bool grows = layout.scaled_width > layout.width || layout.scaled_height > layout.height;
    layout.decoded_width = grows ? layout.width : layout.scaled_width;
    layout.decoded_height = grows ? layout.height : layout.scaled_height;
    return LAYOUT_OK;
}

int decoded_column(const PictureLayout& layout, int x) {
    return decoded_index(x, layout.left, layout.scaled_width, layout.decoded_width, layout.image_width);
}

int decoded_row(const PictureLayout& layout, int y) {
    return decoded_index(y, layout.top, layout.scaled_height, layout.decoded_height, layout.image_height);
}
