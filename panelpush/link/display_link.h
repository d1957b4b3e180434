// The UDP conversation with the board: FRAME out, ACK or KEY_REPORT back.
#pragma once

#include <netinet/in.h>

#include <csignal>
#include <cstdint>

#include "panelpush/image.h"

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

// Sends frames of foreground (over background, or nullptr) to port 4711 of display until
// each is acknowledged; with scroll, rotates the foreground after every acknowledgement and
// goes on until interrupted. Ends the process: 0 after the one frame without scroll, 1 when
// the socket cannot be set up or the wait fails.
[[noreturn]] void run_display_link(PackedImage& foreground, const PackedImage* background, bool scroll,
                                   in_addr display);

// What the interrupt handlers of scroll mode print.
constexpr char INTERRUPT_MESSAGE[] = "Caught ctrl-c, exiting ...\n";

// The SIGINT handler of scroll mode: prints its line, closes the socket, ends with 0.
// Uses only async-signal-safe calls, so it may run at any point of the main flow.
void on_interrupt(int signal_number);
