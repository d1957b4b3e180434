// Playing an animated GIF: every image of the file in turn, composited as the GIF89a
// standard says, of which the boards show the top-left 80 x 32, or the top-left canvas of
// a wall of boards.
#pragma once

#include "libpanel/image/image.h"

// A file being played; it is read once as it plays, and rewound for each further loop. Its
// memory is fixed when it is opened, whatever the logical screen size and the number of
// images.
struct GifAnimation;

// What next_gif_frame made.
enum AnimationStep {
    ANIMATION_FRAME,    // window holds the next frame
    ANIMATION_END,      // the plays that the file asks for are over (a file of one image
                        // plays once, whatever its loop count); window is unchanged
                        // (after ANIMATION_END or ANIMATION_FAILED every further call gives
                        // the same step again, reading and printing nothing)
    ANIMATION_FAILED,   // an image after the first could not be read; a line on standard
                        // error says which: "NAME: image N is truncated", "NAME: image N
                        // has damaged LZW data", "NAME: image N has an LZW code size outside
                        // 2 to 9" (N from 1 for the first image of a play); "NAME holds no
                        // image" (a play without one: the file changed while it played);
                        // "NAME: cannot go back to its first image: REASON" (a pipe, say)
};

// Opens name for playing and reads its first image, once, as the still reader reads it:
// with its progress lines on standard output ("GIF: reading global colormap with N
// colors", "GIF warning: unsupported image height!", "GIF: image size W x H", "GIF:
// reading local colormap with N colors", "GIF: mapping colors", "GIF: K of N colors out of
// range", "GIF: decoder succeeded"; no width is raised, so no "adjusting" line; the height
// warning when the image is not as high as the window), and its colours mapped over the
// run's colour codes (gif_color_codes) as a still's are. window: the part of the screen
// that is shown, from its top-left corner (the memory of the record grows with it). Gives
// nullptr after the still reader's texts on standard error when the file cannot be
// opened, is not a GIF, its first image cannot be read or the buffers cannot be had
// ("open(infile): ...", "Not a good GIF file", "NAME is truncated", "decoder failed" and
// "NAME is truncated", "out of memory"). name is kept for messages: it must outlive the
// animation.
GifAnimation* open_gif_animation(const char* name, CanvasSize window = BOARD_CANVAS);
// How the canvas is held.
enum GifCanvasKind {
    GIF_CANVAS_CODES,     // the top-left window (80 x 32 for one board) in the board's codes, as
                          // next_gif_frame gives it; the colours are the GIF reader's
                          // (gif_color_codes)
    GIF_CANVAS_PICTURE,   // the GIF taken as a picture: its whole logical screen in its own
                          // colours, red, green, blue and alpha bytes, transparent where no
                          // image has drawn, as next_gif_picture gives it. Prints none of the
                          // still reader's progress lines, leaves gif_color_codes alone, and
                          // refuses a screen of more than GIF_PICTURE_MAX_PIXELS ("NAME: W x H
                          // pixels, more than the 8388608 a GIF taken as a picture may have")
};

// The largest screen of a GIF taken as a picture: its canvas and what a restoring image
// covered take four bytes a pixel each, 64 MiB at most.
constexpr long long GIF_PICTURE_MAX_PIXELS = 8LL * 1024 * 1024;

// The same for a file whose messages name it otherwise (standard input), its canvas held
// as kind says; input.shown is kept.
struct InputName;
GifAnimation* open_gif_animation(const InputName& input, GifCanvasKind kind, CanvasSize window = BOARD_CANVAS);

// The size of the animation's pictures: its logical screen, grown to hold the first image
// where that reaches past it.
void gif_animation_size(const GifAnimation& animation, int& width, int& height);

// Fills window (canvas_bytes of the window it was opened with; any other length gives
// ANIMATION_FAILED and reads nothing) with the top-left window of the canvas as the next
// image leaves it (before its disposal), packed like a frame: first the image read at the open, then each further
// one as it is read and composited (rewinding at the end of a play while loops remain, and
// only then). A play ends at the trailer, or where the file ends after a complete image
// (with or without its data's terminator) before the next image has begun: its graphic
// control extension or its descriptor; an end after that is "image N is truncated". Each image maps its colours over the run's colour codes; every play starts
// from the codes they held when the file was opened, so that it shows the frames of the
// first. delay_ms: how long the image stays at least, from its graphic control extension
// (0 and 1 centiseconds count as 10).
AnimationStep next_gif_frame(GifAnimation& animation, CanvasSpan window, int& delay_ms);

// The same for an animation opened with GIF_CANVAS_PICTURE: canvas then shows the whole
// screen, as the image leaves it (held by the animation until the next call).
struct PicturePixels;
AnimationStep next_gif_picture(GifAnimation& animation, PicturePixels& canvas, int& delay_ms);

// Makes the animation end after its first play, whatever its loop count: a frame file
// holds one play and the number of plays (gif_play_count).
void end_gif_after_first_play(GifAnimation& animation);

// The number of plays the file asks for, as the player counts them: 1 without a loop
// extension or with one image, the loop count + 1, 0 for a count of 0 (without end).
// Known once the first play has ended.
long gif_play_count(const GifAnimation& animation);

// Closes the file and gives back the record. Does nothing given nullptr.
void close_gif_animation(GifAnimation* animation);
