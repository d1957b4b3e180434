// File mode: the frame, every frame of an animation, or a picture of them, written to the
// output file that the name's ending chooses (output_checks.h), after the checks that keep
// a run from replacing a file it should not.
#pragma once

#include "libpanel/image/image.h"
#include "libpanel/link/link_timing.h"
#include "libpanel/link/frame_source.h"

// The files a run reads its pictures from: no output may replace one of them.
struct RunInputs {
    const char* image;        // the input operand, or the font file that -t opened; nullptr when none
    const char* background;   // the last -b, whether it loaded or not; nullptr without -b
};

// What file mode is asked to write.
struct OutputRequest {
    const char* name;     // the output operand, which no host answered to
    RunInputs inputs;
    LinkTiming timing;    // -p
    bool animate;         // -a: every frame of one play
    bool scroll;          // -s: a GIF of one pass across
};

// True when output names none of the inputs: not the same file (device and inode, links
// followed) by any name. Otherwise says which on standard error and gives false; the
// output is then not to be opened.
bool output_spares_inputs(const char* output, const RunInputs& inputs);

// Writes what frames shows to request.name and gives the run's exit status; -b never enters
// a file. An output that is one of the inputs, one of an ending that is not written and
// one that exists and is no frame file are refused, in this order (status 1, one line,
// nothing written). By kind:
// - raw frames and C source: without -a the 80 x 32 image (frame_file.h), after the
//   "Converting" line; with -a one play of frames, as a C animation with each frame's hold
//   as the display link counts it and the source's play count, or every frame's 640 bytes;
//   a name that may have been meant as a host gets its line first (note_no_such_host);
// - PNG: the 80 x 32 image, or with -a or -s the first frame;
// - GIF: the 80 x 32 image, with -a every frame of one play with its delay and the play
//   count, with -s one pass across (picture_output.h).
// An image of another size where one frame is written, an output that cannot be opened,
// and a write or close that fails end with status 1 after their message; so does a frame
// that cannot be made (after the source's message) and a C file of more than
// C_ANIMATION_MAX_FRAMES (after one line that names both counts). An incomplete file is
// removed when the name itself is the regular file written, and so it is when an
// interrupt comes on the way.
int write_output_file(FrameSource& frames, const OutputRequest& request);
