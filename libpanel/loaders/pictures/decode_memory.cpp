#include "libpanel/loaders/pictures/decode_memory.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

std::uint32_t be16(const std::uint8_t* b) { return static_cast<std::uint32_t>(b[0]) << 8 | b[1]; }
std::uint32_t be32(const std::uint8_t* b) { return be16(b) << 16 | be16(b + 2); }
std::uint32_t le16(const std::uint8_t* b) { return static_cast<std::uint32_t>(b[1]) << 8 | b[0]; }
std::uint32_t le24(const std::uint8_t* b) { return le16(b) | static_cast<std::uint32_t>(b[2]) << 16; }
std::uint32_t le32(const std::uint8_t* b) { return le16(b) | le16(b + 2) << 16; }

bool read_bytes(std::FILE* file, std::uint8_t* into, std::size_t count) {
    return std::fread(into, 1, count, file) == count;
}

long long ceil_div(long long value, long long by) { return (value + by - 1) / by; }
long long round_up(long long value, long long to) { return ceil_div(value, to) * to; }

// The product of sizes a header gives (each at least 0), or the largest value when it
// would not fit: more than any bound, as such a picture is.
long long product(std::initializer_list<long long> factors) {
    long long result = 1;
    for (long long factor : factors) {
        if (__builtin_mul_overflow(result, factor, &result)) return LLONG_MAX;
    }
    return result;
}

// JPEG ------------------------------------------------------------------------------------

constexpr int JPEG_BLOCK = 8;
constexpr int COEFFICIENT_BYTES = 2;   // libjpeg's JCOEF
constexpr int MOST_COMPONENTS = 4;

bool is_frame_marker(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
bool is_progressive(int marker) { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }

// libjpeg's coefficient arrays of a progressive frame: per component its blocks, rounded
// up to whole groups of its sampling factors, 64 coefficients of two bytes each.
long long coefficient_bytes(const std::uint8_t* frame, int width, int height) {
    const int components = std::min<int>(frame[5], MOST_COMPONENTS);
    int most_h = 1, most_v = 1;
    for (int c = 0; c < components; ++c) {
        most_h = std::max(most_h, frame[7 + 3 * c] >> 4);
        most_v = std::max(most_v, frame[7 + 3 * c] & 15);
    }
    long long bytes = 0;
    for (int c = 0; c < components; ++c) {
        const int h = std::max(frame[7 + 3 * c] >> 4, 1), v = std::max(frame[7 + 3 * c] & 15, 1);
        const long long blocks_wide = round_up(ceil_div(static_cast<long long>(width) * h, most_h * JPEG_BLOCK), h);
        const long long blocks_high = round_up(ceil_div(static_cast<long long>(height) * v, most_v * JPEG_BLOCK), v);
        bytes += blocks_wide * blocks_high * JPEG_BLOCK * JPEG_BLOCK * COEFFICIENT_BYTES;
    }
    return bytes;
}

}  // namespace

// The markers up to the frame header; a progressive frame holds every coefficient.
bool jpeg_decode_memory(std::FILE* file, DecodeMemory& memory) {
    std::uint8_t start[2];
    if (!read_bytes(file, start, 2) || start[0] != 0xFF || start[1] != 0xD8) return false;
    // Each pass reads at least a byte, so the end of the file ends the loop.
    for (;;) {
        int marker = std::fgetc(file);
        if (marker != 0xFF) return false;
        while (marker == 0xFF) marker = std::fgetc(file);   // fill bytes
        if (marker == EOF) return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;   // no length
        std::uint8_t length_bytes[2];
        if (!read_bytes(file, length_bytes, 2)) return false;
        const std::uint32_t length = be16(length_bytes);
        if (length < 2) return false;
        if (!is_frame_marker(marker)) {
            if (std::fseek(file, static_cast<long>(length - 2), SEEK_CUR) != 0) return false;
            continue;
        }
        // Precision, height, width, components, then three bytes a component.
        std::uint8_t frame[6 + 3 * MOST_COMPONENTS];
        const std::size_t wanted = std::min<std::size_t>(length - 2, sizeof frame);
        if (wanted < 6 || !read_bytes(file, frame, wanted) || wanted < 6u + 3u * std::min<int>(frame[5], MOST_COMPONENTS)) {
            return false;
        }
        const int height = static_cast<int>(be16(frame + 1)), width = static_cast<int>(be16(frame + 3));
        // frame + 0 is the precision; the components' bytes begin at frame + 6, which
        // coefficient_bytes reads as frame[7 + 3c] for the sampling byte.
        memory = {is_progressive(marker) && height > 0 ? coefficient_bytes(frame, width, height) : 0, width, height,
                  "progressive JPEG"};
        return true;
    }
}

