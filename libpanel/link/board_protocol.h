// The board's UDP protocol: FRAME out, ACK or KEY_REPORT back, port 4711 at both ends.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "libpanel/image/image.h"

// The board's UDP port, and the local port its sender binds.
constexpr std::uint16_t DISPLAY_PORT = 4711;

// Message types: the first byte of every datagram.
constexpr std::uint8_t FRAME = 2;
constexpr std::uint8_t ACK = 3;
constexpr std::uint8_t KEY_REPORT = 4;

// A reply longer than this is cut to it: only its first 256 bytes count.
constexpr int REPLY_BUFFER_BYTES = 256;
// The ACK is exactly these two bytes: ACK, FRAME.
constexpr int ACK_BYTES = 2;

// The FRAME datagram: the type byte, then the 640 frame bytes.
struct FrameMessage {
    std::uint8_t type;
    DisplayFrame frame;
};
static_assert(sizeof(FrameMessage) == 1 + FRAME_BYTES);

// The IPv4 address record of port 4711 at address; every other byte of it is zero.
sockaddr_in display_port_address(in_addr address);

// True when the datagram is the ACK.
inline bool is_ack(const std::uint8_t* datagram, long length) {
    return length == ACK_BYTES && datagram[0] == ACK && datagram[1] == FRAME;
}

// True when the datagram is a key report: the type and at least one timing.
inline bool is_key_report(const std::uint8_t* datagram, long length) {
    return length > 1 && datagram[0] == KEY_REPORT;
}
