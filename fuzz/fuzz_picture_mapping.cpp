// libFuzzer target for the scaling geometry and the colour mapping of pictures
// (plan_picture_layout, decoded_column, decoded_row, paint_picture): any picture size, any
// use, any pixel values, checked against what a layout and a painted image must be.
//
// Input layout:
//   byte 0        flags: bits 0-1 the use (0 still, 1 scrolled, 2 background, 3 still), bit 2
//                 -z (cover), bit 3 -d (dither), bit 4 board colours only (every red, green
//                 and alpha byte made 0 or 255), bit 5 sizes of 32 bits instead of 16
//   then          the picture's width and height, little-endian, 2 bytes each (4 with bit 5;
//                 as ints, so that 0 and negative sizes come too)
//   the rest      red, green, blue and alpha bytes of the decoded pixels, used over and over
//                 (all zero when there are none)
// Pictures whose decoded pixels would exceed 2^20 are planned and their layout checked,
// but not painted; images of more than 2^18 pixels are checked in three of their rows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "libpanel/image/image.h"
#include "libpanel/loaders/board_colors.h"
#include "libpanel/loaders/pictures/picture_layout.h"

namespace {

constexpr std::int64_t MOST_PAINTED_PIXELS = std::int64_t{1} << 20;
// An image of more pixels is checked in three rows (first, middle, last), not all of them.
constexpr std::int64_t MOST_CHECKED_PIXELS = std::int64_t{1} << 18;

struct Input {
    PictureSettings settings;
    bool board_colours;
    int width, height;
    const std::uint8_t* pixels;
    std::size_t pixel_bytes;
};

bool read_input(const std::uint8_t* data, std::size_t size, Input& input) {
    Cursor cursor = {data, size, 0};
    std::uint8_t flags;
    if (!take_byte(cursor, flags)) return false;
    static constexpr PictureRole ROLES[4] = {PICTURE_STILL, PICTURE_SCROLLED, PICTURE_BACKGROUND, PICTURE_STILL};
    input.settings = {ROLES[flags & 3], (flags & 4) != 0, (flags & 8) != 0, false};
    input.board_colours = (flags & 16) != 0;
    const std::size_t bytes = (flags & 32) != 0 ? 4 : 2;
    const std::uint8_t* sizes = nullptr;
    if (!take(cursor, 2 * bytes, &sizes)) return false;
    std::uint32_t extent[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
        for (std::size_t k = 0; k < bytes; ++k) extent[side] |= std::uint32_t{sizes[side * bytes + k]} << (8 * k);
    }
    std::memcpy(&input.width, &extent[0], sizeof input.width);
    std::memcpy(&input.height, &extent[1], sizeof input.height);
    input.pixels = data + cursor.next;
    input.pixel_bytes = size - cursor.next;
    return true;
}

// The picture as the layout sees it: every size at least 1.
int at_least_one(int extent) { return extent < 1 ? 1 : extent; }

// Along one axis of the image: the places the scaled picture covers are exactly those at
// which decoded_index gives a pixel, its pixels come in order, and when the decoded pixels
// are the scaled ones each is the place less the picture's offset.
template <class Index>
void check_axis(const char* axis, int extent, int place, int scaled, int decoded, Index index) {
    int last = -1;
    for (int at = -2; at < extent + 2; ++at) {
        const int got = index(at);
        const bool inside = at >= 0 && at < extent && at >= place && static_cast<std::int64_t>(at) - place < scaled;
        if (!inside) {
            if (got != -1) fuzz_fail("%s %d lies outside the picture but shows pixel %d", axis, at, got);
            continue;
        }
        if (got < 0 || got >= decoded) fuzz_fail("%s %d shows pixel %d of %d", axis, at, got, decoded);
        if (got < last) fuzz_fail("%s %d shows pixel %d after %d", axis, at, got, last);
        if (scaled == decoded && got != at - place) fuzz_fail("%s %d shows pixel %d, not %d", axis, at, got, at - place);
        last = got;
    }
}

// The margins before and after a picture along one axis, each negative where it is cut:
// both pad or both cut, as much after as before or one more.
bool centred(std::int64_t before, std::int64_t after) {
    if ((before < 0) != (after < 0) && before != 0 && after != 0) return false;
    const std::int64_t more = std::llabs(after) - std::llabs(before);
    return more == 0 || more == 1;
}

void check_layout(const Input& input, LayoutResult result, const PictureLayout& layout) {
    const int width = at_least_one(input.width), height = at_least_one(input.height);
    if (layout.width != width || layout.height != height) fuzz_fail("layout of %d x %d for %d x %d", layout.width, layout.height, width, height);
    const bool banner = input.settings.role == PICTURE_SCROLLED ||
                        (input.settings.role == PICTURE_STILL && height == FRAME_HEIGHT);
    if (layout.banner != banner) fuzz_fail("banner %d, expected %d", layout.banner, banner);
    if (layout.scaled_width < 1 || layout.scaled_height < 1) fuzz_fail("scaled to %d x %d", layout.scaled_width, layout.scaled_height);
    if (result == LAYOUT_TOO_WIDE) {
        if (!banner) fuzz_fail("a frame-sized picture refused as too wide");
        if (layout.scaled_width <= PICTURE_MAX_IMAGE_WIDTH) fuzz_fail("%d pixels refused as too wide", layout.scaled_width);
        return;
    }
    if (layout.image_height != FRAME_HEIGHT || layout.image_width % PIXELS_PER_BYTE != 0 ||
        layout.image_width < 1 || layout.image_width > PICTURE_MAX_IMAGE_WIDTH + FRAME_WIDTH) {
        fuzz_fail("image of %d x %d", layout.image_width, layout.image_height);
    }
    const std::int64_t sw = layout.scaled_width, sh = layout.scaled_height;
    if (banner) {
        // A scrolled picture comes after the frame's width of dark columns, a still at once.
        const int lead = input.settings.role == PICTURE_SCROLLED ? FRAME_WIDTH : 0;
        if (sh != FRAME_HEIGHT || layout.left != lead || layout.top != 0) fuzz_fail("banner at %d, %d, %lld high", layout.left, layout.top, static_cast<long long>(sh));
        if (sw > PICTURE_MAX_IMAGE_WIDTH) fuzz_fail("banner %lld wide", static_cast<long long>(sw));
        if (layout.image_width - lead - sw < 0 || layout.image_width - lead - sw >= PIXELS_PER_BYTE) fuzz_fail("banner %lld wide in an image %d wide", static_cast<long long>(sw), layout.image_width);
        if (height == FRAME_HEIGHT && sw != width) fuzz_fail("32 rows high, %d wide, scaled to %lld", width, static_cast<long long>(sw));
    } else {
        if (layout.image_width != FRAME_WIDTH) fuzz_fail("framed picture in an image %d wide", layout.image_width);
        // Fitted: inside the frame and touching two of its sides; covering: over it, likewise.
        const bool inside = sw <= FRAME_WIDTH && sh <= FRAME_HEIGHT, over = sw >= FRAME_WIDTH && sh >= FRAME_HEIGHT;
        if (input.settings.cover ? !over : !inside) fuzz_fail("%lld x %lld does not %s the frame", static_cast<long long>(sw), static_cast<long long>(sh), input.settings.cover ? "cover" : "fit");
        if (sw != FRAME_WIDTH && sh != FRAME_HEIGHT) fuzz_fail("%lld x %lld touches no side", static_cast<long long>(sw), static_cast<long long>(sh));
        // Centred: as much padded (or cut) before as after, or one more after.
        if (!centred(layout.left, FRAME_WIDTH - layout.left - sw) || !centred(layout.top, FRAME_HEIGHT - layout.top - sh)) {
            fuzz_fail("placed at %d, %d: not centred", layout.left, layout.top);
        }
    }
    // The shape kept: the side that was not set to the frame's is the other times the
    // picture's ratio, to the nearest pixel (or 1).
    const std::int64_t w = width, h = height;
    if (sw < INT32_MAX && sh < INT32_MAX) {
        const std::int64_t error_w = std::llabs(sw * h - sh * w);   // |sw - sh w / h| times h
        const std::int64_t error_h = std::llabs(sh * w - sw * h);
        const bool width_rounded = 2 * error_w <= h || sw == 1, height_rounded = 2 * error_h <= w || sh == 1;
        if (!width_rounded && !height_rounded) fuzz_fail("%d x %d scaled to %lld x %lld: shape lost", width, height, static_cast<long long>(sw), static_cast<long long>(sh));
    }
    const bool grows = sw > w || sh > h;
    if (grows && (sw < w || sh < h)) fuzz_fail("%d x %d both grows and shrinks to %lld x %lld", width, height, static_cast<long long>(sw), static_cast<long long>(sh));
    const int dw = grows ? width : static_cast<int>(sw), dh = grows ? height : static_cast<int>(sh);
    if (layout.decoded_width != dw || layout.decoded_height != dh) fuzz_fail("decoded %d x %d, expected %d x %d", layout.decoded_width, layout.decoded_height, dw, dh);
    check_axis("column", layout.image_width, layout.left, layout.scaled_width, layout.decoded_width,
               [&](int x) { return decoded_column(layout, x); });
    check_axis("row", layout.image_height, layout.top, layout.scaled_height, layout.decoded_height,
               [&](int y) { return decoded_row(layout, y); });
}

int code_at(const PackedImage& image, int x, int y) {
    return image.pixels[row_bytes(image) * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 4)] >> (6 - 2 * (x % 4)) & 3;
}

