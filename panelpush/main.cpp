// panelpush: turns an image into the board's frame and writes it to a file or sends it.
#include <netinet/in.h>

#include <cstdio>
#include <string>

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
    catch_interrupts(on_early_interrupt);
}

// The boards of display mode: the wall's, or the one host of the output.
DisplayBoards display_boards(const Options& options, const Operands& operands, const in_addr& display) {
    if (options.boards == nullptr) return {ONE_BOARD, 1, &operands.output, &display, false};
    const BoardList& list = *options.boards;
    return {options.wall, list.count, list.name_of, list.addresses, true};
}

// File mode: what the options ask of the output file.
OutputRequest file_output(const Options& options, const Operands& operands, const std::string& font_file) {
    return {operands.output, {picture_source(operands, font_file), options.background_file}, options.timing,
            options.animate, options.scroll};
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
    if (options.animate) catch_interrupts(on_early_interrupt);
    const Operands operands = take_operands(argc, argv, options);
    // Looked up first: a text is drawn for the board or for a file. A wall's boards were
    // resolved with the options.
    static in_addr display;
    const bool to_board = options.boards != nullptr || lookup_display(operands.output, display);
    static std::string font_file;
    static FrameSource frames = open_input(options, operands, to_board, font_file);

    if (!to_board) return write_output_file(frames, file_output(options, operands, font_file));
    // From here on ctrl-c, SIGTERM and SIGHUP end the scrolling or the play that the user
    // asked for: status 0.
    if (options.scroll || options.animate) catch_interrupts(on_interrupt);
    run_display_link(frames, options.timing, display_boards(options, operands, display));
}
