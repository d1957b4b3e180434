// The signals that interrupt a run, SIGINT (ctrl-c), SIGTERM and SIGHUP: with -s or -a
// before display mode, while a file is written, and once display mode runs; and the output
// that an interrupt may leave behind.
#pragma once

#include <csignal>

// What ctrl-c prints, before display mode and in it.
constexpr char INTERRUPT_MESSAGE[] = "Caught ctrl-c, exiting ...\n";

// Makes handler the handler of SIGINT, SIGTERM and SIGHUP, each blocked while it runs.
void catch_interrupts(void (*handler)(int));

// The handler of the three signals until display mode runs, and while a file is written.
// Nothing has been sent and no frame file is complete, so the run fails (status 1) after a
// line that names the signal ("Caught ctrl-c, exiting ...", "Caught SIGTERM, exiting ...",
// "Caught SIGHUP, exiting ..."), and a file being written is removed. Only
// async-signal-safe calls.
void on_early_interrupt(int signal_number);

// The file on_early_interrupt removes: name (which must live to the end of the run) while
// removable, nothing once removable is false.
void set_removable_output(const char* name, bool removable);

// The handler of the three signals in scroll and animation mode once display mode runs:
// prints the line that names the signal, closes the link's socket, ends with 0: the
// scrolling or the play that the user asked for ends. Only async-signal-safe calls, so it
// may run at any point of the main flow.
void on_interrupt(int signal_number);

// The socket on_interrupt closes: -1 until display mode has opened it.
void set_interrupted_socket(int handle);
