// panelsim show: pictures drawn as panelpush would send them.
#pragma once

#include "panelsim/sim_options.h"

// Loads each named picture the way panelpush loads its input and draws the frame that
// panelpush would send of it, one after the other. Gives the exit status: 4 at the first
// name that cannot be read or holds no picture panelpush reads.
int show_pictures(const SimOptions& options);
