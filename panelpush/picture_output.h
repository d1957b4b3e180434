// File mode's pictures: a PNG or a GIF of what the board shows, in its four colours, so
// that panelpush reads it back to the same frames; with -a a GIF of every frame of one play
// with its delay and the play count, with -s a GIF of one pass across.
#pragma once

#include "libpanel/image/image.h"
#include "libpanel/link/link_timing.h"
#include "libpanel/link/frame_source.h"
#include "panelpush/output_file.h"

// The delay of every frame of a scroll written as a GIF without -p: 25 columns a second.
constexpr long SCROLL_GIF_PACE_MS = 40;

// The "Converting" words of the two kinds, as open_output prints them.
constexpr const char* CONVERTING_TO_PNG = "PNG picture";
constexpr const char* CONVERTING_TO_GIF = "GIF picture";

// Writes the frame as a PNG picture into output, then closes it; the run's status.
int write_png_output(FrameView frame, const OutputFile& output);

// Writes the frame as a GIF picture of one image into output, then closes it.
int write_gif_output(FrameView frame, const OutputFile& output);

// Writes one play of frames (an animation, a file of frames, a still) as a GIF animation,
// each frame for its hold as the display link counts it under timing's pace, with the
// source's play count; or, with scroll, one pass of a scrolled source across the board
// (as many frames as its picture has columns, each for the pace or SCROLL_GIF_PACE_MS),
// played for ever. A frame that cannot be made (after the source's message) or a GIF that
// cannot be made (after its message) ends with status 1 and the file removed.
int write_gif_animation_output(FrameSource& frames, const LinkTiming& timing, bool scroll, const OutputFile& output);
