#include "panelpush/display_mode.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "libpanel/link/board_link.h"
#include "libpanel/link/remote_keys.h"
#include "panelpush/interrupts.h"
#include "panelpush/run_status.h"

namespace {

constexpr char GIVE_UP_MESSAGE[] = "No acknowledgement from %s after %ld s, giving up\n";

constexpr char OWN_FRAME_MESSAGE[] =
    "The display address %s is this machine: port %d is panelpush's own. "
    "Use a board on another host, or panelsim in a namespace of its own "
    "(tools/board-netns.sh of the sources, /usr/share/panelpush/board-netns.sh of the package).\n";

// The link of the run; its records are large, so it lives in static storage.
BoardLink board_link;

void on_key_report(void*, int, const std::uint8_t* timings, int count) { match_key_report(timings, count); }

void on_unexpected_reply(void*, int) { std::fputs("Unexpected reply message\n", stderr); }

// Each silent second rings the terminal's bell.
void on_silent_second(void*, int, long) {
    std::putchar('\a');
    std::fflush(stdout);
}

// The display is this machine: panelpush, bound to port 4711, has received its own FRAME
// (a board never sends one).
[[noreturn]] void on_own_frame(void*, int board) {
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &board_link.boards[board].address.sin_addr, address, sizeof address);
    std::fprintf(stderr, OWN_FRAME_MESSAGE, address, DISPLAY_PORT);
    std::exit(STATUS_FAILURE);
}

void on_system_error(void*, const char* what) { std::perror(what); }

constexpr LinkEvents PANELPUSH_EVENTS = {
    .context = nullptr,
    .key_report = on_key_report,
    .unexpected_reply = on_unexpected_reply,
    .silent_second = on_silent_second,
    .answered_again = nullptr,
    .own_frame = on_own_frame,
    .system_error = on_system_error,
};

void open_link(const char* host, in_addr display) {
    init_board_link(board_link, &host, &display, 1, false, PANELPUSH_EVENTS);
    const char* failed = open_board_link(board_link);
    if (failed != nullptr) {
        std::perror(failed);
        std::exit(STATUS_FAILURE);
    }
    set_interrupted_socket(board_link.socket);
}

// A frame of the source and how long it stays.
struct MadeFrame {
    FrameStep step;   // FRAME_MADE, or why there is no frame
    long hold_ms;     // as the source says; see make_next_frame
};

MadeFrame make_frame(FrameSource& source, DisplayFrame& frame) {
    MadeFrame made = {FRAME_MADE, 0};
    made.step = make_next_frame(source, frame, made.hold_ms);
    return made;
}

// The -w limit of a step, which starts at its first send.
LinkClock::time_point give_up_time(const LinkTiming& timing, LinkClock::time_point first_send) {
    if (timing.give_up_seconds == WAIT_FOR_EVER) return LinkClock::time_point::max();
    return first_send + std::chrono::seconds(timing.give_up_seconds);
}

// Runs the step until every board has acknowledged; ends the run at the -w limit or when
// the wait fails.
void finish_step(const LinkTiming& timing, LinkClock::time_point first_send) {
    switch (wait_for_step(board_link, give_up_time(timing, first_send))) {
    case STEP_ACKNOWLEDGED: return;
    case STEP_UNTIL_PASSED: {
        const int silent = longest_waiting_board(board_link, LinkClock::now());
        std::fprintf(stderr, GIVE_UP_MESSAGE, board_link.boards[silent < 0 ? 0 : silent].name, timing.give_up_seconds);
        close_board_link(board_link);
        std::exit(STATUS_FAILURE);
    }
    case STEP_WAIT_FAILED:
        // The message names the wait as the exchange has always named it.
        std::perror("select");
        std::exit(STATUS_FAILURE);
    }
}

// After the last frame's ACK: the frame stays on the board, and nothing waits for its
// hold to pass. The status says whether the source ended or failed.
[[noreturn]] void end_of_frames(FrameStep step) {
    close_board_link(board_link);
    std::exit(step == FRAMES_DONE ? STATUS_OK : STATUS_FAILURE);
}

}  // namespace

void run_display_link(FrameSource& source, const LinkTiming& timing, const char* host, in_addr display) {
    static DisplayFrame next;
    MadeFrame made = make_frame(source, next);
    if (made.step != FRAME_MADE) std::exit(STATUS_FAILURE);
    open_link(host, display);
    std::printf("Sending via udp ...\n");

    for (;;) {
        const auto hold = std::chrono::milliseconds(paced_hold_ms(timing, made.hold_ms));
        board_link.messages[0].frame = next;
        start_step(board_link);
        // Taken after the send, so that the board sees the frames at least hold apart.
        const LinkClock::time_point first_send = LinkClock::now();
        // The next frame is made while the board handles this one, so that making it
        // costs the exchange no time.
        made = make_frame(source, next);
        finish_step(timing, first_send);
        if (made.step != FRAME_MADE) end_of_frames(made.step);
        if (hold.count() > 0) std::this_thread::sleep_until(first_send + hold);
    }
}
