// The text renderer: a source of foreground images beside the loaders. It draws a text in a
// font, without anti-aliasing, into the same image record that the loaders hand out.
#pragma once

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

// False in a build without FreeType and fontconfig, which draws no text.
bool build_draws_text();

// True when value, given to -f, names a font in a form the renderer takes: a font file, or
// a fontconfig name, either with a pixel size from 1 to 32 or without one.
bool font_option_is_valid(const char* value);

// The picture of the request's text (read from standard input for "-", its final newline
// dropped), 32 rows high: centred in 80 columns or as wide as the text, or with scroll
// after 80 dark columns. nullptr after one line on standard error when the text or the font
// cannot be drawn. The renderer's libraries are shut down before it returns. font_file,
// when given, is set to the font file that was opened (the file -f names, or the one
// fontconfig chose), and left as it was when none was.
PackedImage* draw_text_picture(const TextRequest& request, bool scroll, std::string* font_file = nullptr);

// The same for a text already read, which may hold any bytes.
PackedImage* draw_text(std::string_view text, const char* font, PixelCode colour, bool scroll,
                       std::string* font_file = nullptr);
