// The text renderer: a source of foreground images beside the loaders. It draws a text in a
// font, without anti-aliasing, into the same image record that the loaders hand out, sized
// to fill the canvas it is shown on: one board (80 x 32) or a wall of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libpanel/image/image.h"
#include "libpanel/text/text_request.h"

// The pictures of -t are at most this wide.
constexpr long MAX_TEXT_COLUMNS = 1L << 20;
// The text on standard input (-t -) is at most this long.
constexpr long MAX_TEXT_BYTES = 4L << 20;
// Without -f.
constexpr const char* DEFAULT_FONT = "DejaVu Sans:bold";
// A canvas is at most this many rows high.
constexpr std::int32_t MAX_CANVAS_ROWS = 1024;

// What the text is shown on, in pixels: a width that is a multiple of 4 up to
// MAX_TEXT_COLUMNS, a height from 1 to MAX_CANVAS_ROWS.
using TextCanvas = CanvasSize;

// How the picture is used, which decides how wide it may be.
enum TextUse {
    TEXT_SHOWN,      // shown still: a text too wide for the canvas is drawn from its left edge, with one line
    TEXT_SCROLLED,   // scrolled: the canvas dark before the text comes in (after it, right to left)
    TEXT_IN_FILE,    // written to a frame file: a text too wide for the canvas is refused with that line
};

struct TextPicture {
    PackedImage* image;   // nullptr after one line when the text or the font cannot be drawn
    bool right_to_left;   // the text reads right to left: scrolled, it comes in from the left edge
};

// False in a build without FreeType and fontconfig, which draws no text.
bool build_draws_text();

// True when value, given to -f, names a font in a form the renderer takes: a font file, or
// a fontconfig name, either with a pixel size from 1 to 32 or without one.
bool font_option_is_valid(const char* value);

// The picture of the request's text (read from standard input for "-", its final newline
// dropped), canvas.height rows high. A scalable font is drawn at the largest size at which
// the ink fits the canvas (only its rows when scrolled), or at the size asked for; the
// lines are stacked and centred by their ink. Shown or in a file, the picture is the canvas,
// or as wide as a text that fits it at no size that still reads; scrolled, it is the dark
// canvas followed by the text (the text followed by it, right to left). Every message goes
// through report(). The renderer's libraries are shut down before it returns. font_file,
// when given, is set to the font file that was opened (the file -f names, or the one
// fontconfig chose), and left as it was when none was.
TextPicture draw_text_picture(const TextRequest& request, TextCanvas canvas, TextUse use,
                              std::string* font_file = nullptr);

// The same for a text already read, which may hold any bytes.
TextPicture draw_text(std::string_view text, const char* font, PixelCode colour, TextCanvas canvas, TextUse use,
                      std::string* font_file = nullptr);
