// Where a picture lands on the board: the size it is scaled to, the pixels asked of the
// decoder, and its place in the image handed out. Pure arithmetic on sizes.
#pragma once

#include "libpanel/loaders/pictures/picture_settings.h"

// The widest a picture may become on the board (kept as it is, or scaled for scrolling):
// as wide as the widest GIF once its width is raised to a multiple of 4. A scrolled
// picture's image has the 80 dark columns before it besides.
constexpr int PICTURE_MAX_IMAGE_WIDTH = 65536;

// Invariants of a planned layout: every size is at least 1; when the picture shrinks or
// keeps its size, decoded = scaled; when it grows, decoded = the picture's own size and
// each scaled pixel shows the nearest decoded one. image_width is a multiple of 4 and at
// most PICTURE_MAX_IMAGE_WIDTH + the canvas width; image_height is the canvas height
// (FRAME_HEIGHT for one board).
struct PictureLayout {
    int width, height;                  // the picture, upright
    int scaled_width, scaled_height;    // the picture as the board shows it
    int decoded_width, decoded_height;  // the pixels asked of the decoder
    int left, top;                      // the image pixel that shows the scaled picture's
                                        // top-left one; negative where the picture is cut
    int image_width, image_height;      // the image handed out
    bool banner;                        // as high as the canvas, as wide as its shape makes
                                        // it, from the left edge (a still) or after the
                                        // canvas's width of dark columns (scrolled); else
                                        // placed in the canvas
};

enum LayoutResult {
    LAYOUT_OK,
    LAYOUT_TOO_WIDE,   // the picture would be wider than PICTURE_MAX_IMAGE_WIDTH; the layout
                       // then holds the picture's size and its scaled size only
};

// Plans a picture of width x height pixels (each at least 1) for settings, whose canvas is
// the frame (80 x 32 for one board, 80 C x 32 R for a wall of C x R boards; the numbers
// below are those of one board):
// - a still exactly 32 rows high, and a scrolled one, is 32 rows high as it is or scaled
//   to that height keeping its shape, in an image as wide as that raised to a multiple of
//   4 (the columns added are dark); a scrolled one after 80 dark columns (the canvas's
//   width), so that it comes in from the right edge and crosses the whole canvas, as a
//   text does;
// - any other still, and every background, is scaled keeping its shape to fit inside the
//   80 x 32 frame (centred, dark around it) or, with cover, to cover it (the middle kept).
LayoutResult plan_picture_layout(int width, int height, const PictureSettings& settings, PictureLayout& layout);

// The decoded column that image column x shows, or -1 where no part of the picture lies
// (x from 0 to image_width - 1; any other x gives -1). decoded_row likewise for rows.
int decoded_column(const PictureLayout& layout, int x);
int decoded_row(const PictureLayout& layout, int y);
