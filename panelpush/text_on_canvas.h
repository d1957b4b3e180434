// -t on the canvas of the run: one board's 80 x 32, or a wall's.
#pragma once

#include "libpanel/image/image.h"
#include "libpanel/text/text_request.h"

// The most bytes the picture of a text on a wall may take.
constexpr long MAX_TEXT_CANVAS_BYTES = 64L << 20;

// The picture of the request's text for the canvas: for one board the text renderer's own
// (draw_text_picture). On a wall the renderer's picture, drawn for one board's 32 rows, is
// placed on the canvas as the renderer places it on the board: centred both ways (a text
// wider than the canvas from its left edge); with scroll after a canvas's width of dark
// columns, so that it enters at the right edge of the rightmost board, centred in the
// rows. nullptr after one line on standard error.
PackedImage* draw_text_on_canvas(const TextRequest& request, bool scroll, CanvasSize canvas);
