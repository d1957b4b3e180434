// Display mode: the frames of the source go to the board through the link, one step after
// another, until the source ends.
#pragma once

#include <netinet/in.h>

#include "libpanel/link/frame_source.h"
#include "libpanel/link/link_timing.h"

// Sends the frames of source to port 4711 of display, each until it is acknowledged, the
// next one's first send no sooner than the pace (or the frame's own hold) after this one's.
// host is the display's name as given, for messages. Ends the process: 0 after the last
// frame's ACK; 1 when the source fails (after the ACK of the frame before), when the socket
// cannot be set up or the wait fails, and when give_up_seconds pass without an ACK.
[[noreturn]] void run_display_link(FrameSource& source, const LinkTiming& timing, const char* host, in_addr display);
