// Frames cut from the foreground, laid over a background, and the scroll step.
#pragma once

#include <cstdint>

#include "panelpush/image.h"

// For each of the four pixels of a packed byte: both bits set where the pixel is dark
// (the transparent code), both clear otherwise.
std::uint8_t transparency_mask(std::uint8_t byte);

// Fills frame with the top-left 80 x 32 pixels of foreground, over background (80 x 32,
// or nullptr) wherever the foreground is dark. Pixels that a smaller foreground does not
// have count as dark. Neither image changes.
void compose_frame(const PackedImage& foreground, const PackedImage* background, FrameSpan frame);

// Rotates every row of foreground one pixel to the left: the leftmost pixel becomes the
// rightmost.
void scroll_left(PackedImage& foreground);
