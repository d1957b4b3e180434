// Ctrl-c with -s or -a: before display mode, with the output it may leave behind, and
// once display mode runs.
#pragma once

#include <csignal>

// What both handlers print.
constexpr char INTERRUPT_MESSAGE[] = "Caught ctrl-c, exiting ...\n";

// Makes handler the SIGINT handler.
void install_interrupt_handler(void (*handler)(int));

// The SIGINT handler of -s and -a until display mode runs. Nothing has been sent and
// no frame file is complete, so the run fails (status 1) after the interrupt line, and a
// frame file being written is removed. Only async-signal-safe calls.
void on_early_interrupt(int signal_number);

// The frame file on_early_interrupt removes: name (which must live to the end of the run)
// while removable, nothing once removable is false.
void set_removable_output(const char* name, bool removable);

// The SIGINT handler of scroll and animation mode once display mode runs: prints its
// line, closes the link's socket, ends with 0. Only async-signal-safe calls, so it may run
// at any point of the main flow.
void on_interrupt(int signal_number);

// The socket on_interrupt closes: -1 until display mode has opened it.
void set_interrupted_socket(int handle);
