// The UDP conversation with the board: FRAME out, ACK or KEY_REPORT back.
#pragma once

#include <netinet/in.h>

#include <csignal>
#include <cstdint>

#include "libpanel/image/image.h"
#include "libpanel/link/frame_source.h"

// The board's UDP port, and the local port panelpush binds.
constexpr std::uint16_t DISPLAY_PORT = 4711;

// Message types: the first byte of every datagram.
constexpr std::uint8_t FRAME = 2;
constexpr std::uint8_t ACK = 3;
constexpr std::uint8_t KEY_REPORT = 4;

constexpr int REPLY_BUFFER_BYTES = 256;
constexpr int ACK_BYTES = 2;

// The FRAME datagram: the type byte, then the 640 frame bytes.
struct FrameMessage {
    std::uint8_t type;
    DisplayFrame frame;
};
static_assert(sizeof(FrameMessage) == 1 + FRAME_BYTES);

// The IPv4 address record of port 4711 at address; every other byte of it is zero.
sockaddr_in display_port_address(in_addr address);

// The one UDP socket, -1 until it is created; set once, read by on_interrupt.
extern volatile std::sig_atomic_t display_socket;

// How the exchange is paced and how long it waits for an ACK.
constexpr long PACE_OWN = -1;        // each frame stays as long as its source says
constexpr long WAIT_FOR_EVER = 0;    // resend every second until the ACK comes
struct LinkTiming {
    long pace_ms;            // PACE_OWN, or the least time from a first send to the next
    long give_up_seconds;    // WAIT_FOR_EVER, or how long after its first send a frame may
                             // stay unacknowledged
};

// How long a frame stays that its source holds hold_ms: the pace, or else its own hold.
inline long paced_hold_ms(const LinkTiming& timing, long hold_ms) {
    return timing.pace_ms == PACE_OWN ? hold_ms : timing.pace_ms;
}

// Sends the frames of source to port 4711 of display, each until it is acknowledged, the
// next one's first send no sooner than the pace (or the frame's own hold) after this one's.
// host is the display's name as given, for messages. Ends the process: 0 after the last
// frame's ACK; 1 when the source fails (after the ACK of the frame before), when the socket
// cannot be set up or the wait fails, and when give_up_seconds pass without an ACK.
[[noreturn]] void run_display_link(FrameSource& source, const LinkTiming& timing, const char* host, in_addr display);

// What the interrupt handlers of scroll and animation mode print.
constexpr char INTERRUPT_MESSAGE[] = "Caught ctrl-c, exiting ...\n";

// The SIGINT handler of scroll and animation mode: prints its line, closes the socket, ends with 0.
// Uses only async-signal-safe calls, so it may run at any point of the main flow.
void on_interrupt(int signal_number);
