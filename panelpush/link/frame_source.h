// Where the display link takes its frames from: one still, a scrolling image or an
// animation, each behind the same plain callback.
#pragma once

#include <cstdint>

#include "panelpush/image.h"

struct GifAnimation;

// What a frame source made.
enum FrameStep {
    FRAME_MADE,     // frame holds the next frame
    FRAMES_DONE,    // there are no more frames; frame is unchanged
    FRAMES_FAILED,  // the next frame could not be made; the source has said why on standard error
};

struct FrameSource;

// Makes the next frame into frame; hold_ms: how long it stays at least, from its first
// send to the next frame's first send (0: as short as the board allows).
using FrameMaker = FrameStep (*)(FrameSource& source, FrameSpan frame, long& hold_ms);

struct FrameSource {
    FrameMaker make;
    const PackedImage* foreground;   // still and scroll; owned by the caller
    const PackedImage* background;   // 80 x 32, or nullptr; owned by the caller
    std::int32_t offset;             // scroll: the foreground column at the window's left edge
    bool made;                       // still: its one frame was made
    GifAnimation* animation;         // animation: the open file, held until the process ends
    DisplayFrame window;             // animation: the canvas window before the background
};

// The top-left frame of foreground over background, once.
FrameSource still_frames(const PackedImage& foreground, const PackedImage* background);

// The window moving one pixel to the right over foreground at every frame, wrapping around
// its right edge, over background: the frames that rotating the image gives, without end.
// Each frame costs the same whatever the image's size.
FrameSource scrolled_frames(const PackedImage& foreground, const PackedImage* background);

// Every image of the animation in turn, over background, each held for its delay.
FrameSource animation_frames(GifAnimation& animation, const PackedImage* background);
