#include "libpanel/link/display_link.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "libpanel/link/compose.h"
#include "libpanel/link/remote_keys.h"
#include "panelpush/run_status.h"

volatile std::sig_atomic_t display_socket = -1;

namespace {

constexpr char GIVE_UP_MESSAGE[] = "No acknowledgement from %s after %ld s, giving up\n";

constexpr char OWN_FRAME_MESSAGE[] =
    "The display address %s is this machine: port %d is panelpush's own. "
    "Use a board on another host, or panelsim in a namespace of its own "
    "(tools/board-netns.sh of the sources, /usr/share/panelpush/board-netns.sh of the package).\n";

using Clock = std::chrono::steady_clock;
// How long a pass waits for a reply after its send.
constexpr std::chrono::seconds REPLY_WAIT{1};

// What one pass of the exchange learnt.
enum PassResult { PASS_ACKNOWLEDGED, PASS_AGAIN };

// Past the -w limit, at most this many datagrams already waiting are still read.
constexpr int LATE_READS = 64;

// The -w limit of the frame being sent, and what its line names.
struct GiveUp {
    Clock::time_point at;   // Clock::time_point::max() without -w
    const char* host;
    long seconds;
};

[[noreturn]] void give_up(int handle, const GiveUp& limit) {
    std::fprintf(stderr, GIVE_UP_MESSAGE, limit.host, limit.seconds);
    close(handle);
    std::exit(STATUS_FAILURE);
}

int open_display_socket() {
    int handle = socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0) {
        std::perror("Could not create socket");
        std::exit(STATUS_FAILURE);
    }
    display_socket = handle;
    in_addr any;
    any.s_addr = htonl(INADDR_ANY);
    sockaddr_in local = display_port_address(any);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        std::perror("can't bind local address");
        std::exit(STATUS_FAILURE);
    }
    return handle;
}

// True when the socket has a datagram to read within milliseconds (0: now). poll, unlike
// select, takes a descriptor of any number.
bool poll_socket(int handle, int milliseconds) {
    pollfd watched = {handle, POLLIN, 0};
    const int ready = poll(&watched, 1, milliseconds);
    if (ready < 0) {
        // The message names the wait as the exchange has always named it.
        std::perror("select");
        std::exit(STATUS_FAILURE);
    }
    return ready > 0;
}

// Waits until the socket has a datagram to read or the deadline has passed; false at the
// deadline.
bool wait_for_datagram(int handle, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (poll_socket(handle, static_cast<int>(left.count()))) return true;
    }
}

// Ends the run when the display is this machine: panelpush, bound to port 4711, has
// received its own FRAME (a board never sends one).
[[noreturn]] void refuse_own_address(const sockaddr_in& display) {
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &display.sin_addr, address, sizeof address);
    std::fprintf(stderr, OWN_FRAME_MESSAGE, address, DISPLAY_PORT);
    std::exit(STATUS_FAILURE);
}

// True when address is one of this machine's (a socket can be bound to it): all of
// 127.0.0.0/8, 0.0.0.0 and the addresses of its interfaces.
bool is_this_machine(in_addr address) {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) return false;
    sockaddr_in local = display_port_address(address);
    local.sin_port = 0;   // any free port: only the address is tried
    const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    close(probe);
    return bound;
}

// is_this_machine for the display, probed once: a run has one display, and a flood of
// strangers' FRAMEs costs no probe each.
bool display_is_this_machine(in_addr display) {
    static const bool answer = is_this_machine(display);
    return answer;
}

// panelpush's own FRAME, come back because the display is this machine. It comes from
// the display's address, or from port 4711 of the address the system sent it from
// (127.0.0.1 for the rest of 127.0.0.0/8 and for 0.0.0.0); the sender's address is not
// checked beyond that. While the display is another machine, every FRAME is someone
// else's: from the display's address an unexpected reply, from elsewhere a stranger's.
bool is_own_frame(const std::uint8_t* reply, ssize_t length, const sockaddr_in& sender, bool from_display,
                  const sockaddr_in& display) {
    if (length < 1 || reply[0] != FRAME) return false;
    if (!from_display && sender.sin_port != htons(DISPLAY_PORT)) return false;
    return display_is_this_machine(display.sin_addr);
}

// Acts on one datagram from the board.
PassResult handle_reply(const std::uint8_t* reply, int length) {
    if (length == ACK_BYTES && reply[0] == ACK && reply[1] == FRAME) return PASS_ACKNOWLEDGED;
    if (length > 1 && reply[0] == KEY_REPORT) {
        match_key_report(reply + 1, length - 1);
    } else {
        std::fputs("Unexpected reply message\n", stderr);
    }
    return PASS_AGAIN;
}

void send_frame(int handle, FrameMessage& message, const sockaddr_in& display) {
    message.type = FRAME;
    ssize_t sent = sendto(handle, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&display),
                          sizeof display);
    if (sent != static_cast<ssize_t>(sizeof message)) std::perror("sendto error on socket");
}

// Reads one datagram. True, with what it meant, when it came from the display or could
// not be read; false when it was a stranger's and has been dropped.
bool take_datagram(int handle, const sockaddr_in& display, PassResult& result) {
    // A longer datagram is cut to the buffer: only its first 256 bytes count.
    std::uint8_t reply[REPLY_BUFFER_BYTES];
    sockaddr_in sender;
    socklen_t sender_length = sizeof sender;
    ssize_t received =
        recvfrom(handle, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&sender), &sender_length);
    if (received < 0) {
        std::perror("recvfrom");
        result = PASS_AGAIN;
        return true;
    }
    const bool from_display = sender_length >= sizeof sender && sender.sin_family == AF_INET &&
                              sender.sin_addr.s_addr == display.sin_addr.s_addr;
    if (is_own_frame(reply, received, sender, from_display, display)) refuse_own_address(display);
    if (!from_display) return false;
    result = handle_reply(reply, static_cast<int>(received));
    return true;
}

