#include "panelpush/input_source.h"

#include <cstdio>
#include <cstdlib>

#include "libpanel/loaders/frame_sequence.h"
#include "libpanel/loaders/gif/gif_animation.h"
#include "libpanel/loaders/load_image.h"
#include "panelpush/run_status.h"
#include "panelpush/text_on_canvas.h"

namespace {

// The canvas: 80 x 32 for one board.
void warn_if_not_canvas_wide(int width, int height, CanvasSize canvas) {
    if (width < canvas.width || height != canvas.height) {
        std::printf("image size is not %d x %d or wider!\n", canvas.width, canvas.height);
    }
}

// The foreground: the text drawn (-t) or the input loaded as a still, then the size
// warning. Ends the run when there is none: 255 for an image that does not load, 1 for text.
const PackedImage& load_foreground(const Options& options, const Operands& operands) {
    const bool text = options.text.text != nullptr;
    const CanvasSize canvas = options.pictures.canvas;
    PackedImage* foreground = text ? draw_text_on_canvas(options.text, options.scroll, canvas)
                                   : load_image(operands.input, options.pictures);
    if (foreground == nullptr) std::exit(text ? STATUS_FAILURE : STATUS_NO_IMAGE);
    warn_if_not_canvas_wide(foreground->width, foreground->height, canvas);
    return *foreground;
}

// -a on a GIF: the player reads the file once, its first image (as the still reader would,
// with its lines and failures, status 255) when it opens, then every other as it plays.
FrameSource gif_frames(const char* input, const PackedImage* background, CanvasSize canvas) {
    GifAnimation* animation = open_gif_animation(input, canvas);
    if (animation == nullptr) std::exit(STATUS_NO_IMAGE);
    int width = 0, height = 0;
    gif_animation_size(*animation, width, height);
    warn_if_not_canvas_wide(width, height, canvas);
    return animation_frames(*animation, background, canvas);
}

// -a on a file of frames: played as it is read, not loaded as one image.
FrameSource frame_file_source(const char* input, const PackedImage* background, CanvasSize canvas) {
    FrameSequence* sequence = open_frame_sequence(input, canvas);
    if (sequence == nullptr) std::exit(STATUS_NO_IMAGE);
    return frame_file_frames(*sequence, background, canvas);
}

}  // namespace

// What the input shows, over the background: the animation played, the file of frames,
// the picture scrolled or the one frame, each frame the whole canvas. An input that is
// neither a GIF nor a file of frames holds one image, which -a shows as a still. -t has no
// input file.
FrameSource open_input(const Options& options, const Operands& operands) {
    const char* input = operands.input;   // nullptr with -t, which -a never comes with
    const PackedImage* background = options.background;
    const CanvasSize canvas = options.pictures.canvas;
    if (options.animate && is_gif_name(input)) return gif_frames(input, background, canvas);
    if (options.animate && is_frame_file_name(input)) return frame_file_source(input, background, canvas);
    const PackedImage& foreground = load_foreground(options, operands);
    if (options.scroll) return scrolled_frames(foreground, background, canvas);
    return still_frames(foreground, background, canvas);
}

const char* picture_source(const Options& options, const Operands& operands) {
    return operands.input != nullptr ? operands.input : options.text.font;
}
