// Animations taken as pictures: a GIF taken as a picture (-m), an animated WebP, an
// animated PNG. Each frame is composed on its canvas by the format's reader (the GIF
// player, libwebp's compositor, the APNG reader) and then laid out, scaled and given the
// board's colours as a still picture is, so that a frame shows what a still picture of it
// would show.
#pragma once

#include "libpanel/image/image.h"
#include "libpanel/loaders/gif/gif_animation.h"
#include "libpanel/loaders/input_file.h"
#include "libpanel/loaders/load_image.h"
#include "libpanel/loaders/pictures/picture_settings.h"

// The most pixels of an animation's canvas: libwebp's compositor holds it twice with the
// frame it decodes, the APNG reader twice with the frame's pixels, the GIF player twice;
// with the file's bytes that keeps an animation within 256 MB.
constexpr long long ANIMATION_MAX_CANVAS_PIXELS = GIF_PICTURE_MAX_PIXELS;

// The most bytes of an animated WebP file, which libwebp's compositor reads from memory.
constexpr long long ANIMATED_WEBP_MAX_BYTES = 64LL * 1024 * 1024;

// An animation being played, as it is read, a frame at a time.
struct AnimatedPicture;

enum AnimatedOpen {
    ANIMATED_OPENED,         // animation is open; the picture's line has been printed
    ANIMATED_NOT_ANIMATED,   // a WebP or PNG picture without an animation; nothing printed
    ANIMATED_FAILED,         // after one line on standard error
};

// Opens input, a GIF (type IMAGE_GIF) or a WebP or PNG picture, as an animation laid out
// for settings, and prints the picture's line as a still's load prints it ("GIF: picture
// W x H, scaled to ..."). A GIF always opens as one. Failures: the lines of the GIF
// player's open, of the picture decoder's start, "NAME: W x H pixels, more than the
// 8388608 an animated picture may have", "NAME: damaged FORMAT picture (REASON)", and the
// layout's "NAME: ... more than 65536".
AnimatedOpen open_animated_picture(const InputName& input, ImageType type, const PictureSettings& settings,
                                   AnimatedPicture*& animation);

// Fills window (canvas_bytes of the canvas of the open's settings; any other length gives
// ANIMATION_FAILED) with the top-left canvas of the next frame, as a still picture of it is
// laid out; delay_ms: how long it stays (0 and 1 hundredths of a GIF, 10 ms and less of the
// others, count as 100 ms, as browsers take them). The steps are those of an animated GIF
// (gif_animation.h): after the frames of the plays the file asks for (a GIF's loop count
// n plays n + 1 times, a WebP's or PNG's count n plays n times, 0 for ever; a file of one
// frame once), ANIMATION_END; ANIMATION_FAILED after one line on standard error, such as
// "NAME: frame 3 cannot be decoded (REASON)".
AnimationStep next_animated_frame(AnimatedPicture& animation, CanvasSpan window, int& delay_ms);

// Makes the animation end after its first play, whatever its loop count.
void end_animated_after_first_play(AnimatedPicture& animation);

// The number of plays, as the player plays them (0: without end); known once the first
// play has ended.
long animated_play_count(const AnimatedPicture& animation);

// Gives the animation back. Does nothing given nullptr.
void close_animated_picture(AnimatedPicture* animation);

// The first frame of a GIF taken as a picture, laid out for settings as a still picture is
// (fitted, covering, 32 rows high for scrolling, or a background), with the picture's
// line; nullptr after the line that says why.
PackedImage* load_gif_picture(const InputName& input, const PictureSettings& settings);
