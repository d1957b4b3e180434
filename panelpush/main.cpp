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

// The input loaded as a still, then the size warning; the run ends with 255 when it does
// not load. Held in a static, as the images are (see main).
const PackedImage& load_foreground(const char* input) {
    static PackedImage* foreground = load_image(input);
    if (foreground == nullptr) std::exit(STATUS_NO_IMAGE);
    warn_if_not_frame_wide(foreground->width, foreground->height);
    return *foreground;
}

// What the display shows: the image scrolled or the one frame. An input that is not a
// GIF holds one image, which -a shows as a still.
FrameSource display_frames(const Options& options, const PackedImage& foreground) {
    if (options.scroll) return scrolled_frames(foreground, options.background);
    return still_frames(foreground, options.background);
}

// -a on a GIF. To the display the player reads the file, once: its first image (as the
// still reader would, with its lines and failures, status 255) when it opens, then every
// other as it plays. In file mode -a writes the first image, as without it.
[[noreturn]] void animate_gif(const Options& options, const Operands& operands) {
    in_addr display;
    if (!lookup_display(operands.output, display)) {
        std::exit(write_frame_file(load_foreground(operands.input), operands.output));
    }
    static GifAnimation* animation = open_gif_animation(operands.input);
    if (animation == nullptr) std::exit(STATUS_NO_IMAGE);
    int width = 0, height = 0;
    gif_animation_size(*animation, width, height);
    warn_if_not_frame_wide(width, height);
    static FrameSource frames = animation_frames(*animation, options.background);
    install_interrupt_handler(on_interrupt);
    run_display_link(frames, options.timing, operands.output, display);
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
    const Operands operands = take_operands(argc, argv);
    if (options.animate && is_gif_name(operands.input)) animate_gif(options, operands);

    const PackedImage& foreground = load_foreground(operands.input);
    in_addr display;
    if (!lookup_display(operands.output, display)) return write_frame_file(foreground, operands.output);
    static FrameSource frames = display_frames(options, foreground);
    // From here on ctrl-c ends the scrolling or the play that the user asked for: status 0.
    if (options.scroll || options.animate) install_interrupt_handler(on_interrupt);
    run_display_link(frames, options.timing, operands.output, display);
}
