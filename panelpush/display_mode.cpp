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
// A wall names the board it waits for, once it has waited a second, and again when the
// board answers.
constexpr char WALL_WAITS_MESSAGE[] = "No acknowledgement from %s after %ld s, the wall waits\n";
constexpr char WALL_GOES_ON_MESSAGE[] = "Acknowledgement from %s after %.1f s, the wall goes on\n";

constexpr char OWN_FRAME_MESSAGE[] =
    "The display address %s is this machine: port %d is panelpush's own. "
    "Use a board on another host, or panelsim in a namespace of its own "
    "(tools/board-netns.sh of the sources, /usr/share/panelpush/board-netns.sh of the package).\n";

// The link of the run and its canvas; their records are large, so they live in static
// storage.
BoardLink board_link;
std::uint8_t run_canvas[MAX_CANVAS_BYTES];

const DisplayBoards& boards_of(void* context) { return *static_cast<const DisplayBoards*>(context); }

// One board prints the lines a single board always has; a wall says which board spoke.
void on_key_report(void* context, int board, const std::uint8_t* timings, int count) {
    const DisplayBoards& boards = boards_of(context);
    match_key_report(timings, count, boards.wall ? boards.names[board] : nullptr);
}

void on_unexpected_reply(void* context, int board) {
    const DisplayBoards& boards = boards_of(context);
    if (boards.wall) {
        std::fprintf(stderr, "Unexpected reply message from %s\n", boards.names[board]);
    } else {
        std::fputs("Unexpected reply message\n", stderr);
    }
}

// Each silent second of one board rings the terminal's bell; a wall names the board after
// its first.
void on_silent_second(void* context, int board, long seconds) {
    const DisplayBoards& boards = boards_of(context);
    if (!boards.wall) {
        std::putchar('\a');
        std::fflush(stdout);
    } else if (seconds == 1) {
        std::printf(WALL_WAITS_MESSAGE, boards.names[board], seconds);
    }
}

void on_answered_again(void* context, int board, LinkClock::duration silence) {
    const DisplayBoards& boards = boards_of(context);
    if (!boards.wall) return;
    std::printf(WALL_GOES_ON_MESSAGE, boards.names[board], std::chrono::duration<double>(silence).count());
}

// A board's address is this machine: panelpush, bound to port 4711, has received its own
// FRAME (a board never sends one).
[[noreturn]] void on_own_frame(void*, int board) {
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &board_link.boards[board].address.sin_addr, address, sizeof address);
    std::fprintf(stderr, OWN_FRAME_MESSAGE, address, DISPLAY_PORT);
    std::exit(STATUS_FAILURE);
}

void on_system_error(void*, const char* what) { std::perror(what); }

void open_link(const DisplayBoards& boards) {
    const LinkEvents events = {
        .context = const_cast<DisplayBoards*>(&boards),
        .key_report = on_key_report,
        .unexpected_reply = on_unexpected_reply,
        .silent_second = on_silent_second,
        .answered_again = on_answered_again,
        .own_frame = on_own_frame,
        .system_error = on_system_error,
    };
    init_board_link(board_link, boards.names, boards.addresses, boards.count, boards.wall, events);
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

MadeFrame make_frame(FrameSource& source, CanvasSpan canvas) {
    MadeFrame made = {FRAME_MADE, 0};
    made.step = make_next_frame(source, canvas, made.hold_ms);
    return made;
}

// The wait failed: the message names it as the exchange has always named it.
[[noreturn]] void fail_wait() {
    std::perror("select");
    std::exit(STATUS_FAILURE);
}

// The -w limit of a step, which starts at its first send.
LinkClock::time_point give_up_time(const LinkTiming& timing, LinkClock::time_point first_send) {
    if (timing.give_up_seconds == WAIT_FOR_EVER) return LinkClock::time_point::max();
    return first_send + std::chrono::seconds(timing.give_up_seconds);
}

// Runs the step until every board has acknowledged; ends the run at the -w limit, naming
// the board that has waited longest, or when the wait fails.
void finish_step(const LinkTiming& timing, LinkClock::time_point first_send) {
    switch (wait_for_step(board_link, give_up_time(timing, first_send))) {
    case STEP_ACKNOWLEDGED: return;
    case STEP_UNTIL_PASSED: {
        const int silent = longest_waiting_board(board_link, LinkClock::now());
        std::fprintf(stderr, GIVE_UP_MESSAGE, board_link.boards[silent < 0 ? 0 : silent].name, timing.give_up_seconds);
        close_board_link(board_link);
        std::exit(STATUS_FAILURE);
    }
    case STEP_WAIT_FAILED: fail_wait();
    }
}

// Between steps, until the next may go: one board sleeps, as a single board always has, so
// that an ACK still to come is taken by the next step; a wall reads on (its keys are printed as
// they come) and then waits for the late ACKs of the step, so that none of them ends the
// next step's wait.
void hold_until(const DisplayBoards& boards, LinkClock::time_point until) {
    if (!boards.wall) {
        std::this_thread::sleep_until(until);
        return;
    }
    if (!serve_link_until(board_link, until) || !wait_for_late_acks(board_link)) fail_wait();
}

// After the last frame's ACK: the frame stays on the board, and nothing waits for its
// hold to pass. The status says whether the source ended or failed.
[[noreturn]] void end_of_frames(FrameStep step) {
    close_board_link(board_link);
    std::exit(step == FRAMES_DONE ? STATUS_OK : STATUS_FAILURE);
}

}  // namespace

void run_display_link(FrameSource& source, const LinkTiming& timing, const DisplayBoards& boards) {
    const CanvasSpan canvas(run_canvas, canvas_bytes(wall_canvas(boards.shape)));
    MadeFrame made = make_frame(source, canvas);
    if (made.step != FRAME_MADE) std::exit(STATUS_FAILURE);
    open_link(boards);
    std::printf("Sending via udp ...\n");

    for (;;) {
        const auto hold = std::chrono::milliseconds(paced_hold_ms(timing, made.hold_ms));
        start_wall_step(board_link, boards.shape, canvas);
        // Taken after the sends, so that the boards see the frames at least hold apart.
        const LinkClock::time_point first_send = LinkClock::now();
        // The next frame is made while the boards handle this one, so that making it
        // costs the exchange no time; the step's frames are already the link's own.
        made = make_frame(source, canvas);
        finish_step(timing, first_send);
        if (made.step != FRAME_MADE) end_of_frames(made.step);
        hold_until(boards, first_send + hold);
    }
}
