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

// With -a a file of frames is played as it is read: it is not loaded as one image.
bool plays_frame_file(const Options& options, const char* input_name) {
    return options.animate && is_frame_file_name(input_name);
}

FrameSource frame_file_source(const char* input_name, const PackedImage* background) {
    FrameSequence* sequence = open_frame_sequence(input_name);
    if (sequence == nullptr) std::exit(STATUS_NO_IMAGE);
    return frame_file_frames(*sequence, background);
}

// What the display shows, over background, or -a writes: the animation played, the file
// of frames, the image scrolled or the one frame. An input that is neither a GIF nor a
// file of frames holds one image, which -a shows as a still. foreground is nullptr for a
// file of frames.
FrameSource display_frames(const Options& options, const PackedImage* foreground, const char* input_name,
                           const PackedImage* background) {
    if (options.scroll) return scrolled_frames(*foreground, background);
    if (plays_frame_file(options, input_name)) return frame_file_source(input_name, background);
    if (!options.animate || !is_gif_name(input_name)) return still_frames(*foreground, background);
    GifAnimation* animation = open_gif_animation(input_name);
    if (animation == nullptr) std::exit(STATUS_FAILURE);
    return animation_frames(*animation, background);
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

    static PackedImage* foreground = nullptr;
    if (!plays_frame_file(options, operands.input)) {
        foreground = load_image(operands.input);
        if (foreground == nullptr) return STATUS_NO_IMAGE;
        warn_if_not_frame_wide(*foreground);
    }

    in_addr display;
    const bool to_display = lookup_display(operands.output, display);
    const RunInputs inputs = {operands.input, options.background_file};
    if (!to_display && !options.animate) return write_frame_file(*foreground, operands.output, inputs);
    // -b does not enter a file.
    static FrameSource frames =
        display_frames(options, foreground, operands.input, to_display ? options.background : nullptr);
    if (!to_display) return write_animation_file(frames, options.timing, operands.output, inputs);
    // From here on ctrl-c ends the scrolling or the play that the user asked for: status 0.
    if (options.scroll || options.animate) install_interrupt_handler(on_interrupt);
    run_display_link(frames, options.timing, operands.output, display);
}
