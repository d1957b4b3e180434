// Display mode: the frames of the source go to the board, or to every board of a wall,
// through the link, one step after another, until the source ends.
#pragma once

#include <netinet/in.h>

#include "libpanel/link/frame_source.h"
#include "libpanel/link/link_timing.h"
#include "libpanel/link/wall.h"

// The boards of a run and how they stand.
struct DisplayBoards {
    WallShape shape;              // the source's canvas is wall_canvas(shape)
    int count;                    // wall_board_count(shape): 1 to MAX_BOARDS
    const char* const* names;     // as given, for messages; count of them
    const in_addr* addresses;     // count of them, no two alike
    bool wall;                    // named in messages, and each step waits for the late
                                  // ACKs of the one before; false for one board as the
                                  // design has it (the bell, ACKs taken as they come)
};

// Sends the frames of source to port 4711 of the boards, each step until every board has
// acknowledged its cut of the frame, the next step's first send no sooner than the pace
// (or the frame's own hold) after this one's. Ends the process: 0 after the last frame's
// ACKs; 1 when the source fails (after the ACKs of the frame before), when the socket
// cannot be set up or the wait fails, and when give_up_seconds pass without the ACK of a
// board.
[[noreturn]] void run_display_link(FrameSource& source, const LinkTiming& timing, const DisplayBoards& boards);
