#include "panelpush/link/frame_source.h"

#include "panelpush/link/compose.h"
#include "panelpush/loaders/gif_animation.h"

namespace {

FrameStep make_still(FrameSource& source, FrameSpan frame, long& hold_ms) {
    if (source.made) return FRAMES_DONE;
    compose_frame(*source.foreground, source.background, frame);
    source.made = true;
    hold_ms = 0;
    return FRAME_MADE;
}

FrameStep make_scrolled(FrameSource& source, FrameSpan frame, long& hold_ms) {
    DisplayFrame window;
    cut_window(*source.foreground, source.offset, window);
    lay_over_background(window, source.background, frame);
    // After width steps the window is back at the left edge, as the rotated image is.
    if (++source.offset >= source.foreground->width) source.offset = 0;
    hold_ms = 0;
    return FRAME_MADE;
}

FrameStep make_animated(FrameSource& source, FrameSpan frame, long& hold_ms) {
    int delay_ms = 0;
    switch (next_gif_frame(*source.animation, source.window, delay_ms)) {
    case ANIMATION_FRAME:
        lay_over_background(source.window, source.background, frame);
        hold_ms = delay_ms;
        return FRAME_MADE;
    case ANIMATION_END:
        return FRAMES_DONE;
    case ANIMATION_FAILED:
        break;
    }
    return FRAMES_FAILED;
}

FrameSource empty_source(FrameMaker make, const PackedImage* background) {
    FrameSource source = {};
    source.make = make;
    source.background = background;
    return source;
}

}  // namespace

FrameSource still_frames(const PackedImage& foreground, const PackedImage* background) {
    FrameSource source = empty_source(make_still, background);
    source.foreground = &foreground;
    return source;
}

FrameSource scrolled_frames(const PackedImage& foreground, const PackedImage* background) {
    FrameSource source = empty_source(make_scrolled, background);
    source.foreground = &foreground;
    return source;
}

FrameSource animation_frames(GifAnimation& animation, const PackedImage* background) {
    FrameSource source = empty_source(make_animated, background);
    source.animation = &animation;
    return source;
}
