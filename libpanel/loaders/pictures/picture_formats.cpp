#include "libpanel/loaders/pictures/picture_formats.h"

#include <cstdarg>
#include <cstdio>

#include "libpanel/files/file_names.h"
#include "libpanel/loaders/pictures/decode_memory.h"
#include "libpanel/loaders/pictures/pnm_check.h"

namespace {

enum FormatIndex { PNG, JPEG, WEBP, TIFF, PNM, FORMAT_COUNT };
static_assert(FORMAT_COUNT == PICTURE_FORMAT_COUNT);

struct PictureEnding {
    const char* ending;
    FormatIndex format;
};

constexpr PictureEnding PICTURE_ENDINGS[] = {
    {".png", PNG},   {".jpg", JPEG},  {".jpeg", JPEG}, {".webp", WEBP}, {".tif", TIFF},
    {".tiff", TIFF}, {".ppm", PNM},   {".pgm", PNM},   {".pbm", PNM},   {".pnm", PNM},
};

// The first bytes of every file of a format; '?' stands for any byte.
struct Signature {
    FormatIndex format;
    const char* bytes;
    int length;
};

constexpr char ANY_BYTE = '?';

// WebP is "RIFF", the length of the rest, then "WEBP"; PNM is "P" and the kind of file.
constexpr Signature SIGNATURES[] = {
    {PNG, "\x89PNG\r\n\x1a\n", 8}, {JPEG, "\xff\xd8\xff", 3},  {WEBP, "RIFF????WEBP", 12},
    {TIFF, "II*\0", 4},              {TIFF, "MM\0*", 4},           {TIFF, "II+\0", 4},
    {TIFF, "MM\0+", 4},              {PNM, "P1", 2},               {PNM, "P2", 2},
    {PNM, "P3", 2},                  {PNM, "P4", 2},               {PNM, "P5", 2},
    {PNM, "P6", 2},                  {PNM, "PF", 2},               {PNM, "Pf", 2},
};

bool begins_with(const unsigned char* head, int length, const Signature& signature) {
    if (length < signature.length) return false;
    for (int i = 0; i < signature.length; ++i) {
        if (signature.bytes[i] != ANY_BYTE && static_cast<unsigned char>(signature.bytes[i]) != head[i]) return false;
    }
    return true;
}

}  // namespace

// In the order of FormatIndex.
const PictureFormat PICTURE_FORMATS[PICTURE_FORMAT_COUNT] = {
    {"PNG", "pngload", "VipsForeignLoadPng", SHRINK_NONE, nullptr, png_decode_memory},
    {"JPEG", "jpegload", "VipsForeignLoadJpeg", SHRINK_BY_WHOLE_FACTOR, nullptr, jpeg_decode_memory},
    {"WebP", "webpload", "VipsForeignLoadWebp", SHRINK_BY_SCALE, nullptr, webp_decode_memory},
    {"TIFF", "tiffload", "VipsForeignLoadTiff", SHRINK_NONE, nullptr, tiff_decode_memory},
    // libvips's PNM loader reads a damaged header as one pixel and a cut file as whole.
    {"PNM", "ppmload", "VipsForeignLoadPpm", SHRINK_NONE, pnm_file_is_whole, pnm_decode_memory},
};

bool begins_as_format(const PictureFormat& format, const unsigned char* head, int length) {
    for (const Signature& signature : SIGNATURES) {
        if (&PICTURE_FORMATS[signature.format] == &format && begins_with(head, length, signature)) return true;
    }
    return false;
}

const PictureFormat* picture_format_of(const char* name) {
    for (const PictureEnding& ending : PICTURE_ENDINGS) {
        if (has_name_ending(name, ending.ending)) return &PICTURE_FORMATS[ending.format];
    }
    return nullptr;
}

bool file_damaged(FileDamage& damage, const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    std::vsnprintf(damage.reason, sizeof damage.reason, format, values);
    va_end(values);
    return false;
}
