#include "libpanel/link/frame_source.h"

#include <algorithm>

#include "libpanel/link/compose.h"
#include "libpanel/loaders/frame_sequence.h"
#include "libpanel/loaders/gif/gif_animation.h"
#include "libpanel/loaders/pictures/animated_picture.h"

namespace {

FrameStep make_still(StillFrames& still, const PackedImage* background, FrameSpan frame, long& hold_ms) {
    if (still.made) return FRAMES_DONE;
    compose_frame(*still.foreground, background, frame);
    still.made = true;
    hold_ms = 0;
    return FRAME_MADE;
}

FrameStep make_scrolled(ScrolledFrames& scrolled, const PackedImage* background, FrameSpan frame, long& hold_ms) {
    DisplayFrame window;
    cut_window(*scrolled.foreground, scrolled.offset, window);
    lay_over_background(window, background, frame);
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
FrameStep animation_frame(AnimationStep step, FrameView window, int delay_ms, const PackedImage* background,
                          FrameSpan frame, long& hold_ms) {
    switch (step) {
    case ANIMATION_FRAME:
        lay_over_background(window, background, frame);
        hold_ms = delay_ms;
        return FRAME_MADE;
    case ANIMATION_END:
        return FRAMES_DONE;
    case ANIMATION_FAILED:
        break;
    }
    return FRAMES_FAILED;
}

FrameStep make_animated(AnimatedFrames& animated, const PackedImage* background, FrameSpan frame, long& hold_ms) {
    int delay_ms = 0;
    const AnimationStep step = next_gif_frame(*animated.animation, animated.window, delay_ms);
    return animation_frame(step, animated.window, delay_ms, background, frame, hold_ms);
}

FrameStep make_from_pictures(PictureFrames& pictures, const PackedImage* background, FrameSpan frame, long& hold_ms) {
    int delay_ms = 0;
    const AnimationStep step = next_animated_frame(*pictures.animation, pictures.window, delay_ms);
    return animation_frame(step, pictures.window, delay_ms, background, frame, hold_ms);
}

FrameStep make_from_file(FileFrames& file, const PackedImage* background, FrameSpan frame, long& hold_ms) {
    DisplayFrame window;
    const AnimationStep step = next_sequence_frame(*file.sequence, window);
    if (step != ANIMATION_FRAME) return step == ANIMATION_END ? FRAMES_DONE : FRAMES_FAILED;
    lay_over_background(window, background, frame);
    hold_ms = FRAME_FILE_HOLD_MS;
    return FRAME_MADE;
}

FrameSource empty_source(FrameSourceKind kind, const PackedImage* background) {
    FrameSource source = {};
    source.kind = kind;
    source.background = background;
    return source;
}

}  // namespace

FrameStep make_next_frame(FrameSource& source, FrameSpan frame, long& hold_ms) {
    switch (source.kind) {
    case SOURCE_STILL: return make_still(source.still, source.background, frame, hold_ms);
    case SOURCE_SCROLLED: return make_scrolled(source.scrolled, source.background, frame, hold_ms);
    case SOURCE_ANIMATED: return make_animated(source.animated, source.background, frame, hold_ms);
    case SOURCE_FRAME_FILE: return make_from_file(source.file, source.background, frame, hold_ms);
    case SOURCE_ANIMATED_PICTURE: return make_from_pictures(source.pictures, source.background, frame, hold_ms);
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

FrameSource still_frames(const PackedImage& foreground, const PackedImage* background) {
    FrameSource source = empty_source(SOURCE_STILL, background);
    source.still.foreground = &foreground;
    return source;
}

FrameSource scrolled_frames(const PackedImage& foreground, const PackedImage* background) {
    FrameSource source = empty_source(SOURCE_SCROLLED, background);
    source.scrolled.foreground = &foreground;
    return source;
}

FrameSource scrolled_rightward_frames(const PackedImage& foreground, const PackedImage* background) {
    FrameSource source = scrolled_frames(foreground, background);
    source.scrolled.offset = std::max(0, foreground.width - FRAME_WIDTH);
    source.scrolled.rightward = true;
    return source;
}

FrameSource animation_frames(GifAnimation& animation, const PackedImage* background) {
    FrameSource source = empty_source(SOURCE_ANIMATED, background);
    source.animated.animation = &animation;
    return source;
}

FrameSource animated_picture_frames(AnimatedPicture& animation, const PackedImage* background) {
    FrameSource source = empty_source(SOURCE_ANIMATED_PICTURE, background);
    source.pictures.animation = &animation;
    return source;
}

FrameSource frame_file_frames(FrameSequence& sequence, const PackedImage* background) {
    FrameSource source = empty_source(SOURCE_FRAME_FILE, background);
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
