// How a picture (PNG, JPEG, WebP, TIFF, PNM, and a GIF taken as one) is fitted to the board,
// or to the canvas of a wall of boards, and given its colours. The raw RGB and frame file
// loaders, and the GIF reader, take their images as they are and ignore it, but for the
// canvas: raw RGB and frame files are of exactly its size.
#pragma once

#include "libpanel/image/image.h"

// What the picture is for. "The frame" is the canvas: 80 x 32 for one board.
enum PictureRole {
    PICTURE_STILL,        // the foreground without -s: fitted to the frame, or kept as it is
                          // when it is exactly as high as the frame
    PICTURE_SCROLLED,     // the foreground with -s: as high as the frame, as wide as its shape
                          // makes it
    PICTURE_BACKGROUND,   // a -b background: always fitted to the frame
};

struct PictureSettings {
    PictureRole role;
    bool cover;                   // -z: scaled to cover the frame and its middle cut out, not fitted inside it
    bool dither;                  // -d: Floyd-Steinberg error diffusion instead of fixed thresholds
    bool gif_as_picture = false;  // -m (and -d, -z): a GIF is taken as a picture, in its own colours,
                                  // laid out and coloured as the others are
    CanvasSize canvas = BOARD_CANVAS;   // the frame the picture is laid out on
};

// What load_image(name) alone uses: a still, fitted inside the frame, not dithered, a GIF
// in the board's colours.
constexpr PictureSettings STILL_PICTURE = {PICTURE_STILL, false, false, false, BOARD_CANVAS};
