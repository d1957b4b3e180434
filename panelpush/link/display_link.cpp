#include "panelpush/link/display_link.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "panelpush/link/compose.h"
#include "panelpush/link/remote_keys.h"

volatile std::sig_atomic_t display_socket = -1;

namespace {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILURE = 1;

constexpr char OWN_FRAME_MESSAGE[] =
    "The display address %s is this machine: port %d is panelpush's own. "
    "Use a board on another host, or panelsim in a namespace of its own (tools/board-netns.sh).\n";

using Clock = std::chrono::steady_clock;
// How long a pass waits for a reply after its send.
constexpr std::chrono::seconds REPLY_WAIT{1};

// What one pass of the exchange learnt.
enum PassResult { PASS_ACKNOWLEDGED, PASS_AGAIN };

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

// Waits until the socket has a datagram to read or the deadline has passed; false at the
// deadline. poll, unlike select, takes a descriptor of any number.
bool wait_for_datagram(int handle, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watched = {handle, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            // The message names the wait as the exchange has always named it.
            std::perror("select");
            std::exit(STATUS_FAILURE);
        }
        if (ready > 0) return true;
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

// Acts on one datagram from the board.
PassResult handle_reply(const std::uint8_t* reply, int length, const sockaddr_in& display) {
    if (length == ACK_BYTES && reply[0] == ACK && reply[1] == FRAME) return PASS_ACKNOWLEDGED;
    if (length >= 1 && reply[0] == FRAME) refuse_own_address(display);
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

// Takes what comes back within a second of a send. Datagrams from any other address are
// dropped and the same second goes on, so strangers can neither drive the sends nor hold
// off the bell; the deadline bounds how many are read.
PassResult await_reply(int handle, const sockaddr_in& display) {
    const Clock::time_point deadline = Clock::now() + REPLY_WAIT;
    for (;;) {
        if (!wait_for_datagram(handle, deadline)) {
            std::putchar('\a');
            std::fflush(stdout);
            return PASS_AGAIN;
        }
        // A longer datagram is cut to the buffer: only its first 256 bytes count.
        std::uint8_t reply[REPLY_BUFFER_BYTES];
        sockaddr_in sender;
        socklen_t sender_length = sizeof sender;
        ssize_t received = recvfrom(handle, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&sender),
                                    &sender_length);
        if (received < 0) {
            std::perror("recvfrom");
            return PASS_AGAIN;
        }
        bool from_display = sender_length >= sizeof sender && sender.sin_family == AF_INET &&
                            sender.sin_addr.s_addr == display.sin_addr.s_addr;
        if (from_display) return handle_reply(reply, static_cast<int>(received), display);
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

void run_display_link(PackedImage& foreground, const PackedImage* background, bool scroll, in_addr display) {
    const int handle = open_display_socket();
    const sockaddr_in display_address = display_port_address(display);
    std::printf("Sending via udp ...\n");

    // In scroll mode the next frame is rotated and composed while the board handles the
    // current one, right after its first send, so that a wide image costs the exchange no
    // time; the frames sent are the same as when it is done after the ACK.
    static FrameMessage messages[2];
    FrameMessage* current = &messages[0];
    FrameMessage* next = &messages[1];
    compose_frame(foreground, background, current->frame);
    for (;;) {
        bool next_ready = !scroll;
        PassResult result;
        do {
            send_frame(handle, *current, display_address);
            if (!next_ready) {
                scroll_left(foreground);
                compose_frame(foreground, background, next->frame);
                next_ready = true;
            }
            result = await_reply(handle, display_address);
        } while (result != PASS_ACKNOWLEDGED);
        if (!scroll) {
            close(handle);
            std::exit(STATUS_OK);
        }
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
