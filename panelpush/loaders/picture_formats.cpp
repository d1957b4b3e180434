#include "panelpush/loaders/picture_formats.h"

#include <strings.h>

#include <cstring>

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

bool ends_with(const char* name, std::size_t length, const char* ending) {
    const std::size_t ending_length = std::strlen(ending);
    return length >= ending_length && strcasecmp(name + length - ending_length, ending) == 0;
}

}  // namespace

// In the order of FormatIndex.
const PictureFormat PICTURE_FORMATS[PICTURE_FORMAT_COUNT] = {
    {"PNG", "pngload", "VipsForeignLoadPng", SHRINK_NONE},
    {"JPEG", "jpegload", "VipsForeignLoadJpeg", SHRINK_BY_WHOLE_FACTOR},
    {"WebP", "webpload", "VipsForeignLoadWebp", SHRINK_BY_SCALE},
    {"TIFF", "tiffload", "VipsForeignLoadTiff", SHRINK_NONE},
    {"PNM", "ppmload", "VipsForeignLoadPpm", SHRINK_NONE},
};

const PictureFormat* picture_format_of(const char* name) {
    const std::size_t length = std::strlen(name);
    for (const PictureEnding& ending : PICTURE_ENDINGS) {
        if (ends_with(name, length, ending.ending)) return &PICTURE_FORMATS[ending.format];
    }
    return nullptr;
}
