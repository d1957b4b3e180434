// Where the run's frames come from: the input file as a still, a scrolled picture, an
// animation played as it is read, a file of frames, or the text of -t.
#pragma once

#include <string>

#include "libpanel/link/frame_source.h"
#include "panelpush/options.h"

// Opens or loads the input as the options say, with the loaders' lines and the size
// warning, over the -b background; to_board: the output is the board, not a file, which
// decides how a text too wide for the board is drawn; with -t, font_file is set to the font
// file that was opened. Ends the run when there is nothing to show: 255 for an input that
// does not load, 1 for text that cannot be drawn.
FrameSource open_input(const Options& options, const Operands& operands, bool to_board, std::string& font_file);

// The file the picture was made from, which an output must not replace: the input image,
// or the font file that -t opened (font_file, as open_input set it).
const char* picture_source(const Operands& operands, const std::string& font_file);
