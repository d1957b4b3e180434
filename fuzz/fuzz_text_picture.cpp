// libFuzzer target: the text renderer over any bytes as text, in every font of its tests.
//
// Input layout:
//   font byte f:     f % FONT_COUNT picks the font: the hand-made BDF fixtures of
//                    tests/text/fixtures, xfonts-base's 5x8 PCF (gzip-compressed) and 10x20,
//                    DejaVu Sans Bold as a file and at a pixel size, DejaVu Sans Mono Bold,
//                    and the default font through fontconfig
//   settings byte s: bit 0 scroll; bits 1-2 the colour (0 and 1 red, 2 green, 3 yellow);
//                    bit 3 for a file (when not scrolled)
//   the rest:        the text, any bytes
//
// A text that is not well-formed UTF-8 gives no picture. A picture is 32 rows high, at least
// 80 and at most MAX_TEXT_COLUMNS columns wide, a multiple of 4 (exactly 80 for a file); its
// pixels are dark or the colour asked for; scrolled, the 80 columns of the dark board before
// the text (after it, right to left) are dark; with an empty text it is all dark. Every font
// the target uses can be opened, so for one short line of printable ASCII shown or scrolled,
// a picture must come.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "libpanel/text/text_picture.h"
#include "libpanel/text/utf8_text.h"

namespace {

const std::string FIXTURES = TEXT_FIXTURES;
const std::string FONTS[] = {
    FIXTURES + "/tiny.bdf",
    FIXTURES + "/tall.bdf",
    "/usr/share/fonts/X11/misc/5x8.pcf.gz",
    "/usr/share/fonts/X11/misc/10x20.pcf.gz",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:pixelsize=9",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "",   // the default, through fontconfig
};
constexpr std::size_t FONT_COUNT = sizeof FONTS / sizeof FONTS[0];
constexpr PixelCode COLOURS[] = {PIXEL_RED, PIXEL_RED, PIXEL_GREEN, PIXEL_RED_GREEN};

PixelCode pixel_at(const PackedImage& picture, std::int64_t x, std::int64_t y) {
    const std::uint8_t byte = picture.pixels[static_cast<std::size_t>(y) * row_bytes(picture) + static_cast<std::size_t>(x / 4)];
    return static_cast<PixelCode>((byte >> (6 - 2 * (x % 4))) & 3);
}

bool is_short_ascii_line(std::string_view text) {
    if (text.size() >= 4096) return false;
    for (char c : text) {
        if (c < ' ' || c > '~') return false;
    }
    return true;
}

void check_picture(const TextPicture& drawn, std::string_view text, PixelCode colour, TextUse use) {
    const PackedImage& picture = *drawn.image;
    if (picture.height != FRAME_HEIGHT || picture.width < FRAME_WIDTH || picture.width > MAX_TEXT_COLUMNS ||
        picture.width % PIXELS_PER_BYTE != 0 || (use == TEXT_IN_FILE && picture.width != FRAME_WIDTH)) {
        fuzz_fail("picture of %d x %d", picture.width, picture.height);
    }
    // Scrolled, the board stands dark before the text comes in.
    const std::int64_t dark_from = use != TEXT_SCROLLED ? 0 : drawn.right_to_left ? picture.width - FRAME_WIDTH : 0;
    const std::int64_t dark_to = use != TEXT_SCROLLED ? 0 : dark_from + FRAME_WIDTH;
    for (std::int64_t y = 0; y < picture.height; ++y) {
        for (std::int64_t x = 0; x < picture.width; ++x) {
            const PixelCode code = pixel_at(picture, x, y);
            if (code != PIXEL_DARK && code != colour) fuzz_fail("pixel %lld, %lld has code %d, not %d", static_cast<long long>(x), static_cast<long long>(y), code, colour);
            if (code != PIXEL_DARK && ((x >= dark_from && x < dark_to) || text.empty())) {
                fuzz_fail("pixel %lld, %lld is lit", static_cast<long long>(x), static_cast<long long>(y));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keep_report_stream();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string& font = FONTS[data[0] % FONT_COUNT];
    const TextUse use = (data[1] & 1) != 0 ? TEXT_SCROLLED : (data[1] & 8) != 0 ? TEXT_IN_FILE : TEXT_SHOWN;
    const PixelCode colour = COLOURS[(data[1] >> 1) & 3];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const TextPicture picture = draw_text(text, font.empty() ? nullptr : font.c_str(), colour, BOARD_CANVAS, use);
    const bool well_formed = first_bad_utf8_byte(text) == text.size();
    if (picture.image != nullptr && !well_formed) fuzz_fail("a picture of text that is not UTF-8");
    // A line of letters fits every font here; shown or scrolled, its picture is refused only
    // when too wide, which takes far more text than a short input.
    if (picture.image == nullptr && use != TEXT_IN_FILE && is_short_ascii_line(text)) {
        fuzz_fail("no picture of %zu bytes of one line in %s", text.size(), font.empty() ? "the default font" : font.c_str());
    }
    if (picture.image != nullptr) check_picture(picture, text, colour, use);
    release_image(picture.image);
    return 0;
}
