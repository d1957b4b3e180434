// Pictures: PNG, JPEG, WebP, TIFF and PNM files, decoded (and shrunk while decoding, turned
// upright, brought to sRGB) by libvips in the picture module (picture_decoder.h), then placed
// and given the board's colours by picture_layout and board_colors. Every line that a
// picture's load prints is worded here.
#pragma once

#include "libpanel/image/image.h"
#include "libpanel/loaders/input_file.h"
#include "libpanel/loaders/pictures/picture_formats.h"
#include "libpanel/loaders/pictures/picture_settings.h"

// A picture that declares more pixels is refused from its header, before any decoding.
constexpr long long PICTURE_MAX_PIXELS = 100000000;

// Loads the file (opened by input.path, named input.shown in the lines) as a picture of
// format, laid out for settings, and prints one progress line on standard output. Gives nullptr after one line on standard error: the
// open failure ("open(infile): REASON"), or the file named with the reason (not of this
// format, damaged, too many pixels, too wide, or no picture decoder: a build without
// libvips, or a module that cannot be opened), or "out of memory". The caller owns the
// image.
PackedImage* load_picture_image(const InputName& input, const PictureFormat& format, const PictureSettings& settings);

struct PictureDecoder;
struct PictureLayout;

// The picture decoder, started, for a load of the named file; nullptr after the line that
// says why there is none: "NAME: this build of panelpush reads no FORMAT pictures
// (REASON)", or "NAME: libvips did not start (REASON)".
const PictureDecoder* started_picture_decoder(const char* name, const char* format_name);

// The line of a picture laid out: "FORMAT: picture W x H" and how it was scaled, cut or
// widened, on standard output.
void report_picture_line(const char* format_name, const PictureLayout& layout);

// The line of a picture too wide for the board, on standard error.
void report_picture_too_wide(const char* name, const PictureLayout& layout);
