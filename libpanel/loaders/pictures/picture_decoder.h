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

// Pixels held in memory for the decoder to scale, such as a frame that an animation
// composed: red, green, blue and alpha bytes, width x height pixels row by row.
struct CanvasPixels {
    const void* rgba;
    int width, height;
    bool opaque;   // every alpha is 255: scaled as a picture without alpha is
};

// An animation whose frames the decoder composes itself (an animated WebP, by libwebp's
// own compositor). handle is the decoder's own; nullptr when nothing is open.
struct OpenedAnimation {
    void* handle;
    int width, height;   // of its canvas
    int loop_count;      // how often it plays; 0 for ever
};

// What next_frame made.
enum AnimationFrameStep {
    ANIMATION_FRAME_MADE,       // the canvas holds the next frame
    ANIMATION_FRAMES_OVER,      // the play is over; rewind begins another
    ANIMATION_FRAME_DAMAGED,    // the frame cannot be decoded; the reason says why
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

    // Scales pixels in memory to exactly width x height as decode scales a picture; the
    // result has four bands. False with the reason when libvips cannot.
    bool (*scale)(const CanvasPixels* pixels, int width, int height, DecodedPixels* scaled, DecoderReason* reason);

    // Decodes a whole PNG held in memory (a frame of an animated PNG, made a PNG of its
    // own) at its own size, brought to sRGB as decode brings a picture. False with the
    // reason when it is damaged.
    bool (*decode_png)(const void* bytes, unsigned long length, DecodedPixels* pixels, DecoderReason* reason);

    // Opens an animated WebP file of at most max_bytes, whose canvas has been found to
    // hold no more pixels than panelpush allows. False with the reason, nothing open, when
    // it cannot be read or its animation cannot be decoded.
    bool (*open_animation)(const char* name, long long max_bytes, OpenedAnimation* animation, DecoderReason* reason);

    // Composes the next frame of the play: canvas then shows its red, green, blue and
    // alpha bytes (held by the animation until the next call), delay_ms how long it stays.
    AnimationFrameStep (*next_frame)(OpenedAnimation* animation, const unsigned char** canvas, int* delay_ms,
                                     DecoderReason* reason);

    // Goes back to the first frame, for another play.
    void (*rewind_animation)(OpenedAnimation* animation);

    // Gives back an opened animation and leaves it empty; an empty one is left as it is.
    void (*close_animation)(OpenedAnimation* animation);
};

// The entry point of the module, and the only symbol it exports.
extern "C" const PictureDecoder panelpush_picture_decoder;