// At the -w limit. The board may have answered while panelpush was not waiting (making
// the next frame from a slow file, say): what is already there is read, and an ACK among
// it counts. Without one the run gives up.
PassResult take_last_replies(int handle, const sockaddr_in& display, const GiveUp& limit) {
    for (int read = 0; read < LATE_READS && poll_socket(handle, 0); ++read) {
        PassResult result = PASS_AGAIN;
        if (take_datagram(handle, display, result) && result == PASS_ACKNOWLEDGED) return result;
    }
    give_up(handle, limit);
}

// Takes what comes back within a second of a send, or up to the -w limit if that comes
// first. Datagrams from any other address are dropped (unless one is panelpush's own
// frame) and the same second goes on, so strangers can neither drive the sends nor hold
// off the bell; the deadline bounds how many are read.
PassResult await_reply(int handle, const sockaddr_in& display, const GiveUp& limit) {
    const Clock::time_point deadline = std::min(Clock::now() + REPLY_WAIT, limit.at);
    for (;;) {
        if (!wait_for_datagram(handle, deadline)) {
            if (deadline == limit.at) return take_last_replies(handle, display, limit);
            std::putchar('\a');
            std::fflush(stdout);
            return PASS_AGAIN;
        }
        PassResult result = PASS_AGAIN;
        if (take_datagram(handle, display, result)) return result;
    }
}

}  // namespace

sockaddr_in display_port_address(in_addr address) {
    sockaddr_in result;
    std::memset(&result, 0, sizeof result);
    result.sin_family = AF_INET;
    result.sin_port = htons(DISPLAY_PORT);
    result.sin_addr = address;
    return result;
}

namespace {

// A frame of the source and how long it stays: made into a message's frame bytes.
struct MadeFrame {
    FrameStep step;   // FRAME_MADE, or why there is no frame
    long hold_ms;     // as the source says; see make_next_frame
};

MadeFrame make_frame(FrameSource& source, FrameMessage& message) {
    MadeFrame made = {FRAME_MADE, 0};
    made.step = make_next_frame(source, message.frame, made.hold_ms);
    return made;
}

// How long the frame stays on the board at least, from its first send to the next frame's.
std::chrono::milliseconds hold_of(const LinkTiming& timing, const MadeFrame& frame) {
    return std::chrono::milliseconds(paced_hold_ms(timing, frame.hold_ms));
}

// The -w clock of a frame, which starts at its first send.
void start_give_up_clock(GiveUp& limit, const LinkTiming& timing) {
    if (timing.give_up_seconds != WAIT_FOR_EVER) {
        limit.at = Clock::now() + std::chrono::seconds(timing.give_up_seconds);
    }
}

// Sends the frame again after every pass that ended without its ACK, until it comes.
void resend_until_acknowledged(int handle, FrameMessage& message, const sockaddr_in& display,
                               const GiveUp& limit) {
    while (await_reply(handle, display, limit) != PASS_ACKNOWLEDGED) send_frame(handle, message, display);
}

// After the last frame's ACK: the frame stays on the board, and nothing waits for its
// hold to pass. The status says whether the source ended or failed.
[[noreturn]] void end_of_frames(int handle, FrameStep step) {
    close(handle);
    std::exit(step == FRAMES_DONE ? STATUS_OK : STATUS_FAILURE);
}

}  // namespace

void run_display_link(FrameSource& source, const LinkTiming& timing, const char* host, in_addr display) {
    static FrameMessage messages[2];
    FrameMessage* current = &messages[0];
    FrameMessage* next = &messages[1];
    MadeFrame made = make_frame(source, *current);
    if (made.step != FRAME_MADE) std::exit(STATUS_FAILURE);
    GiveUp limit = {Clock::time_point::max(), host, timing.give_up_seconds};

    const int handle = open_display_socket();
    const sockaddr_in display_address = display_port_address(display);
    std::printf("Sending via udp ...\n");

    for (;;) {
        const std::chrono::milliseconds hold = hold_of(timing, made);
        start_give_up_clock(limit, timing);
        send_frame(handle, *current, display_address);
        // Taken after the send, so that the board sees the frames at least hold apart.
        const Clock::time_point first_send = Clock::now();
        // The next frame is made while the board handles this one, so that making it
        // costs the exchange no time.
        made = make_frame(source, *next);
        resend_until_acknowledged(handle, *current, display_address, limit);
        if (made.step != FRAME_MADE) end_of_frames(handle, made.step);
        if (hold.count() > 0) std::this_thread::sleep_until(first_send + hold);
        std::swap(current, next);
    }
}

void on_interrupt(int signal_number) {
    if (signal_number != SIGINT) return;
    // write, close and _exit are async-signal-safe; stdio is not. Standard output is line
    // buffered, so every line printed before the interrupt has already been written.
    ssize_t ignored = write(STDOUT_FILENO, INTERRUPT_MESSAGE, sizeof INTERRUPT_MESSAGE - 1);
    (void)ignored;
    if (display_socket >= 0) close(display_socket);
    _exit(STATUS_OK);
}
