// A run of paneld, from its options to its end: the board looked up and its port bound, the
// state read, the threads started, the board's loop run until a signal, everything stopped.
#pragma once

#include "paneld/daemon_options.h"

// The exit status of the run.
int run_paneld(const DaemonOptions& options);
