#include "panelpush/loaders/gif_reader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "panelpush/loaders/input_file.h"
#include "panelpush/loaders/lzw_decoder.h"

PixelCode gif_color_codes[GIF_MAX_COLORS] = {};

namespace {

constexpr std::size_t HEADER_BYTES = 13;
constexpr std::size_t DESCRIPTOR_BYTES = 9;
constexpr std::size_t COLOR_ENTRY_BYTES = 3;
constexpr std::size_t MAX_SUB_BLOCK = 255;

constexpr int IMAGE_INTRODUCER = 0x2C;      // ','
constexpr int EXTENSION_INTRODUCER = 0x21;  // '!'
constexpr int TRAILER = 0x3B;               // ';'

// The packed byte of the header and of the image descriptor.
constexpr std::uint8_t HAS_COLOR_TABLE = 0x80;
constexpr std::uint8_t TABLE_SIZE_FIELD = 0x07;

// Byte offsets within the header and the image descriptor.
constexpr std::size_t HEADER_PACKED = 10;
constexpr std::size_t DESCRIPTOR_WIDTH = 4;
constexpr std::size_t DESCRIPTOR_HEIGHT = 6;
constexpr std::size_t DESCRIPTOR_PACKED = 8;

// A colour component at or below LOW_MAX is off, at or above FULL_MIN on.
constexpr int LOW_MAX = 9;
constexpr int FULL_MIN = 246;

// The load in progress, shared with the byte source and the line sink.
struct GifLoad {
    const char* name;           // as the caller passed it, for the truncation line
    std::FILE* file;            // open from the start of a load to its end
    PackedImage* image;         // the image being filled, or nullptr
    int next_row;               // where the next decoded row goes; rows from height on are dropped
    int color_count;            // entries of the colour table in force, 2 .. GIF_MAX_COLORS
    std::uint8_t colors[GIF_MAX_COLORS * COLOR_ENTRY_BYTES];   // red, green, blue per entry
};

GifLoad gif_load = {};

void start_load(const char* name) {
    gif_load.name = name;
    gif_load.file = nullptr;
    gif_load.image = nullptr;
    gif_load.next_row = 0;
    gif_load.color_count = 0;
    // A file without any colour table leaves these zero, so its colours are dark.
    std::memset(gif_load.colors, 0, sizeof gif_load.colors);
}

void report_truncated() { std::fprintf(stderr, "%s is truncated\n", gif_load.name); }

// Every read of the file's structure goes through here; a short read is a truncated file.
bool read_exactly(std::uint8_t* into, std::size_t count) {
    if (std::fread(into, 1, count, gif_load.file) == count) return true;
    report_truncated();
    return false;
}

unsigned read_le16(const std::uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

// Entries of the colour table that a packed byte describes: 2^(n+1), n its low three bits.
int color_table_size(std::uint8_t packed) { return 2 << (packed & TABLE_SIZE_FIELD); }

// Reads a colour table of count entries over the one in force; announcement names it.
bool read_color_table(const char* announcement, int count) {
    std::printf(announcement, count);
    gif_load.color_count = count;
    return read_exactly(gif_load.colors, static_cast<std::size_t>(count) * COLOR_ENTRY_BYTES);
}

bool read_header() {
    std::uint8_t header[HEADER_BYTES];
    if (!read_exactly(header, sizeof header)) return false;
    if (std::memcmp(header, "GIF", 3) != 0) {
        std::fputs("Not a good GIF file\n", stderr);
        return false;
    }
    const std::uint8_t packed = header[HEADER_PACKED];
    gif_load.color_count = color_table_size(packed);
    if ((packed & HAS_COLOR_TABLE) == 0) return true;
    return read_color_table("GIF: reading global colormap with %d colors\n", gif_load.color_count);
}

// Skips an extension whose introducer has been read: its label, then sub-blocks up to
// the zero-length one.
bool skip_extension() {
    std::uint8_t skipped[MAX_SUB_BLOCK];
    std::uint8_t length;
    if (!read_exactly(skipped, 1)) return false;   // the label
    for (;;) {
        if (!read_exactly(&length, 1)) return false;
        if (length == 0) return true;
        if (!read_exactly(skipped, length)) return false;
    }
}

// Reads blocks up to the first image's introducer, skipping extensions and stray bytes.
bool find_image() {
    for (std::uint8_t introducer;;) {
        if (!read_exactly(&introducer, 1)) return false;
        if (introducer == IMAGE_INTRODUCER) return true;
        if (introducer == TRAILER) {
            // The file ends before it held an image.
            report_truncated();
            return false;
        }
        if (introducer == EXTENSION_INTRODUCER && !skip_extension()) return false;
    }
}

// Creates the image that the descriptor describes, its width raised to a multiple of 4.
bool create_described_image(int width, int height) {
    const int packed_width = (width + PIXELS_PER_BYTE - 1) / PIXELS_PER_BYTE * PIXELS_PER_BYTE;
    if (packed_width != width) {
        std::printf("GIF: adjusting image width from %d to %d\n", width, packed_width);
    }
    if (height != FRAME_HEIGHT) std::printf("GIF warning: unsupported image height!\n");
    gif_load.image = create_image(packed_width, height);
    if (gif_load.image == nullptr) return false;
    std::printf("GIF: image size %d x %d\n", packed_width, height);
    return true;
}

// Reads the image descriptor and the local colour table; gives the width as read.
bool read_image_descriptor(int& width) {
    std::uint8_t descriptor[DESCRIPTOR_BYTES];
    if (!read_exactly(descriptor, sizeof descriptor)) return false;
    width = static_cast<int>(read_le16(descriptor + DESCRIPTOR_WIDTH));
    const int height = static_cast<int>(read_le16(descriptor + DESCRIPTOR_HEIGHT));
    if (!create_described_image(width, height)) return false;
    const std::uint8_t packed = descriptor[DESCRIPTOR_PACKED];
    if ((packed & HAS_COLOR_TABLE) == 0) return true;
    return read_color_table("GIF: reading local colormap with %d colors\n", color_table_size(packed));
}

void map_colors() {
    std::printf("GIF: mapping colors\n");
    int out_of_range = 0;
    for (int index = 0; index < gif_load.color_count; ++index) {
        const std::uint8_t* entry = gif_load.colors + index * COLOR_ENTRY_BYTES;
        const int code = classify_gif_color(entry[0], entry[1], entry[2]);
        if (code == GIF_COLOR_OUT_OF_RANGE) ++out_of_range;
        gif_color_codes[index] = code == GIF_COLOR_OUT_OF_RANGE ? PIXEL_DARK : static_cast<PixelCode>(code);
    }
    if (out_of_range > 0) {
        std::printf("GIF: %d of %d colors out of range\n", out_of_range, gif_load.color_count);
    }
}

// Packing rows. Where a row holds only the indices 0 to 3 (a four-colour image) it packs
// with one lookup per four pixels; from the first other index on, every pixel is looked up.

constexpr int QUAD_KEYS = 256;
constexpr int WORD_PIXELS = 8;

// The packed byte of four indices below 4, by their key (the first index in its lowest two
// bits), for the colour codes of the indices 0 to 3 it was made from.
struct QuadTable {
    PixelCode made_from[4];
    std::uint8_t packed[QUAD_KEYS];
};

QuadTable quad_codes = {};   // made from four dark codes: all zero

// Remakes the table when the colour codes of the indices 0 to 3 have changed since: a
// comparison of four bytes per row, whoever changes gif_color_codes and when.
void refresh_quad_codes() {
    const PixelCode* codes = gif_color_codes;
    if (std::memcmp(quad_codes.made_from, codes, sizeof quad_codes.made_from) == 0) return;
    std::memcpy(quad_codes.made_from, codes, sizeof quad_codes.made_from);
    for (int key = 0; key < QUAD_KEYS; ++key) {
        quad_codes.packed[key] = static_cast<std::uint8_t>(codes[key & 3] << 6 | codes[key >> 2 & 3] << 4 |
                                                           codes[key >> 4 & 3] << 2 | codes[key >> 6]);
    }
}

// Packs the pixels of a row into out by groups of eight, as long as their indices are all
// below 4; gives how many pixels it packed, a multiple of eight. The eight indices are
// read as one word, the first in its lowest byte, whose bytes are folded into two keys
// of four indices each.
int pack_quads(const std::uint8_t* row, int count, std::uint8_t* out) {
    constexpr std::uint64_t ABOVE_THREE = 0xFCFCFCFCFCFCFCFCu;   // in any of the eight bytes
    if constexpr (std::endian::native != std::endian::little) return 0;
    int x = 0;
    for (; x + WORD_PIXELS <= count; x += WORD_PIXELS, out += 2) {
        std::uint64_t word;
        std::memcpy(&word, row + x, sizeof word);
        if ((word & ABOVE_THREE) != 0) break;
        word |= word >> 6;    // byte 2i: indices 2i and 2i + 1
        word |= word >> 12;   // byte 4i: indices 4i to 4i + 3
        out[0] = quad_codes.packed[word & 0xFF];
        out[1] = quad_codes.packed[word >> 32 & 0xFF];
    }
    return x;
}

// Packs count pixels into out, one lookup each; a short last group fills its byte from
// the high bits on and leaves the rest dark.
void pack_pixels(const std::uint8_t* row, int count, std::uint8_t* out) {
    const PixelCode* codes = gif_color_codes;
    int x = 0;
    for (; x + PIXELS_PER_BYTE <= count; x += PIXELS_PER_BYTE) {
        *out++ = static_cast<std::uint8_t>(codes[row[x]] << 6 | codes[row[x + 1]] << 4 |
                                           codes[row[x + 2]] << 2 | codes[row[x + 3]]);
    }
    if (x < count) {
        unsigned last = 0;
        for (int shift = 6; x < count; ++x, shift -= 2) last |= static_cast<unsigned>(codes[row[x]]) << shift;
        *out = static_cast<std::uint8_t>(last);
    }
}

bool decode_image(int width) {
    const int result = lzw_decode_blocks(width, read_gif_block, pack_gif_line);
    if (result == LZW_ERR_NO_MEMORY) {
        report_out_of_memory();
        return false;
    }
    if (result == LZW_ERR_CODE_SIZE || result == LZW_ERR_BROKEN_CHAIN) {
        // -1 is also what read_gif_byte gives at the end of the file.
        std::fputs("decoder failed\n", stderr);
        report_truncated();
        return false;
    }
    std::printf("GIF: decoder succeeded\n");
    return true;
}

bool read_first_image() {
    int width = 0;
    if (!read_header() || !find_image() || !read_image_descriptor(width)) return false;
    map_colors();
    return decode_image(width);
}

}  // namespace

PackedImage* load_gif_image(const char* name) {
    start_load(name);
    gif_load.file = open_input_file(name);
    if (gif_load.file == nullptr) return nullptr;
    PackedImage* image = nullptr;
    if (read_first_image()) {
        image = gif_load.image;
    } else {
        release_image(gif_load.image);
    }
    std::fclose(gif_load.file);
    gif_load.file = nullptr;
    gif_load.image = nullptr;
    return image;
}

int read_gif_byte() {
    if (gif_load.file == nullptr) return -1;
    const int byte = getc_unlocked(gif_load.file);
    return byte == EOF ? -1 : byte;
}

int read_gif_block(std::uint8_t* into, int count) {
    if (gif_load.file == nullptr || count < 0) return -1;
    const auto wanted = static_cast<std::size_t>(count);
    return std::fread(into, 1, wanted, gif_load.file) == wanted ? 0 : -1;
}

int pack_gif_line(const std::uint8_t* row, int count) {
    PackedImage* image = gif_load.image;
    if (image == nullptr || gif_load.next_row >= image->height) return 0;   // no room: dropped
    std::uint8_t* out = image->pixels + row_bytes(*image) * static_cast<std::size_t>(gif_load.next_row);
    ++gif_load.next_row;
    const int pixels = std::clamp(count, 0, static_cast<int>(image->width));
    refresh_quad_codes();
    const int packed = pack_quads(row, pixels, out);
    pack_pixels(row + packed, pixels - packed, out + packed / PIXELS_PER_BYTE);
    return 0;
}

int classify_gif_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    auto low = [](int value) { return value <= LOW_MAX; };
    auto full = [](int value) { return value >= FULL_MIN; };
    if (!low(blue) || !(low(red) || full(red)) || !(low(green) || full(green))) return GIF_COLOR_OUT_OF_RANGE;
    return (full(red) ? PIXEL_RED : PIXEL_DARK) | (full(green) ? PIXEL_GREEN : PIXEL_DARK);
}
