// The board's loop: one thread that owns the link, the content and their timers. It polls
// the link's socket, the hand-over's eventfd and the signals' descriptor, with a timeout to its
// next deadline, and never waits for another thread.
#pragma once

#include <vector>

#include "libpanel/link/board_link.h"
#include "paneld/canvas.h"
#include "paneld/loop_handover.h"

struct BoardLoopSetup {
    BoardLink* link;              // open; the loop sends only to its boards
    LoopHandover* handover;
    Canvas canvas;
    int signal_fd;                // a signalfd of SIGTERM and SIGINT, which end the loop
    std::vector<AppEntry> apps;   // the loop of apps to begin with
};

// Runs until SIGTERM or SIGINT (status 0), or until the board turns out to be this machine or
// the wait fails (status 1, after one line on standard error). Stops the hand-over before it
// returns, so that every front end's wait ends.
int run_board_loop(BoardLoopSetup& setup);
