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

void warn_if_not_frame_wide(const PackedImage& image) {
    if (image.width < FRAME_WIDTH || image.height != FRAME_HEIGHT) {
        std::printf("image size is not %d x %d or wider!\n", FRAME_WIDTH, FRAME_HEIGHT);
    }
}

// The foreground: the text drawn (-t) or the input image loaded. Ends the run when there is none.
PackedImage* load_foreground(const Options& options, const Operands& operands) {
    PackedImage* foreground = options.text.text != nullptr ? draw_text_picture(options.text, options.scroll)
                                                           : load_image(operands.input);
    if (foreground == nullptr) std::exit(options.text.text != nullptr ? STATUS_FAILURE : STATUS_NO_IMAGE);
    return foreground;
}

// The file the picture was made from, which a frame file must not replace: the input image,
// or the font of -t (nullptr for the default font).
const char* picture_source(const Options& options, const Operands& operands) {
    return operands.input != nullptr ? operands.input : options.text.font;
}

// What the display shows: the animation played, the image scrolled or the one frame.
// An input that is not a GIF holds one image, which -a shows as a still.
FrameSource display_frames(const Options& options, const PackedImage& foreground, const char* input_name) {
    if (options.scroll) return scrolled_frames(foreground, options.background);
    if (!options.animate || !is_gif_name(input_name)) return still_frames(foreground, options.background);
    GifAnimation* animation = open_gif_animation(input_name);
    if (animation == nullptr) std::exit(STATUS_FAILURE);
    return animation_frames(*animation, options.background);
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering keeps every finished line safe from the interrupt handler's _exit.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    answer_help_or_version(argc, argv);
    // The images are used until the process ends; held in statics, they stay reachable to
    // the end, as a leak checker expects of memory that is never given back.
    static Options options = scan_options(argc, argv);
    if (options.scroll) enable_scroll();
    if (options.animate) install_interrupt_handler(on_early_interrupt);
    const Operands operands = take_operands(argc, argv, options);

    static PackedImage* foreground = load_foreground(options, operands);
    warn_if_not_frame_wide(*foreground);

    in_addr display;
    if (!lookup_display(operands.output, display)) {
        return write_frame_file(*foreground, operands.output, {picture_source(options, operands), options.background_file});
    }
    static FrameSource frames = display_frames(options, *foreground, operands.input);
    // From here on ctrl-c ends the scrolling or the play that the user asked for: status 0.
    if (options.scroll || options.animate) install_interrupt_handler(on_interrupt);
    run_display_link(frames, options.timing, operands.output, display);
}
