// GIF pictures of packed images in the board's four colours (board_palette.h): a still, or
// an animation of frames, each with its delay, and the number of plays. Made in memory:
// the loop extension that says the plays comes before the first image, and the plays of
// an animation are known only once its frames are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libpanel/image/image.h"

// A GIF is at most this large: what the memory of one being made is bounded by.
constexpr std::size_t GIF_MAX_BYTES = std::size_t{64} << 20;
// GIF's own bounds: its sides, and a delay in hundredths of a second.
constexpr std::int32_t GIF_MAX_SIDE = 65535;
constexpr long GIF_MAX_DELAY_CS = 65535;

struct GifFileType;

// A GIF being made, its frames of width x height packed pixels each. A frame the same as
// the one before is not written again: its delay is added to that one's, which is held
// back until a different frame or the end comes.
struct GifPicture {
    GifFileType* encoder;          // giflib's, writing into bytes; nullptr once ended
    std::string bytes;             // the GIF so far
    std::size_t screen_end;        // where the loop extension goes: after the colour table
    bool too_large;                // bytes would have passed GIF_MAX_BYTES
    std::int32_t width;
    std::int32_t height;
    std::vector<std::uint8_t> held;   // the frame held back: width / 4 * height bytes
    std::uint64_t held_ms;            // its delay so far
    bool holding;                     // held is in use
    long frames_written;              // images in bytes
};

// False in a build without giflib, which makes no GIF pictures.
bool build_writes_gif();

// Begins a GIF of frames of width x height (1 to GIF_MAX_SIDE each, width a multiple of 4)
// in gif, a record not in use (new, or given to abandon_gif), which must stay where it is
// until it is given to abandon_gif: giflib writes through its address. False after one line
// on standard error (through report) when the size is out of bounds, giflib fails or memory
// runs out; gif then holds nothing.
bool begin_gif(GifPicture& gif, std::int32_t width, std::int32_t height);

// Adds a frame of gif's size, shown delay_ms (0 or more; a GIF counts in hundredths of a
// second, rounded to the nearest, and a delay above GIF_MAX_DELAY_CS is the frame shown
// again). False after the message when the GIF would pass GIF_MAX_BYTES or giflib fails;
// then end_gif is not to be called, only abandon_gif.
bool add_gif_frame(GifPicture& gif, const std::uint8_t* pixels, long delay_ms);

// Ends the GIF after at least one frame: the frame held back, the loop extension for plays
// (0: without end; 1: none, the GIF plays once; n: n - 1 loops, at most 65535), the
// trailer. gif.bytes then holds the whole GIF. False after the message as add_gif_frame.
bool end_gif(GifPicture& gif, long plays);

// Gives back what gif holds, ended or not.
void abandon_gif(GifPicture& gif);

// The GIF of one picture, any size within GIF_MAX_SIDE, in gif. False after the message.
bool encode_gif(const PackedImage& image, std::string& gif);
