// File mode: the frame written to a C-source or binary frame file.
#pragma once

#include "panelpush/image.h"

// Writes the 80 x 32 image as a C-source frame file (a name ending in ".c" or ".h", any
// case) or a binary one, after the "Converting" line, and gives the run's exit status.
// An image of another size, an output that cannot be opened, and a write or close that
// fails end with status 1 after their message; an incomplete file is removed when the
// name itself is the regular file written, and so it is when an interrupt comes on the way.
int write_frame_file(const PackedImage& image, const char* name);