void check_painting(const Input& input, const PictureLayout& layout) {
    const std::size_t count = static_cast<std::size_t>(layout.decoded_width) * static_cast<std::size_t>(layout.decoded_height);
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        std::uint8_t value = input.pixel_bytes == 0 ? 0 : input.pixels[i % input.pixel_bytes];
        if (input.board_colours && i % 4 != 2) value = (value & 1) != 0 ? 255 : 0;
        rgba[i] = value;
    }
    const PicturePixels pixels = {rgba.data(), layout.decoded_width, layout.decoded_height};
    PackedImage* image = create_image(layout.image_width, layout.image_height);
    PackedImage* thresholded = create_image(layout.image_width, layout.image_height);
    if (image == nullptr || thresholded == nullptr) fuzz_fail("no image of %d x %d", layout.image_width, layout.image_height);
    std::memset(image->pixels, 0xA5, row_bytes(*image) * FRAME_HEIGHT);
    if (!paint_picture(layout, pixels, input.settings.dither, *image)) fuzz_fail("painting failed");
    if (!paint_picture(layout, pixels, false, *thresholded)) fuzz_fail("painting failed");
    const bool every_row = static_cast<std::int64_t>(layout.image_width) * layout.image_height <= MOST_CHECKED_PIXELS;
    for (int y = 0; y < layout.image_height; ++y) {
        if (!every_row && y != 0 && y != layout.image_height / 2 && y != layout.image_height - 1) continue;
        for (int x = 0; x < layout.image_width; ++x) {
            const int column = decoded_column(layout, x), row = decoded_row(layout, y);
            const std::uint8_t* pixel = column < 0 || row < 0 ? nullptr
                                        : &rgba[(static_cast<std::size_t>(row) * static_cast<std::size_t>(layout.decoded_width) + static_cast<std::size_t>(column)) * 4];
            const bool shown = pixel != nullptr && pixel[3] >= PICTURE_OPAQUE_MIN;
            const int expected = shown ? (pixel[0] >= PICTURE_LIT_MIN ? 1 : 0) | (pixel[1] >= PICTURE_LIT_MIN ? 2 : 0) : 0;
            if (code_at(*thresholded, x, y) != expected) fuzz_fail("pixel %d, %d is %d, not %d", x, y, code_at(*thresholded, x, y), expected);
            if (!shown && code_at(*image, x, y) != 0) fuzz_fail("pixel %d, %d lit where nothing opaque lies", x, y);
            // Full and empty components carry no error: the board's colours dither as they are.
            if (input.board_colours && code_at(*image, x, y) != expected) fuzz_fail("board colour at %d, %d dithered to %d, not %d", x, y, code_at(*image, x, y), expected);
        }
    }
    release_image(image);
    release_image(thresholded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input;
    if (!read_input(data, size, input)) return 0;
    PictureLayout layout;
    const LayoutResult result = plan_picture_layout(input.width, input.height, input.settings, layout);
    check_layout(input, result, layout);
    if (result == LAYOUT_OK &&
        static_cast<std::int64_t>(layout.decoded_width) * layout.decoded_height <= MOST_PAINTED_PIXELS) {
        check_painting(input, layout);
    }
    return 0;
}
