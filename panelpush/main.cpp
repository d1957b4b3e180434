// panelpush: turns an image into the board's frame and writes it to a file or sends it.
#include <netinet/in.h>

#include <cstdio>

#include "libpanel/link/frame_source.h"
#include "libpanel/link/host_lookup.h"
#include "panelpush/display_mode.h"
#include "panelpush/frame_output.h"
#include "panelpush/input_source.h"
#include "panelpush/interrupts.h"
#include "panelpush/options.h"

namespace {

void enable_scroll() {
    std::printf("Enabling scroll, press ctrl-c to quit\n");
    install_interrupt_handler(on_early_interrupt);
}

// The boards of display mode: the wall's, or the one host of the output.
DisplayBoards display_boards(const Options& options, const Operands& operands, const in_addr& display) {
    if (options.boards == nullptr) return {ONE_BOARD, 1, &operands.output, &display, false};
    const BoardList& list = *options.boards;
    return {options.wall, list.count, list.name_of, list.addresses, true};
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

    static in_addr display;
    if (options.boards == nullptr && !lookup_display(operands.output, display)) {
        return write_output_file(options, frames, operands);
    }
    // From here on ctrl-c ends the scrolling or the play that the user asked for: status 0.
    if (options.scroll || options.animate) install_interrupt_handler(on_interrupt);
    run_display_link(frames, options.timing, display_boards(options, operands, display));
}
