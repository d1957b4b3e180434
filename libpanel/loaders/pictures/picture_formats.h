// The picture formats that panelpush reads through libvips, told apart by the end of the
// file name as every other input is.
#pragma once

#include <cstdio>

// How a format's decoder can shrink a picture while it decodes it.
enum ShrinkOnLoad {
    SHRINK_NONE,
    SHRINK_BY_WHOLE_FACTOR,   // the loader's "shrink": 1, 2, 4 or 8 (JPEG)
    SHRINK_BY_SCALE,          // the loader's "scale": any factor up to 1 (WebP)
};

// Why a file is damaged, where a check of our own finds it: one line's worth, such as
// "its pixels end after 200 of 320 bytes".
struct FileDamage {
    char reason[256];
};

// Sets the reason from format and gives false, so that a check can end with it.
[[gnu::format(printf, 2, 3)]] bool file_damaged(FileDamage& damage, const char* format, ...);

// True when the open file, read from its start, is whole; else false with the reason.
using WholeFileCheck = bool (*)(std::FILE* file, FileDamage& damage);

// The largest buffer that a format's decoder holds at once for a picture, read from its
// header: a buffer of the whole image (a progressive JPEG's coefficients, an interlaced
// PNG, a lossless WebP, a PNM's raster) or of a part (a TIFF's strip or row of tiles);
// bytes is 0 for a picture that the decoder reads a row at a time.
struct DecodeMemory {
    long long bytes;
    int width, height;   // of the picture, as its header says
    const char* kind;    // how the picture is stored, as messages say it: "progressive JPEG"
};

// Fills memory from the open file, read from its start; false when the header cannot be
// read so far (the decoder then says what is wrong).
using DecodeMemoryEstimate = bool (*)(std::FILE* file, DecodeMemory& memory);

struct PictureFormat {
    const char* name;           // as the messages call it
    const char* loader;         // libvips's loader of such files
    const char* loader_class;   // the class of that loader and its kin, which are the only
                                // libvips loaders panelpush lets run
    ShrinkOnLoad shrink;
    WholeFileCheck check_whole;   // run before the loader, where the loader takes damaged
                                  // files as whole; nullptr where its decoder finds them
    DecodeMemoryEstimate decode_memory;
};

constexpr int PICTURE_FORMAT_COUNT = 5;
extern const PictureFormat PICTURE_FORMATS[PICTURE_FORMAT_COUNT];

// The most bytes that begins_as_format looks at.
constexpr int PICTURE_SIGNATURE_BYTES = 12;

// True when the first length bytes of a file (any length) begin as every file of the
// format begins: its signature alone, which says nothing of the rest.
bool begins_as_format(const PictureFormat& format, const unsigned char* head, int length);

// The format that name's ending says, in any letter case: ".png" PNG; ".jpg", ".jpeg"
// JPEG; ".webp" WebP; ".tif", ".tiff" TIFF; ".ppm", ".pgm", ".pbm", ".pnm" PNM.
// nullptr for any other name.
const PictureFormat* picture_format_of(const char* name);
