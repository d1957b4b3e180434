#include "libpanel/link/frame_source.h"

#include <algorithm>

#include "libpanel/link/compose.h"
#include "libpanel/loaders/frame_sequence.h"
#include "libpanel/loaders/gif/gif_animation.h"
#include "libpanel/loaders/pictures/animated_picture.h"

namespace {

// Each maker fills the whole canvas: first the window, then the background under it, in
// place.

FrameStep make_still(StillFrames& still, const FrameSource& source, CanvasSpan frame, long& hold_ms) {
    if (still.made) return FRAMES_DONE;
    cut_window(*still.foreground, 0, source.canvas, frame);
    lay_over_background(frame, source.background, frame);
    still.made = true;
    hold_ms = 0;
    return FRAME_MADE;
}

FrameStep make_scrolled(ScrolledFrames& scrolled, const FrameSource& source, CanvasSpan frame, long& hold_ms) {
    cut_window(*scrolled.foreground, scrolled.offset, source.canvas, frame);
    lay_over_background(frame, source.background, frame);
    // After width steps the window is back where it began, as the rotated image is.
    const std::int32_t width = scrolled.foreground->width;
    if (scrolled.rightward) {
        scrolled.offset = scrolled.offset > 0 ? scrolled.offset - 1 : std::max(0, width - 1);
    } else if (++scrolled.offset >= width) {
        scrolled.offset = 0;
    }
    hold_ms = 0;
    return FRAME_MADE;
}

// A frame of an animation over the background, or how the animation ended.
FrameStep animation_frame(AnimationStep step, int delay_ms, const FrameSource& source, CanvasSpan frame,
                          long& hold_ms) {
    switch (step) {
    case ANIMATION_FRAME:
        lay_over_background(frame, source.background, frame);
        hold_ms = delay_ms;
        return FRAME_MADE;
    case ANIMATION_END:
        return FRAMES_DONE;
    case ANIMATION_FAILED:
        break;
    }
    return FRAMES_FAILED;
}

FrameStep make_animated(AnimatedFrames& animated, const FrameSource& source, CanvasSpan frame, long& hold_ms) {
    int delay_ms = 0;
    const AnimationStep step = next_gif_frame(*animated.animation, frame, delay_ms);
    return animation_frame(step, delay_ms, source, frame, hold_ms);
}

FrameStep make_from_pictures(PictureFrames& pictures, const FrameSource& source, CanvasSpan frame, long& hold_ms) {
    int delay_ms = 0;
    const AnimationStep step = next_animated_frame(*pictures.animation, frame, delay_ms);
    return animation_frame(step, delay_ms, source, frame, hold_ms);
}

FrameStep make_from_file(FileFrames& file, const FrameSource& source, CanvasSpan frame, long& hold_ms) {
    const AnimationStep step = next_sequence_frame(*file.sequence, frame);
    if (step != ANIMATION_FRAME) return step == ANIMATION_END ? FRAMES_DONE : FRAMES_FAILED;
    lay_over_background(frame, source.background, frame);
    hold_ms = FRAME_FILE_HOLD_MS;
    return FRAME_MADE;
}

FrameSource empty_source(FrameSourceKind kind, const PackedImage* background, CanvasSize canvas) {
    FrameSource source = {};
    source.kind = kind;
    source.canvas = canvas;
    source.background = background;
    return source;
}

}  // namespace

FrameStep make_next_frame(FrameSource& source, CanvasSpan frame, long& hold_ms) {
    if (frame.size() != canvas_bytes(source.canvas)) return FRAMES_FAILED;
    switch (source.kind) {
    case SOURCE_STILL: return make_still(source.still, source, frame, hold_ms);
    case SOURCE_SCROLLED: return make_scrolled(source.scrolled, source, frame, hold_ms);
    case SOURCE_ANIMATED: return make_animated(source.animated, source, frame, hold_ms);
    case SOURCE_FRAME_FILE: return make_from_file(source.file, source, frame, hold_ms);
    case SOURCE_ANIMATED_PICTURE: return make_from_pictures(source.pictures, source, frame, hold_ms);
    }
    return FRAMES_FAILED;
}

const PackedImage* source_picture(const FrameSource& source) {
    switch (source.kind) {
    case SOURCE_STILL: return source.still.foreground;
    case SOURCE_SCROLLED: return source.scrolled.foreground;
    case SOURCE_ANIMATED:
    case SOURCE_FRAME_FILE:
    case SOURCE_ANIMATED_PICTURE: break;
    }
    return nullptr;
}

FrameSource still_frames(const PackedImage& foreground, const PackedImage* background, CanvasSize canvas) {
    FrameSource source = empty_source(SOURCE_STILL, background, canvas);
    source.still.foreground = &foreground;
    return source;
}

FrameSource scrolled_frames(const PackedImage& foreground, const PackedImage* background, CanvasSize canvas) {
    FrameSource source = empty_source(SOURCE_SCROLLED, background, canvas);
    source.scrolled.foreground = &foreground;
    return source;
}

FrameSource scrolled_rightward_frames(const PackedImage& foreground, const PackedImage* background, CanvasSize canvas) {
    FrameSource source = scrolled_frames(foreground, background, canvas);
    source.scrolled.offset = std::max(0, foreground.width - canvas.width);
    source.scrolled.rightward = true;
    return source;
}

FrameSource animation_frames(GifAnimation& animation, const PackedImage* background, CanvasSize canvas) {
    FrameSource source = empty_source(SOURCE_ANIMATED, background, canvas);
    source.animated.animation = &animation;
    return source;
}

FrameSource animated_picture_frames(AnimatedPicture& animation, const PackedImage* background, CanvasSize canvas) {
    FrameSource source = empty_source(SOURCE_ANIMATED_PICTURE, background, canvas);
    source.pictures.animation = &animation;
    return source;
}

FrameSource frame_file_frames(FrameSequence& sequence, const PackedImage* background, CanvasSize canvas) {
    FrameSource source = empty_source(SOURCE_FRAME_FILE, background, canvas);
    source.file.sequence = &sequence;
    return source;
}

void end_after_first_play(FrameSource& source) {
    if (source.kind == SOURCE_ANIMATED) end_gif_after_first_play(*source.animated.animation);
    if (source.kind == SOURCE_ANIMATED_PICTURE) end_animated_after_first_play(*source.pictures.animation);
}

long source_play_count(const FrameSource& source) {
    switch (source.kind) {
    case SOURCE_STILL:
    case SOURCE_FRAME_FILE: return 1;
    case SOURCE_SCROLLED: return 0;
    case SOURCE_ANIMATED: return gif_play_count(*source.animated.animation);
    case SOURCE_ANIMATED_PICTURE: return animated_play_count(*source.pictures.animation);
    }
    return 1;
}
