// The signals that interrupt a run, SIGINT (ctrl-c), SIGTERM and SIGHUP: with -s or -a
// before the display link runs, and while a file is written, and the output that an
// interrupt may leave behind.
#pragma once

// Makes handler the handler of SIGINT, SIGTERM and SIGHUP, each blocked while it runs.
void catch_interrupts(void (*handler)(int));

// Makes handler the handler of SIGINT alone, and leaves SIGTERM and SIGHUP to the system
// again: what display mode asks of its interrupt.
void install_interrupt_handler(void (*handler)(int));

// The handler of the three signals until the display link runs, and while a file is
// written. Nothing has been sent and no frame file is complete, so the run fails (status 1)
// after a line that names the signal ("Caught ctrl-c, exiting ...", "Caught SIGTERM,
// exiting ...", "Caught SIGHUP, exiting ..."), and a file being written is removed. Only
// async-signal-safe calls.
void on_early_interrupt(int signal_number);

// The file on_early_interrupt removes: name (which must live to the end of the run) while
// removable, nothing once removable is false.
void set_removable_output(const char* name, bool removable);
