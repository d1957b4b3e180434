// The block structure of a GIF file (the GIF89a standard): header, colour tables,
// extensions, image descriptors and the order of an image's rows. Shared by the reader of
// stills and the animation player; these functions print nothing, their callers report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "libpanel/image/image.h"

constexpr int GIF_TABLE_ENTRIES = 256;     // a size field of three bits: at most 2^8 entries
constexpr std::size_t GIF_COLOR_ENTRY_BYTES = 3;

// The header and logical screen descriptor.
struct GifScreen {
    int width;               // of the logical screen, 0 .. 65535
    int height;
    int color_count;         // 2^(n+1) from the size field, whether or not a table follows
    bool has_global_table;
};

enum GifHeaderResult {
    GIF_HEADER_OK,
    GIF_HEADER_CUT,       // fewer than 13 bytes
    GIF_HEADER_NOT_GIF,   // the signature is not "GIF"; the version is not examined
};

GifHeaderResult read_gif_header(std::FILE* file, GifScreen& screen);

// A colour table: red, green, blue per entry; count entries, 2 .. GIF_TABLE_ENTRIES.
struct GifColorTable {
    int count;
    std::uint8_t rgb[GIF_TABLE_ENTRIES * GIF_COLOR_ENTRY_BYTES];
};

// Reads count entries over table; false when the file ends first.
bool read_gif_color_table(std::FILE* file, GifColorTable& table, int count);

// The line that follows "GIF: K of N colors out of range": how -m shows such colours.
constexpr const char* GIF_MAPPING_HINT = "GIF: -m takes it as a picture, its colours mapped to the board's\n";

// Sets codes[0 .. table.count - 1] with classify_gif_color, an entry out of range dark;
// gives how many were out of range. The entries from table.count on are left alone.
int map_gif_colors(const GifColorTable& table, PixelCode* codes);

// What a block introducer announces.
enum GifBlock {
    GIF_BLOCK_IMAGE,
    GIF_BLOCK_EXTENSION,
    GIF_BLOCK_TRAILER,
    GIF_BLOCK_CUT,        // the file ended
};

// Reads the next introducer, passing over stray bytes that introduce nothing.
GifBlock read_gif_introducer(std::FILE* file);

// Disposal methods of the graphic control extension; 4 to 7 are undefined and act like
// GIF_DISPOSE_LEAVE.
constexpr int GIF_DISPOSE_NONE = 0;
constexpr int GIF_DISPOSE_LEAVE = 1;
constexpr int GIF_DISPOSE_BACKGROUND = 2;
constexpr int GIF_DISPOSE_PREVIOUS = 3;

// What a graphic control extension says about the image that follows it.
struct GifControl {
    int disposal;            // 0 .. 7
    int delay_cs;            // centiseconds, 0 .. 65535
    bool has_transparency;
    std::uint8_t transparent_index;
};

// What an extension said; only the graphic control extension and the looping application
// extension (NETSCAPE2.0 or ANIMEXTS1.0) are understood, the others are read past.
struct GifExtension {
    int label;
    bool has_control;
    GifControl control;
    bool has_loop;
    int loop_count;          // 0: for ever
};

// Reads an extension whose introducer has been read: its label, then sub-blocks up to
// the zero-length one. False when the file ends first.
bool read_gif_extension(std::FILE* file, GifExtension& extension);

// The image descriptor, after its introducer.
struct GifDescriptor {
    int left, top, width, height;   // each 0 .. 65535
    bool interlaced;
    bool has_local_table;
    int local_count;                // 2^(n+1) when has_local_table
};

// False when the file ends within the descriptor's 9 bytes.
bool read_gif_descriptor(std::FILE* file, GifDescriptor& descriptor);

// Reads and drops the data sub-blocks up to and including the zero-length one. False when
// the file ends first.
bool skip_gif_sub_blocks(std::FILE* file);

// The picture row of the delivered-th row (0-based) that an image of the given height
// delivers: the same row when not interlaced; in the four passes of an interlaced image,
// rows 0, 8, 16 ...; then 4, 12 ...; then 2, 6, 10 ...; then 1, 3, 5 ... For delivered in
// 0 .. height - 1 the result lies in 0 .. height - 1; from height on it is -1.
int gif_picture_row(int delivered, int height, bool interlaced);
