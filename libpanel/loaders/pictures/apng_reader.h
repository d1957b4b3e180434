// Animated PNG (APNG): the frames of a PNG file that has an animation control chunk, read as
// they play. libvips's PNG loader (and Debian's libpng, which has no APNG support) reads the
// default image only; so the chunks are walked here, each frame made a PNG of its own (the
// header at the frame's size, the chunks that the frames share, the frame's data) for the
// picture decoder to decode, and the frames composed on the canvas as the APNG standard
// says: each placed at its offset, laid over what is there or put in its
// place, and disposed of as its control chunk says.
#pragma once

#include "libpanel/loaders/pictures/picture_decoder.h"
#include "libpanel/loaders/pictures/picture_formats.h"

// A file being played; its memory is fixed at the open but for the frame being decoded.
struct ApngReader;

// The most pixels of an animation's canvas, and the most bytes of a frame's data.
constexpr long long APNG_MAX_FRAME_BYTES = 32LL * 1024 * 1024;

enum ApngOpen {
    APNG_ANIMATED,        // reader is open at the first frame
    APNG_STILL,           // a PNG without an animation control chunk before its image data,
                          // or a file that is not read so far, whose still load words why
    APNG_TOO_LARGE,       // the canvas, width x height, holds more than max_pixels
    APNG_DAMAGED,         // damage says why
};

// Opens the PNG at path and reads its chunks up to its image data. width and height are
// the canvas's once its header has been read.
ApngOpen open_apng(const char* path, const PictureDecoder& decoder, long long max_pixels, ApngReader*& reader,
                   int& width, int& height, FileDamage& damage);

// How often the file asks to be played: 0 for ever.
int apng_play_count(const ApngReader& reader);

// Composes the next frame of the play onto the canvas, whose red, green, blue and alpha
// bytes canvas then shows (held by the reader until the next call), and how long it stays
// (delay_ms, as the file says it). ANIMATION_FRAMES_OVER at the end of the play;
// ANIMATION_FRAME_DAMAGED with the reason, such as "frame 3 lies outside the canvas".
AnimationFrameStep next_apng_frame(ApngReader& reader, const unsigned char*& canvas, int& delay_ms,
                                   FileDamage& damage);

// Goes back to the first frame, for another play; false with the reason when the file
// cannot go back.
bool rewind_apng(ApngReader& reader, FileDamage& damage);

// Closes the file and gives back the reader. Does nothing given nullptr.
void close_apng(ApngReader* reader);
