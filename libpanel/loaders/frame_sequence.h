// Binary frame files of N x 640 bytes (N >= 1) as an animation: one frame after another,
// read as they play; for a wall of boards, N frames of the wall's canvas.
#pragma once

#include "libpanel/image/image.h"
#include "libpanel/loaders/gif/gif_animation.h"

// A file being played; its memory is fixed, whatever the number of frames.
struct FrameSequence;

// Opens name for playing frames of the canvas's size. Gives nullptr after
// perror("open(infile)") (a directory too), after the size message of a single frame file
// on standard output when the size is not a whole number of frames, at least one, or after
// "out of memory". name is kept for messages: it must outlive the sequence.
FrameSequence* open_frame_sequence(const char* name, CanvasSize canvas = BOARD_CANVAS);

// Reads the next frame into frame (canvas_bytes of the sequence's canvas; any other length
// gives ANIMATION_FAILED and reads nothing). ANIMATION_END after the last frame; ANIMATION_FAILED
// after "NAME: frame N is truncated" (N from 1) or "NAME: frame N cannot be read: REASON"
// on standard error, when the file is shorter than it was at the open or a read fails.
// After either, every further call gives the same step again and reads nothing.
AnimationStep next_sequence_frame(FrameSequence& sequence, CanvasSpan frame);

// Closes the file and gives back the record. Does nothing given nullptr.
void close_frame_sequence(FrameSequence* sequence);
