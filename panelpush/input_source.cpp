#include "panelpush/input_source.h"

#include <cstdio>
#include <cstdlib>

#include "libpanel/loaders/frame_sequence.h"
#include "libpanel/loaders/gif/gif_animation.h"
#include "libpanel/loaders/load_image.h"
#include "panelpush/run_status.h"
#include "libpanel/text/text_picture.h"

namespace {

void warn_if_not_frame_wide(int width, int height) {
    if (width < FRAME_WIDTH || height != FRAME_HEIGHT) {
        std::printf("image size is not %d x %d or wider!\n", FRAME_WIDTH, FRAME_HEIGHT);
    }
}

// How a text's picture is used: scrolled, shown on the board, or written to a file.
TextUse text_use(const Options& options, bool to_board) {
    if (options.scroll) return TEXT_SCROLLED;
    return to_board ? TEXT_SHOWN : TEXT_IN_FILE;
}

// The foreground: the text drawn (-t) or the input loaded as a still, then the size
// warning. Ends the run when there is none: 255 for an image that does not load, 1 for text.
// right_to_left: the text reads right to left.
const PackedImage& load_foreground(const Options& options, const Operands& operands, bool to_board, bool& right_to_left) {
    const bool text = options.text.text != nullptr;
    PackedImage* foreground = nullptr;
    right_to_left = false;
    if (text) {
        const TextPicture picture = draw_text_picture(options.text, BOARD_CANVAS, text_use(options, to_board));
        foreground = picture.image;
        right_to_left = picture.right_to_left;
    } else {
        foreground = load_image(operands.input, options.pictures);
    }
    if (foreground == nullptr) std::exit(text ? STATUS_FAILURE : STATUS_NO_IMAGE);
    warn_if_not_frame_wide(foreground->width, foreground->height);
    return *foreground;
}

// -a on a GIF: the player reads the file once, its first image (as the still reader would,
// with its lines and failures, status 255) when it opens, then every other as it plays.
FrameSource gif_frames(const char* input, const PackedImage* background) {
    GifAnimation* animation = open_gif_animation(input);
    if (animation == nullptr) std::exit(STATUS_NO_IMAGE);
    int width = 0, height = 0;
    gif_animation_size(*animation, width, height);
    warn_if_not_frame_wide(width, height);
    return animation_frames(*animation, background);
}

// -a on a file of frames: played as it is read, not loaded as one image.
FrameSource frame_file_source(const char* input, const PackedImage* background) {
    FrameSequence* sequence = open_frame_sequence(input);
    if (sequence == nullptr) std::exit(STATUS_NO_IMAGE);
    return frame_file_frames(*sequence, background);
}

}  // namespace

// What the input shows, over the background: the animation played, the file of frames,
// the picture scrolled (a text that reads right to left the other way) or the one frame.
// An input that is neither a GIF nor a file of frames holds one image, which -a shows as a
// still. -t has no input file.
FrameSource open_input(const Options& options, const Operands& operands, bool to_board) {
    const char* input = operands.input;   // nullptr with -t, which -a never comes with
    if (options.animate && is_gif_name(input)) return gif_frames(input, options.background);
    if (options.animate && is_frame_file_name(input)) return frame_file_source(input, options.background);
    bool right_to_left = false;
    const PackedImage& foreground = load_foreground(options, operands, to_board, right_to_left);
    if (options.scroll && right_to_left) return scrolled_rightward_frames(foreground, options.background);
    if (options.scroll) return scrolled_frames(foreground, options.background);
    return still_frames(foreground, options.background);
}

const char* picture_source(const Options& options, const Operands& operands) {
    return operands.input != nullptr ? operands.input : options.text.font;
}
