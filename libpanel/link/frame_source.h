// Where the display link and file mode take their frames from: one still, a scrolling
// image, an animation or a file of frames, told apart by a tag.
#pragma once

#include <cstdint>

#include "libpanel/image/image.h"

struct GifAnimation;
struct FrameSequence;
struct AnimatedPicture;

// What a frame source made.
enum FrameStep {
    FRAME_MADE,     // frame holds the next frame
    FRAMES_DONE,    // there are no more frames; frame is unchanged
    FRAMES_FAILED,  // the next frame could not be made; the source has said why on standard error
};

enum FrameSourceKind { SOURCE_STILL, SOURCE_SCROLLED, SOURCE_ANIMATED, SOURCE_FRAME_FILE, SOURCE_ANIMATED_PICTURE };

// SOURCE_STILL: the top-left frame of the foreground, once.
struct StillFrames {
    const PackedImage* foreground;   // owned by the caller
    bool made;                       // its one frame was made
};

// SOURCE_SCROLLED: a window moving over the foreground.
struct ScrolledFrames {
    const PackedImage* foreground;   // owned by the caller
    std::int32_t offset;             // the foreground column at the window's left edge;
                                     // below the width (0 for an image without columns)
    bool rightward;                  // the image moves to the right: the window to the left
};

// SOURCE_ANIMATED: the images of an animation as it is read, opened for the source's
// canvas.
struct AnimatedFrames {
    GifAnimation* animation;   // the open file, held until the process ends
};

// SOURCE_ANIMATED_PICTURE: the frames of an animation taken as pictures (a GIF with -m, an
// animated WebP or PNG) as it is read, laid out for the source's canvas.
struct PictureFrames {
    AnimatedPicture* animation;   // open, held until the process ends
};

// SOURCE_FRAME_FILE: the frames of a binary file of N frames of the canvas's size as it is
// read, once, each held FRAME_FILE_HOLD_MS.
struct FileFrames {
    FrameSequence* sequence;   // the open file, held until the process ends
};
constexpr long FRAME_FILE_HOLD_MS = 100;

// Only the record that kind names is in use. Every frame it makes is a whole canvas: one
// board's frame, or the canvas of a wall, which the link cuts into the boards' frames.
struct FrameSource {
    FrameSourceKind kind;
    CanvasSize canvas;               // the size of every frame made
    const PackedImage* background;   // of the canvas's size, or nullptr; owned by the caller
    StillFrames still;
    ScrolledFrames scrolled;
    AnimatedFrames animated;
    FileFrames file;
    PictureFrames pictures;
};

// The one picture a still or a scrolled source shows; nullptr for the frames of a file.
const PackedImage* source_picture(const FrameSource& source);

// Makes the next frame of source into frame, canvas_bytes(source.canvas) long (a frame of
// another length gives FRAMES_FAILED and is left as it is); hold_ms: how long it stays at
// least, from its first send to the next frame's first send (0: as short as the board
// allows).
FrameStep make_next_frame(FrameSource& source, CanvasSpan frame, long& hold_ms);

// The top-left canvas of foreground over background, once.
FrameSource still_frames(const PackedImage& foreground, const PackedImage* background,
                         CanvasSize canvas = BOARD_CANVAS);

// The window of the canvas's size moving one pixel to the right over foreground at every
// frame, wrapping around its right edge, over background: the frames that rotating the
// image gives, without end. Each frame costs the same whatever the image's size.
FrameSource scrolled_frames(const PackedImage& foreground, const PackedImage* background,
                            CanvasSize canvas = BOARD_CANVAS);

// The same the other way, for a text that reads right to left: the window starts over the
// image's right end (its left edge at column width - the canvas's width, or 0 for a
// narrower image) and moves one pixel to the left at every frame, wrapping around the
// image's left edge, so that the image comes in from the canvas's left edge and leaves on
// its right.
FrameSource scrolled_rightward_frames(const PackedImage& foreground, const PackedImage* background,
                                      CanvasSize canvas = BOARD_CANVAS);

// Every image of the animation (opened for that canvas) in turn, over background, each
// held for its delay.
FrameSource animation_frames(GifAnimation& animation, const PackedImage* background,
                             CanvasSize canvas = BOARD_CANVAS);

// Every frame of the animation taken as pictures (laid out for that canvas) in turn, over
// background, each held for its delay.
FrameSource animated_picture_frames(AnimatedPicture& animation, const PackedImage* background,
                                    CanvasSize canvas = BOARD_CANVAS);

// Every frame of the file (opened for frames of that canvas) in turn, over background,
// each held FRAME_FILE_HOLD_MS.
FrameSource frame_file_frames(FrameSequence& sequence, const PackedImage* background,
                              CanvasSize canvas = BOARD_CANVAS);

// Makes an animation end after its first play; every other source plays once already,
// except a scrolled one, which has no end.
void end_after_first_play(FrameSource& source);

// How many times the source's frames are played: 1 for a still and a file of frames, 0
// (without end) for a scrolled image, for an animation what the file asks for
// (gif_play_count, animated_play_count), known once its first play has ended.
long source_play_count(const FrameSource& source);
