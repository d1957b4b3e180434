#include "panelpush/picture_output.h"

#include <cstdio>
#include <string>

#include "libpanel/pictures_out/gif_picture.h"
#include "libpanel/pictures_out/png_picture.h"

namespace {

// The frame as an image record, for the encoders, which only read it.
PackedImage frame_image(FrameView frame) {
    return {FRAME_WIDTH, FRAME_HEIGHT, const_cast<std::uint8_t*>(frame.data())};
}

// Writes what was made and closes the output; abandons it when nothing was.
int finish(bool made, const std::string& bytes, const OutputFile& output) {
    if (!made) return abandon_output(output);
    std::fwrite(bytes.data(), 1, bytes.size(), output.stream);
    return close_output(output);
}

// One pass across: the scrolled picture's width in frames, each for the pace.
bool add_scroll_pass(GifPicture& gif, FrameSource& frames, const LinkTiming& timing) {
    const long delay_ms = timing.pace_ms == PACE_OWN ? SCROLL_GIF_PACE_MS : timing.pace_ms;
    const std::int32_t columns = source_picture(frames)->width;
    DisplayFrame frame;
    long hold_ms = 0;
    for (std::int32_t column = 0; column < columns; ++column) {
        if (make_next_frame(frames, frame, hold_ms) != FRAME_MADE || !add_gif_frame(gif, frame.data(), delay_ms)) {
            return false;
        }
    }
    return true;
}

// Every frame of one play, each for its hold under the pace.
bool add_play(GifPicture& gif, FrameSource& frames, const LinkTiming& timing) {
    end_after_first_play(frames);
    DisplayFrame frame;
    long hold_ms = 0;
    FrameStep step;
    while ((step = make_next_frame(frames, frame, hold_ms)) == FRAME_MADE) {
        if (!add_gif_frame(gif, frame.data(), paced_hold_ms(timing, hold_ms))) return false;
    }
    return step == FRAMES_DONE;
}

}  // namespace

int write_png_output(FrameView frame, const OutputFile& output) {
    std::string png;
    const bool made = encode_png(frame_image(frame), png);
    return finish(made, png, output);
}

int write_gif_output(FrameView frame, const OutputFile& output) {
    std::string gif;
    const bool made = encode_gif(frame_image(frame), gif);
    return finish(made, gif, output);
}

int write_gif_animation_output(FrameSource& frames, const LinkTiming& timing, bool scroll, const OutputFile& output) {
    GifPicture gif = {};
    bool made = begin_gif(gif, FRAME_WIDTH, FRAME_HEIGHT) &&
                (scroll ? add_scroll_pass(gif, frames, timing) : add_play(gif, frames, timing));
    made = made && end_gif(gif, scroll ? 0 : source_play_count(frames));
    const int status = finish(made, gif.bytes, output);
    abandon_gif(gif);
    return status;
}
