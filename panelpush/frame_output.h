// File mode: the frame written to a C-source or binary frame file.
#pragma once

#include "panelpush/image.h"

// The files a run reads its pictures from: no frame file may replace one of them.
struct RunInputs {
    const char* image;        // the input operand, or the font file of -t; nullptr when none
    const char* background;   // the last -b, whether it loaded or not; nullptr without -b
};

// True when output names none of the inputs: not the same file (device and inode, links
// followed) by any name. Otherwise says which on standard error and gives false; the
// output is then not to be opened. Every frame file is checked here before it is opened.
bool output_spares_inputs(const char* output, const RunInputs& inputs);

// Writes the 80 x 32 image as a C-source frame file (a name ending in ".c" or ".h", any
// case) or a binary one, after the "Converting" line, and gives the run's exit status.
// An output that is one of the inputs, an image of another size, an output that cannot be
// opened, and a write or close that fails end with status 1 after their message; an
// incomplete file is removed when the name itself is the regular file written, and so it
// is when an interrupt comes on the way.
int write_frame_file(const PackedImage& image, const char* name, const RunInputs& inputs);
