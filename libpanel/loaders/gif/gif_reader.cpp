#include "libpanel/loaders/gif/gif_reader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "libpanel/loaders/gif/gif_blocks.h"
#include "libpanel/loaders/input_file.h"
#include "libpanel/loaders/gif/lzw_decoder.h"
#include "libpanel/report/report.h"

PixelCode gif_color_codes[GIF_MAX_COLORS] = {};

namespace {

// The load in progress, shared with the byte source and the line sink.
struct GifLoad {
    const char* name;           // as the caller passed it, for the truncation line
    int rows;                   // the height the caller expects
    std::FILE* file;            // open from the start of a load to its end
    PackedImage* image;         // the image being filled, or nullptr
    int next_row;               // rows delivered so far; rows from height on are dropped
    bool interlaced;            // the image's rows come in the four passes of interlacing
    GifColorTable colors;       // the table in force: the global one, or the local one over it
};

GifLoad gif_load = {};

void start_load(const char* name, int rows) {
    gif_load.name = name;
    gif_load.rows = rows;
    gif_load.file = nullptr;
    gif_load.image = nullptr;
    gif_load.next_row = 0;
    gif_load.interlaced = false;
    // A file without any colour table leaves these zero, so its colours are dark.
    std::memset(&gif_load.colors, 0, sizeof gif_load.colors);
}

void report_truncated() { report(REPORT_ERROR, "%s is truncated\n", gif_load.name); }

// A truncation found by a block reader is reported here, where it happens.
bool reported_if_cut(bool read) {
    if (!read) report_truncated();
    return read;
}

// Reads a colour table of count entries over the one in force; announcement names it.
bool read_color_table(const char* announcement, int count) {
    report(REPORT_PROGRESS, announcement, count);
    return reported_if_cut(read_gif_color_table(gif_load.file, gif_load.colors, count));
}

bool read_header() {
    GifScreen screen;
    const GifHeaderResult result = read_gif_header(gif_load.file, screen);
    if (result == GIF_HEADER_CUT) return reported_if_cut(false);
    if (result == GIF_HEADER_NOT_GIF) {
        report(REPORT_ERROR, "Not a good GIF file\n");
        return false;
    }
    gif_load.colors.count = screen.color_count;
    if (!screen.has_global_table) return true;
    return read_color_table("GIF: reading global colormap with %d colors\n", screen.color_count);
}

// Reads blocks up to the first image's introducer, skipping extensions and stray bytes.
bool find_image() {
    // Each pass reads at least one byte, so the end of the file ends the loop.
    for (GifExtension skipped;;) {
        switch (read_gif_introducer(gif_load.file)) {
        case GIF_BLOCK_IMAGE:
            return true;
        case GIF_BLOCK_EXTENSION:
            if (!reported_if_cut(read_gif_extension(gif_load.file, skipped))) return false;
            break;
        case GIF_BLOCK_TRAILER:   // the file ends before it held an image
        case GIF_BLOCK_CUT:
            return reported_if_cut(false);
        }
    }
}

// Creates the image that the descriptor describes, its width raised to a multiple of 4.
bool create_described_image(int width, int height) {
    const int packed_width = (width + PIXELS_PER_BYTE - 1) / PIXELS_PER_BYTE * PIXELS_PER_BYTE;
    if (packed_width != width) {
        report(REPORT_PROGRESS, "GIF: adjusting image width from %d to %d\n", width, packed_width);
    }
    if (height != gif_load.rows) report(REPORT_PROGRESS, "GIF warning: unsupported image height!\n");
    gif_load.image = create_image(packed_width, height);
    if (gif_load.image == nullptr) return false;
    report(REPORT_PROGRESS, "GIF: image size %d x %d\n", packed_width, height);
    return true;
}

// Reads the image descriptor and the local colour table; gives the width as read.
bool read_image_descriptor(int& width) {
    GifDescriptor descriptor;
    if (!reported_if_cut(read_gif_descriptor(gif_load.file, descriptor))) return false;
    width = descriptor.width;
    gif_load.interlaced = descriptor.interlaced;
    if (!create_described_image(descriptor.width, descriptor.height)) return false;
    if (!descriptor.has_local_table) return true;
    return read_color_table("GIF: reading local colormap with %d colors\n", descriptor.local_count);
}

void map_colors() {
    report(REPORT_PROGRESS, "GIF: mapping colors\n");
    const int out_of_range = map_gif_colors(gif_load.colors, gif_color_codes);
    if (out_of_range > 0) {
        report(REPORT_PROGRESS, "GIF: %d of %d colors out of range\n", out_of_range, gif_load.colors.count);
        report(REPORT_PROGRESS, "%s", GIF_MAPPING_HINT);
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
        report(REPORT_ERROR, "decoder failed\n");
        report_truncated();
        return false;
    }
    report(REPORT_PROGRESS, "GIF: decoder succeeded\n");
    return true;
}

bool read_first_image() {
    int width = 0;
    if (!read_header() || !find_image() || !read_image_descriptor(width)) return false;
    map_colors();
    return decode_image(width);
}

}  // namespace

PackedImage* load_gif_image(const char* name, int rows) { return load_gif_image(named_file(name), rows); }

PackedImage* load_gif_image(const InputName& input, int rows) {
    start_load(input.shown, rows);
    gif_load.file = open_input_file(input.path);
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
    const int y = gif_picture_row(gif_load.next_row, image->height, gif_load.interlaced);
    std::uint8_t* out = image->pixels + row_bytes(*image) * static_cast<std::size_t>(y);
    ++gif_load.next_row;
    const int pixels = std::clamp(count, 0, static_cast<int>(image->width));
    refresh_quad_codes();
    const int packed = pack_quads(row, pixels, out);
    pack_pixels(row + packed, pixels - packed, out + packed / PIXELS_PER_BYTE);
    return 0;
}
