// File mode: the frame, or every frame of an animation, written to a C-source or binary
// frame file.
#pragma once

#include "libpanel/image/image.h"
#include "libpanel/link/link_timing.h"
#include "libpanel/link/frame_source.h"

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

// Writes one play of frames as it is made, after the same "Converting" line: as a C-source
// animation (frame_file.h) with each frame's hold as the display link counts it under
// timing's pace and the source's play count, or as every frame's 640 bytes one after
// another. Not for a scrolled source, which has no end. Gives the run's exit status: as
// write_frame_file, and 1 when a frame cannot be made (after the source's message) or the
// C file would hold more than C_ANIMATION_MAX_FRAMES (after one line that names both
// counts), with the incomplete file removed as after a failed write.
int write_animation_file(FrameSource& frames, const LinkTiming& timing, const char* name, const RunInputs& inputs);
