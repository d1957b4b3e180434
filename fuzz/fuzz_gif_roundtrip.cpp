// libFuzzer target: well-formed GIFs from giflib's encoder must load exactly.
//
// The input chooses an image (size, colour depth, which colour tables, interlace flag) and
// its colour indices; giflib encodes it, load_gif_image loads it, and every pixel must be
// the code of the index that was encoded, with the pixels added by raising the width dark.
//   byte 0, bits 0-1 of byte 1:  width - 1 (1 to 1024)
//   bits 2-7 of byte 1:          height - 1 (1 to 64)
//   byte 2: bits 0-2 colour bits - 1; bit 3 interlace flag; bits 4-5 colour tables
//           (0 global, 1 local, 2 both, 3 both with a local table of half the size)
//   the rest: colour indices, repeated to fill the image (zeros when there are none)
#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "libpanel/image/image.h"
#include "libpanel/loaders/gif/gif_reader.h"

namespace {

InputFile input;
std::vector<std::uint8_t> encoded;

[[noreturn]] void fail(const char* what) { fuzz_fail("fuzz_gif_roundtrip: %s", what); }

struct Picture {
    int width;
    int height;
    int color_bits;
    bool interlace;
    int tables;
    std::vector<std::uint8_t> indices;   // width * height, row after row in file order
};

// Colour index -> pixel code of the palettes below: spread so that a wrong index is
// likely to show as a wrong code.
PixelCode code_of_index(int index) {
    return static_cast<PixelCode>((index ^ index >> 2 ^ index >> 4 ^ index >> 6) & 3);
}

GifColorType color_of_code(PixelCode code) {
    auto on = [](bool lit) { return static_cast<GifByteType>(lit ? 255 : 0); };
    return GifColorType{on(code & PIXEL_RED), on(code & PIXEL_GREEN), 0};
}

ColorMapObject* make_palette(int bits) {
    std::vector<GifColorType> colors(std::size_t{1} << bits);
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = color_of_code(code_of_index(static_cast<int>(i)));
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    if (map == nullptr) fail("giflib cannot make a colour map");
    return map;
}

// Bits of the table the image is encoded with: the local one when there is one.
int encoded_bits(const Picture& picture) {
    return picture.tables == 3 ? picture.color_bits - 1 : picture.color_bits;
}

Picture read_picture(const std::uint8_t* data, std::size_t size) {
    Picture picture{};
    picture.width = 1 + (data[0] | (data[1] & 3) << 8);
    picture.height = 1 + (data[1] >> 2);
    picture.color_bits = 1 + (data[2] & 7);
    picture.interlace = (data[2] & 8) != 0;
    picture.tables = data[2] >> 4 & 3;
    if (picture.tables == 3 && picture.color_bits == 1) picture.tables = 2;
    std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    picture.indices.resize(count);
    const std::uint8_t* rest = data + 3;
    std::size_t rest_size = size - 3;
    std::uint8_t mask = static_cast<std::uint8_t>((1 << encoded_bits(picture)) - 1);
    for (std::size_t i = 0; rest_size > 0 && i < count; ++i)
        picture.indices[i] = rest[i % rest_size] & mask;
    return picture;
}

int append_output(GifFileType*, const GifByteType* bytes, int count) {
    encoded.insert(encoded.end(), bytes, bytes + count);
    return count;
}

// The picture as giflib writes it, in `encoded`.
void encode(Picture& picture) {
    encoded.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(nullptr, append_output, &error);
    if (gif == nullptr) fail("giflib cannot open an encoder");
    int local_bits = encoded_bits(picture);
    ColorMapObject* global = picture.tables == 1 ? nullptr : make_palette(picture.color_bits);
    ColorMapObject* local = picture.tables == 0 ? nullptr : make_palette(local_bits);
    bool ok = EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, global) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, picture.interlace,
                               local) == GIF_OK;
    // giflib writes rows in the order it is given them: an interlaced image's in the order
    // of the four passes (rows 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...).
    const int firsts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (picture.interlace ? 4 : 1); ++pass) {
        const int first = picture.interlace ? firsts[pass] : 0;
        const int step = picture.interlace ? steps[pass] : 1;
        for (int row = first; ok && row < picture.height; row += step)
            ok = EGifPutLine(gif, picture.indices.data() + std::size_t{1} * row * picture.width,
                             picture.width) == GIF_OK;
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    if (!ok) fail("giflib cannot encode the picture");
}

PixelCode pixel_at(const PackedImage& image, int x, int y) {
    std::uint8_t byte = image.pixels[row_bytes(image) * static_cast<std::size_t>(y) +
                                     static_cast<std::size_t>(x / PIXELS_PER_BYTE)];
    return static_cast<PixelCode>(byte >> (6 - 2 * (x % PIXELS_PER_BYTE)) & 3);
}

PixelCode expected_at(const Picture& picture, int x, std::int64_t y) {
    if (x >= picture.width) return PIXEL_DARK;
    return code_of_index(picture.indices[static_cast<std::size_t>(y) * picture.width + x]);
}

void compare(const Picture& picture, const PackedImage& image) {
    int raised = (picture.width + PIXELS_PER_BYTE - 1) / PIXELS_PER_BYTE * PIXELS_PER_BYTE;
    if (image.width != raised || image.height != picture.height) fail("wrong image size");
    int colors = 1 << encoded_bits(picture);
    for (int i = 0; i < colors; ++i)
        if (gif_color_codes[i] != code_of_index(i)) fail("colour table mapped wrongly");
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const PixelCode got = pixel_at(image, x, y), encoded = expected_at(picture, x, y);
            if (got == encoded) continue;
            fuzz_fail("fuzz_gif_roundtrip: pixel (%d, %d) of %d x %d%s is %d, encoded %d", x, y, picture.width,
                      picture.height, picture.interlace ? " (interlaced)" : "", got, encoded);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keep_report_stream();
    input = make_input_file("roundtrip.gif");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    Picture picture = read_picture(data, size);
    encode(picture);
    store_input(input, encoded.data(), encoded.size());
    PackedImage* image = load_gif_image(input.name);
    if (image == nullptr) fail("a well-formed GIF was not loaded");
    compare(picture, *image);
    release_image(image);
    return 0;
}
