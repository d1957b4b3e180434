#include "panelpush/link/frame_source.h"

#include "panelpush/link/compose.h"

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
