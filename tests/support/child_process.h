// What run_program and stop_program share, for test_support itself: the end of a program
// started by start_program.
#pragma once

#include <chrono>

#include "tests/support/background_program.h"

// Reads the program's output, writing it the rest of its input, until both output streams end,
// then waits for the program to end. At the deadline it is killed with SIGKILL. Reaps it into
// result (status, out, err, max_rss_kb). True when it ended before the deadline.
bool finish_program(BackgroundProgram& program, std::chrono::steady_clock::time_point deadline,
                    ProgramResult& result);
