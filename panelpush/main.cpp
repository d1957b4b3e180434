// panelpush: turns an image into the board's frame and writes it to a file or sends it.
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>

#include "panelpush/frame_output.h"
#include "panelpush/host_lookup.h"
#include "panelpush/image.h"
#include "panelpush/interrupts.h"
#include "panelpush/link/display_link.h"
#include "panelpush/link/frame_source.h"
#include "panelpush/loaders/frame_sequence.h"
#include "panelpush/loaders/gif_animation.h"
#include "panelpush/loaders/load_image.h"
#include "panelpush/options.h"
#include "panelpush/run_status.h"
#include "panelpush/text/text_picture.h"

namespace {

void enable_scroll() {
    std::printf("Enabling scroll, press ctrl-c to quit\n");
    install_interrupt_handler(on_early_interrupt);
}

void warn_if_not_frame_wide(int width, int height) {
    if (width < FRAME_WIDTH || height != FRAME_HEIGHT) {
        std::printf("image size is not %d x %d or wider!\n", FRAME_WIDTH, FRAME_HEIGHT);
    }
}

// The foreground: the text drawn (-t) or the input loaded as a still, then the size
// warning. Ends the run when there is none: 255 for an image that does not load, 1 for text.
const PackedImage& load_foreground(const Options& options, const Operands& operands) {
    const bool text = options.text.text != nullptr;
    PackedImage* foreground = text ? draw_text_picture(options.text, options.scroll) : load_image(operands.input, options.pictures);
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

// What the input shows, over the background: the animation played, the file of frames,
// the picture scrolled or the one frame. An input that is neither a GIF nor a file of
// frames holds one image, which -a shows as a still. -t has no input file.
FrameSource open_input(const Options& options, const Operands& operands) {
    const char* input = operands.input;
    if (options.animate && is_gif_name(input)) return gif_frames(input, options.background);
    if (options.animate && is_frame_file_name(input)) return frame_file_source(input, options.background);
    const PackedImage& foreground = load_foreground(options, operands);
    if (options.scroll) return scrolled_frames(foreground, options.background);
    return still_frames(foreground, options.background);
}

// The file the picture was made from, which a frame file must not replace: the input image,
// or the font of -t (nullptr for the default font).
const char* picture_source(const Options& options, const Operands& operands) {
    return operands.input != nullptr ? operands.input : options.text.font;
}

// File mode: the one image, or with -a every frame; -b does not enter a file.
int write_output_file(const Options& options, FrameSource& frames, const Operands& operands) {
    const RunInputs inputs = {picture_source(options, operands), options.background_file};
    if (!options.animate) return write_frame_file(*source_picture(frames), operands.output, inputs);
    frames.background = nullptr;
    return write_animation_file(frames, options.timing, operands.output, inputs);
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering keeps every finished line safe from the interrupt handler's _exit.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    answer_help_or_version(argc, argv);
    // The images and the open input are used until the process ends; held in statics,
    // they stay reachable to the end, as a leak checker expects of memory never given back.
    static Options options = scan_options(argc, argv);
    if (options.scroll) enable_scroll();
    if (options.animate) install_interrupt_handler(on_early_interrupt);
    const Operands operands = take_operands(argc, argv, options);
    static FrameSource frames = open_input(options, operands);

    in_addr display;
    if (!lookup_display(operands.output, display)) return write_output_file(options, frames, operands);
    // From here on ctrl-c ends the scrolling or the play that the user asked for: status 0.
    if (options.scroll || options.animate) install_interrupt_handler(on_interrupt);
    run_display_link(frames, options.timing, operands.output, display);
}