// PNG: an interlaced one is read whole, in the bands and depth libvips gives it.
bool png_decode_memory(std::FILE* file, DecodeMemory& memory) {
    std::uint8_t head[8 + 8 + 13];
    if (!read_bytes(file, head, sizeof head) || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
    const std::uint8_t* header = head + 16;
    const long long width = be32(header), height = be32(header + 4);
    const int depth = header[8], colour = header[9], interlace = header[12];
    // Grey, RGB, palette (expanded, perhaps with alpha), grey and alpha, RGBA.
    static constexpr int BANDS[7] = {1, 0, 3, 4, 2, 0, 4};
    const int bands = colour < 7 ? std::max(BANDS[colour], 1) : 4;
    memory = {interlace == 1 ? product({width, height, bands, depth == 16 ? 2 : 1}) : 0,
              static_cast<int>(std::min<long long>(width, INT_MAX)), static_cast<int>(std::min<long long>(height, INT_MAX)),
              "interlaced PNG"};
    return true;
}

// WebP: a lossless image (or the lossless alpha plane of a lossy one) is decoded whole, four
// bytes a pixel (one for the alpha plane), and so is an animation's canvas.
bool webp_decode_memory(std::FILE* file, DecodeMemory& memory) {
    std::uint8_t head[12 + 8 + 10];
    if (!read_bytes(file, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) {
        return false;
    }
    const std::uint8_t* chunk = head + 12;
    const std::uint8_t* data = chunk + 8;
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        // The signature byte, then width - 1 and height - 1 in 14 bits each.
        const std::uint32_t bits = le32(data + 1);
        const long long width = (bits & 0x3FFF) + 1, height = (bits >> 14 & 0x3FFF) + 1;
        memory = {product({width, height, 4}), static_cast<int>(width), static_cast<int>(height), "lossless WebP"};
        return true;
    }
    if (std::memcmp(chunk, "VP8X", 4) != 0) {
        memory = {0, 0, 0, "WebP"};   // a plain lossy image, decoded a row at a time
        return true;
    }
    const long long width = le24(data + 4) + 1, height = le24(data + 7) + 1;
    const bool animated = (data[0] & 0x02) != 0;
    memory = {0, static_cast<int>(width), static_cast<int>(height), animated ? "animated WebP" : "WebP"};
    if (animated) {
        memory.bytes = product({width, height, 4});
        return true;
    }
    // The chunks after VP8X: the image, its alpha, and others (ICC, EXIF), each padded to
    // an even length. Each pass reads a chunk's head or ends the loop.
    if (std::fseek(file, 12 + 8 + static_cast<long>(le32(chunk + 4)), SEEK_SET) != 0) return false;
    for (std::uint8_t sub[8]; read_bytes(file, sub, sizeof sub);) {
        const std::uint32_t size = le32(sub + 4);
        if (std::memcmp(sub, "VP8L", 4) == 0) {
            memory = {product({width, height, 4}), static_cast<int>(width), static_cast<int>(height), "lossless WebP"};
            return true;
        }
        if (std::memcmp(sub, "ALPH", 4) == 0) memory = {product({width, height}), memory.width, memory.height, "WebP with alpha"};
        if (std::memcmp(sub, "VP8 ", 4) == 0) return true;
        if (std::fseek(file, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) return false;
    }
    return true;
}

// TIFF ------------------------------------------------------------------------------------

namespace {

constexpr int TIFF_MOST_ENTRIES = 1000;
constexpr std::uint32_t WHOLE_IMAGE = 0xFFFFFFFFu;   // RowsPerStrip's default: one strip

enum TiffTag : std::uint32_t {
    IMAGE_WIDTH = 256,
    IMAGE_LENGTH = 257,
    BITS_PER_SAMPLE = 258,
    COMPRESSION = 259,
    SAMPLES_PER_PIXEL = 277,
    ROWS_PER_STRIP = 278,
    TILE_WIDTH = 322,
    TILE_LENGTH = 323,
};

struct TiffLayout {
    std::uint32_t width = 0, height = 0, bits = 1, samples = 1, compression = 1, rows_per_strip = WHOLE_IMAGE,
                  tile_width = 0, tile_height = 0;
};

// An entry's first value (a SHORT or LONG): in the entry itself where its values fit there,
// else at the offset it holds; 0 when it cannot be read.
std::uint32_t entry_value(std::FILE* file, const std::uint8_t* entry, bool little) {
    const bool short_values = (little ? le16(entry + 2) : be16(entry + 2)) == 3;
    const std::uint32_t count = little ? le32(entry + 4) : be32(entry + 4);
    std::uint8_t held[4];
    std::memcpy(held, entry + 8, sizeof held);
    if (count > (short_values ? 2u : 1u)) {
        const long back = std::ftell(file);
        const bool read = std::fseek(file, static_cast<long>(little ? le32(held) : be32(held)), SEEK_SET) == 0 &&
                          read_bytes(file, held, sizeof held);
        if (back < 0 || std::fseek(file, back, SEEK_SET) != 0 || !read) return 0;
    }
    if (short_values) return little ? le16(held) : be16(held);
    return little ? le32(held) : be32(held);
}

void take_entry(TiffLayout& layout, std::uint32_t tag, std::uint32_t value) {
    switch (tag) {
    case IMAGE_WIDTH: layout.width = value; break;
    case IMAGE_LENGTH: layout.height = value; break;
    case BITS_PER_SAMPLE: layout.bits = value; break;
    case COMPRESSION: layout.compression = value; break;
    case SAMPLES_PER_PIXEL: layout.samples = value; break;
    case ROWS_PER_STRIP: layout.rows_per_strip = value; break;
    case TILE_WIDTH: layout.tile_width = value; break;
    case TILE_LENGTH: layout.tile_height = value; break;
    default: break;
    }
}

}  // namespace

// The first directory of a classic TIFF: libtiff decodes a compressed strip, or a tile,
// whole, and libvips holds a strip or a row of tiles across the image at a time.
bool tiff_decode_memory(std::FILE* file, DecodeMemory& memory) {
    std::uint8_t head[8];
    if (!read_bytes(file, head, sizeof head)) return false;
    const bool little = head[0] == 'I';
    if ((little ? le16(head + 2) : be16(head + 2)) != 42) return false;   // BigTIFF: left to libtiff
    const std::uint32_t directory = little ? le32(head + 4) : be32(head + 4);
    std::uint8_t count_bytes[2];
    if (std::fseek(file, static_cast<long>(directory), SEEK_SET) != 0 || !read_bytes(file, count_bytes, 2)) return false;
    const int entries = std::min<int>(static_cast<int>(little ? le16(count_bytes) : be16(count_bytes)), TIFF_MOST_ENTRIES);
    TiffLayout layout;
    for (int i = 0; i < entries; ++i) {
        std::uint8_t entry[12];
        if (!read_bytes(file, entry, sizeof entry)) return false;
        take_entry(layout, little ? le16(entry) : be16(entry), entry_value(file, entry, little));
    }
    const long long pixel_bytes = product({layout.samples, ceil_div(layout.bits, 8)});
    const long long width = layout.width, height = layout.height;
    const int shown_width = static_cast<int>(std::min<long long>(width, INT_MAX));
    const int shown_height = static_cast<int>(std::min<long long>(height, INT_MAX));
    if (layout.tile_width > 0 && layout.tile_height > 0) {
        memory = {product({pixel_bytes, round_up(width, layout.tile_width), layout.tile_height}), shown_width,
                  shown_height, "TIFF's row of tiles"};
    } else {
        // The rows of an uncompressed strip are read one at a time.
        const long long rows = layout.compression == 1 ? 1 : std::min<long long>(layout.rows_per_strip, height);
        memory = {product({pixel_bytes, width, rows}), shown_width, shown_height, "TIFF's strip"};
    }
    return true;
}
