// The simulated board: the UDP loop that takes frames and answers them.
#pragma once

#include "panelsim/sim_options.h"

// Binds DISPLAY_PORT on the options' address and serves frames until --frames is reached,
// --timeout runs out or SIGINT / SIGTERM comes. Gives the exit status.
int run_board(const SimOptions& options);
