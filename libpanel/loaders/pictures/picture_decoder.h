// The picture decoder: the one part of panelpush that needs libvips, built as a module of
// its own (panelpush-pictures.so) that the programs open only when a picture is loaded, so
// that no other run maps libvips and the libraries it depends on. The module offers one
// record of functions under the name PICTURE_DECODER_ENTRY; the picture loader takes it
// only when its version is PICTURE_DECODER_VERSION. The decoder prints nothing: it says
// why a step failed, and the picture loader words every message.
#pragma once

#include "libpanel/loaders/pictures/picture_formats.h"

// Raised whenever a function of the record, its arguments or a record below change, so that
// a module of another version is refused instead of called.
constexpr int PICTURE_DECODER_VERSION = 2;

// The module's one exported symbol: a PictureDecoder, looked up by dlsym.
constexpr const char* PICTURE_DECODER_ENTRY = "panelpush_picture_decoder";

// Why a step failed, as libvips said it: the first line of its error or, where a decoder
// said nothing else, of its first warning; empty when it said nothing at all. Long enough
// for a path and the dynamic loader's words about it.
struct DecoderReason {
    char text[4096];
};

// A picture whose header the decoder has read; its pixels are decoded later, in order and
// once. handle is the decoder's own; nullptr when nothing is open.
struct OpenedPicture {
    void* handle;
    int width, height;                   // as the file stores it
    int upright_width, upright_height;   // as it is shown: its orientation tag may turn it
                                         // by a quarter
};

// Decoded pixels: red, green, blue and alpha bytes, width x height pixels row by row with
// no gap between the rows. memory is the decoder's, given back with release_pixels.
struct DecodedPixels {
    void* memory;   // nullptr when empty
    int width, height;
};

struct PictureDecoder {
    int version;   // PICTURE_DECODER_VERSION; read before anything else

    // Starts libvips, once a process: later calls give the first call's answer. Only the
    // loaders of the count formats may run from then on, whatever a file holds. False with
    // the reason when libvips does not start.
    bool (*start)(const PictureFormat* formats, int count, DecoderReason* reason);

    // Forgets what an earlier load left behind (libvips's errors and warnings): called
    // before each load.
    void (*begin_load)();

    // True when the format's loader takes the file, by its own test of the content (the
    // first bytes; TIFF's reads the first directory). Only what it takes may be opened:
    // some loaders abort the process on what their test would refuse.
    bool (*takes)(const PictureFormat* format, const char* name);

    // Reads the picture's header with the format's loader (called by name, never chosen
    // from the content), to be decoded shrunk by shrink (1, 2, 4 or 8; used as the format's
    // shrink on load allows). False with the reason, nothing open, when the header cannot
    // be read.
    bool (*open)(const char* name, const PictureFormat* format, int shrink, OpenedPicture* picture,
                 DecoderReason* reason);

    // Decodes the picture upright, brought to sRGB (from an embedded profile, or from
    // CMYK), and scaled to exactly width x height. False with the reason when it is
    // damaged; the pixels then hold nothing.
    bool (*decode)(const OpenedPicture* picture, int width, int height, DecodedPixels* pixels, DecoderReason* reason);

    // Give back an opened picture and decoded pixels, and leave them empty; empty ones are
    // left as they are.
    void (*close)(OpenedPicture* picture);
    void (*release_pixels)(DecodedPixels* pixels);
};

// The entry point of the module, and the only symbol it exports.
extern "C" const PictureDecoder panelpush_picture_decoder;
