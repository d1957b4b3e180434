// Programs that run in the background while a test talks to them, and are then stopped
// with a signal: start_program, wait_for_output, stop_program.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

// A started program and what it has written so far. Not copyable; whoever holds it last
// reaps it, so a program is never left running, even when a test fails half-way
// (the destructor kills a program that was not stopped).
struct BackgroundProgram {
    pid_t pid = -1;        // -1 when it could not be started, or once it has been reaped
    int out_fd = -1;       // read ends of its standard output and standard error
    int err_fd = -1;
    std::string out;       // what has been read from them so far
    std::string err;
    int in_fd = -1;        // write end of its standard input while that is open
    std::string input;     // its standard input, fed to it whenever its output is read
    std::size_t input_sent = 0;
    bool hold_input_open = false;  // standard input stays open after input, until it is reaped

    BackgroundProgram() = default;
    BackgroundProgram(BackgroundProgram&& other) noexcept;
    BackgroundProgram& operator=(BackgroundProgram&&) = delete;
    BackgroundProgram(const BackgroundProgram&) = delete;
    ~BackgroundProgram();
};

// Starts argv[0] (a path) like run_program does, honouring directory, environment, unset,
// own_network, input and hold_input_open; timeout_seconds is left to stop_program. What of
// the input does not fit into the pipe at once is written while wait_for_output, wait_for_count
// and stop_program read. It runs until it ends by itself or is stopped.
BackgroundProgram start_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

enum OutputStream { STANDARD_OUTPUT, STANDARD_ERROR };

// Reads what the program writes until text is in the chosen stream, for at most
// timeout_ms. True when it appeared (at once, when it was already there).
bool wait_for_output(BackgroundProgram& program, const std::string& text, int timeout_ms,
                     OutputStream stream = STANDARD_OUTPUT);

// Same, until text appears count times.
bool wait_for_count(BackgroundProgram& program, const std::string& text, int count, int timeout_ms,
                    OutputStream stream = STANDARD_OUTPUT);

// Sends signal_number to the program (0: sends nothing and lets it end by itself), then
// reads the rest of its output until it ends and reaps it. A program still running after
// timeout_seconds is killed with SIGKILL and the test fails.
ProgramResult stop_program(BackgroundProgram& program, int signal_number, int timeout_seconds = 10);
