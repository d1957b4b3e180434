// Frames cut from the foreground, laid over a background, and the scroll step.
#pragma once

#include <cstdint>

#include "libpanel/image/image.h"

// For each of the four pixels of a packed byte: both bits set where the pixel is dark
// (the transparent code), both clear otherwise.
std::uint8_t transparency_mask(std::uint8_t byte);

// Fills frame with the top-left 80 x 32 pixels of foreground, over background (80 x 32,
// or nullptr) wherever the foreground is dark. Pixels that a smaller foreground does not
// have count as dark. Neither image changes.
void compose_frame(const PackedImage& foreground, const PackedImage* background, FrameSpan frame);

// Fills window with what a frame-sized window whose left edge lies at column offset of
// foreground shows, the image repeating to the right of its right edge: window column x
// holds image column (offset + x) modulo width, for x below the width and rows below the
// height; the rest is dark. This is the frame that offset calls of scroll_left give, over
// no background; it reads only the top 32 rows, 21 bytes of each. offset is below the
// width (0 for an image without columns).
void cut_window(const PackedImage& foreground, std::int32_t offset, FrameSpan window);

// The same for a window of the canvas's size (window holds canvas_bytes(canvas); a window
// of any other length is left as it is): it reads the top canvas.height rows, one byte
// more of each than a canvas row.
void cut_window(const PackedImage& foreground, std::int32_t offset, CanvasSize canvas, CanvasSpan window);

// Fills frame with window over background wherever window is dark. window and frame are
// as long as each other (a frame, or a canvas) and may be the same bytes; a background of
// another length than theirs is not laid under.
void lay_over_background(CanvasView window, const PackedImage* background, CanvasSpan frame);

// Rotates every row of foreground one pixel to the left: the leftmost pixel becomes the
// rightmost. The display link cuts moving windows instead; this is the step they follow.
void scroll_left(PackedImage& foreground);
