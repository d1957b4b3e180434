// How much memory a picture's decoder will hold at once, read from the picture's header
// before anything is decoded. Most pictures are decoded a row at a time, shrunk as they are
// read, in a few megabytes whatever their size; but some decoders hold a buffer of the whole
// image, whatever the size they are asked for (libjpeg keeps every coefficient of a
// progressive JPEG, libpng every row of an interlaced PNG, libwebp every pixel of a
// lossless WebP, libvips a PNM's raster) or a part of it that the file chooses (a TIFF's
// strip or row of tiles). A picture whose buffer would pass PICTURE_MAX_DECODE_BYTES is
// refused from its header, so that every picture that panelpush accepts is loaded within
// 256 MB.
#pragma once

#include <cstdio>

#include "libpanel/loaders/pictures/picture_formats.h"

// The most that a decoder may hold for a picture at once. With what the process holds
// besides (libvips and its libraries, the decoded and scaled pixels: about 40 MB), a load
// stays below 256 MB.
constexpr long long PICTURE_MAX_DECODE_BYTES = 192LL * 1024 * 1024;

// The estimates of each format, as PictureFormat::decode_memory.
bool jpeg_decode_memory(std::FILE* file, DecodeMemory& memory);
bool png_decode_memory(std::FILE* file, DecodeMemory& memory);
bool webp_decode_memory(std::FILE* file, DecodeMemory& memory);
bool tiff_decode_memory(std::FILE* file, DecodeMemory& memory);
bool pnm_decode_memory(std::FILE* file, DecodeMemory& memory);
